// The per-core service objects of the shell that the application object makes with each core: the text log,
// the FTP upload, the camera time-out watch, the user variables and the question texts.
//
// PLACEHOLDERS until the shell's logs, uploads and helpers are built (the log, upload and pane issues): each
// holds what the application object gives it and does what start-up and shutdown rely on, nothing more. The
// text log keeps its lines in memory, where the tests read them, and writes no file yet.
#pragma once

#include <cstdint>
#include <mutex>
#include <string>
#include <vector>

#include "MxEngineEx/include/CMxEngineEx21.h"

class CMxLogStorage {
public:
    explicit CMxLogStorage(int core) : core_(core) {}

    int Core() const { return core_; }
    // Marks the log started and writes "START".
    void Start();
    // One line; flag 1 marks a line from the framework's own log.
    void Write(const std::wstring& line, int flag = 0);
    // Every line written so far, in order.
    std::vector<std::wstring> Lines() const;

    // The face record fields the shell sets, under the log's lock.
    std::mutex& Lock() const { return lock_; }
    std::uint64_t lastFace = 0;
    float pendingFace = -1.0f;
    bool stopped = false;

private:
    const int core_;
    mutable std::mutex lock_;
    bool started_ = false;
    std::vector<std::wstring> lines_;
};

// Holds the framework handle and the ids of its two variables; uploads nothing yet.
class CMxFTPStorage {
public:
    CMxEngineExNS::CMxEngineEx21* framework = nullptr;
    int pathId = 35001;
    int enableId = 35002;
    bool connected = false;
};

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

class CUserQText {
public:
    explicit CUserQText(int core) : core_(core) {}
    // Reads "qText.txt" when it changed; reads nothing yet.
    void Load() {}

private:
    int core_;
};
