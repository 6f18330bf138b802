// One engine core of the program: its framework instance, the program's three host interface objects for it
// and its per-core service objects. Records are made by the application object, never move, and go at exit.
#pragma once

#include <atomic>
#include <memory>
#include <mutex>

#include "MurvexEx/CMxEngineExProc.h"
#include "MurvexEx/ShellCoreServices.h"
#include "MxEngineEx/include/CMxEngineEx21.h"

struct CoreRecord {
    CoreRecord(int index, int gpu) : index(index), framework(index, gpu) {}

    // Members go in the reverse of this order: the service objects, then the interfaces, then the framework,
    // which the others use to the end.

    std::shared_ptr<CMxLogStorage> Log() const { return log.load(); }

    const int index;
    // Set once the main frame has started the core; only started cores are paused and stopped.
    std::atomic<int> started{0};
    CMxEngineExNS::CMxEngineEx21 framework;
    CMxEngineExProc host;
    CMxEngineExProcDb database;
    // Guards the database interface's session bookkeeping.
    std::recursive_mutex lock;
    CMxEngineExProcReg settings;
    std::shared_ptr<CMxFTPStorage> ftp;
    // Read by the framework's threads while the stop releases it.
    std::atomic<std::shared_ptr<CMxLogStorage>> log;
    std::shared_ptr<CVideoCheck> camera;
    std::shared_ptr<CUserVar> userVars;
    std::shared_ptr<CUserQText> questions;
};
