// Host objects whose every override of a connected interface records its own name, compiled in a unit of
// their own, as a host program is built apart from the framework.
#pragma once

#include <memory>
#include <string>

#include "MxEngineEx/include/CMxEngineEx21.h"

// The name of the override called last.
struct SlotLog {
    std::string last;
};

std::unique_ptr<CMxEngineExNS::CMxEngineExBaseInterface> MakeRecordingBase(SlotLog& log);
std::unique_ptr<CMxEngineExNS::CMxEngineExDatabaseInterface> MakeRecordingDatabase(SlotLog& log);
std::unique_ptr<CMxEngineExNS::CMxEngineExRegInterface> MakeRecordingRegistry(SlotLog& log);
std::unique_ptr<CMxEngineExNS::CMxEngineExLangInterface> MakeRecordingLanguage(SlotLog& log);
std::unique_ptr<CMxEngineExNS::CMxEngineExAutoCaptureInterface> MakeRecordingCapture(SlotLog& log);
std::unique_ptr<CMxEngineExNS::CMxEngineCore> MakeRecordingEngineCore(SlotLog& log);
