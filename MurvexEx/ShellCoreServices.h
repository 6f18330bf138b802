// The per-core service objects of the shell that the application object makes with each core: the text log,
// the FTP and HTTP uploads, the camera time-out watch, the user variables and the question texts.
//
// PLACEHOLDERS until the shell's logs, uploads and helpers are built (the log, upload and pane issues): each
// holds what the application object gives it and does what start-up, shutdown and the callbacks rely on,
// nothing more. The text log keeps its lines in memory, where the tests read them, and writes no file yet;
// the uploads send nothing.
#pragma once

#include <cstdint>
#include <list>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "MxEngineEx/include/CMxEngineEx21.h"

class SessionUploads;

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
    // The core's MX_INFO_CAPTURE_LOG is set.
    bool IsEnabled() const;
    // "FACE\t%f\t%f" (the largest face value since the last line, the critical level in percent) while face
    // lines are asked for and a face value is pending; the pending value then goes. Under Lock().
    void WriteFaceRecord();
    // The pending face line when the last face report is less than 3000 ms old. Takes Lock().
    void FlushFace();

    // The face record fields the shell sets, under the log's lock.
    std::mutex& Lock() const { return faceLock_; }
    std::uint64_t lastFace = 0;
    float pendingFace = -1.0f;
    bool stopped = false;

private:
    CMxEngineExNS::CMxEngineEx21* Framework() const;

    const int core_;
    mutable std::mutex lock_;
    mutable std::mutex faceLock_;
    bool started_ = false;
    std::vector<std::wstring> lines_;
};

// Holds the framework handle and the ids of its two variables; uploads nothing yet.
class CMxFTPStorage {
public:
    // Reads the files and queues them for the FTP upload thread when FTP upload is enabled; nothing yet.
    void QueueFiles(const std::list<std::wstring>&) {}

    CMxEngineExNS::CMxEngineEx21* framework = nullptr;
    int pathId = 35001;
    int enableId = 35002;
    bool connected = false;
};

// One session's HTTP upload: remembers the session at its start, later uploads its files and reports the
// server's reply to the uploads record of its core. Uploads nothing yet.
class CMxHTTPStorage {
public:
    void FillTemplate(const std::wstring& session) { session_ = session; }
    void UploadSession(std::shared_ptr<SessionUploads> replies) { replies_ = std::move(replies); }

private:
    std::wstring session_;
    std::shared_ptr<SessionUploads> replies_;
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
