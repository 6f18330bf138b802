// The per-core service objects of the shell that the application object makes with each core: the text log,
// the FTP upload, the camera time-out watch, the user variables and the question texts.
//
// PLACEHOLDERS below until the shell's helpers are built (the pane issues): each holds what the application
// object gives it and does what start-up and shutdown rely on, nothing more.
#pragma once

#include <cstdint>
#include <mutex>
#include <string>
#include <vector>

#include "MurvexEx/CMxFTPStorage.h"
#include "MurvexEx/CMxLogStorage.h"
#include "MurvexEx/CUserQText.h"
#include "MxEngineEx/include/CMxEngineEx21.h"

class CVideoCheck {
public:
    CVideoCheck(int core, std::uint64_t created) : core_(core), created_(created) {}
    // The camera time-out check; does nothing yet.
    void Check() {}

private:
    int core_;
    std::wstring camera_;
    double lastFrame_ = -1.0;
    int state_ = -1;
    std::uint64_t created_;
};

class CUserVar {
public:
    explicit CUserVar(int core) : core_(core) {}

private:
    int core_;
};
