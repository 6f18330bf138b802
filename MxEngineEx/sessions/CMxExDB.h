// The hub's session database: items, sessions and session files by kind.
// Placeholder: the database comes with the sessions subsystem; until then it keeps its settings and every
// operation answers as the interface's defaults do.
#pragma once

#include <atomic>
#include <string>

#include "MxEngineEx/include/CMxEngineExInterfaces.h"

class CMxExDB : public CMxEngineExNS::CMxEngineExDatabaseInterface {
public:
    // Joins the facade's database chain at once when the facade already holds a hub.
    explicit CMxExDB(CMxEngineExNS::CMxEngineEx21* facade);

    // Data-write threads of every session database of the process now running.
    static int RunningDataWrites() { return runningDataWrites_.load(); }

    int mode = 1;
    bool savePhoto = false;
    std::wstring basePath;

private:
    static std::atomic<int> runningDataWrites_;
};
