// The per-core service objects of the shell that the application object makes with each core: the text log,
// the FTP upload, the camera time-out watch, the user variables and the question texts.
//
// The user variables are known here only by the core they belong to: the program keeps one object per core
// and nothing in it reads or writes such variables.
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
