#include "MxEngineEx/sessions/CMxExDB.h"

#include "MxEngineEx/core/HubUtilities.h"
#include "MxEngineEx/include/CMxEngineEx21.h"

std::atomic<int> CMxExDB::runningDataWrites_{0};

CMxExDB::CMxExDB(CMxEngineExNS::CMxEngineEx21* facade) : basePath(GetModuleFolder()) {
    if (facade != nullptr && facade->Hub() != nullptr)
        Connect(facade);
}
