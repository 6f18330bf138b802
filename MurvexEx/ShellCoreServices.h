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
#include "MurvexEx/CVideoCheck.h"
#include "MxEngineEx/include/CMxEngineEx21.h"

class CUserVar {
public:
    explicit CUserVar(int core) : core_(core) {}

private:
    int core_;
};
