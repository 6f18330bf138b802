// A core's text log: lines of events (start and stop, documents opened, the shell's requests and errors,
// the engine's own log texts, face episodes) in one file per local hour, "<day>/<day>-<hour>.log" below the
// core's data folder. Each line is "local time\tUTC milliseconds\tproduct/version\t(core N)\ttext" and ends
// with CR LF. Callers write at once on their own thread or queue lines for the log's writer thread.
#pragma once

#include <condition_variable>
#include <cstdint>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "MxEngine/include/MxFaceInfo.h"
#include "MxEngineEx/include/CMxEngineEx21.h"

class CMxLogStorage {
public:
    CMxLogStorage(int core, CMxEngineExNS::CMxEngineEx21* engine);
    // The pending face record and "STOP", then the writer thread's end and the last flush.
    ~CMxLogStorage();
    CMxLogStorage(const CMxLogStorage&) = delete;
    CMxLogStorage& operator=(const CMxLogStorage&) = delete;

    int Core() const { return core_; }
    // "START", at once: the main frame has started the core.
    void Start();
    // Takes a line while the core's MX_INFO_CAPTURE_LOG is on; line ends in the text become spaces. Not
    // queued: written, with all queued before it, before the call returns.
    void Write(const std::wstring& text, bool queued = false);
    bool IsEnabled() const;
    // A face report of the core: one without faces ends the episode's record at once; one with faces
    // keeps the largest face value until 2 s pass without one.
    void OnFaceReport(const tagMX_FACE_INFO_DATA& face);
    // "FACE\t<largest value>\t<critical level x 100>" when face logging is on and a value is pending; the
    // pending value goes in any case. True when a record was queued.
    bool WriteFaceRecord();
    // The periodic check of every core's log (the main frame's 100 ms timer).
    static void CheckAll();
    // This log's check: the pending face record 2 s after the last face, "CHECK" after a minute without one.
    void Check();
    // Writes what is queued, in order; one flush at a time.
    void Flush();
    // The folder of the log's day folders, with a trailing "/"; empty while it cannot be made.
    std::wstring GetFolder();
    // The file a line of the given time (100 ns units since 1970, UTC) goes to: local day and hour.
    std::wstring FileFor(std::int64_t time);

private:
    struct Entry {
        std::int64_t time; // 100 ns units since 1970-01-01 UTC
        std::wstring text;
    };

    // Takes the line and starts the writer thread when none runs; lock_ held.
    void Queue(const std::wstring& text);
    bool FaceLoggingOn() const;
    void WriterThread();
    std::string Source();

    const int core_;
    CMxEngineExNS::CMxEngineEx21* const engine_;
    // One flush at a time, so that lines reach their files in the order they were written.
    std::mutex flushLock_;
    // Guards everything below.
    mutable std::mutex lock_;
    std::condition_variable wake_;
    std::wstring folder_;
    std::string source_;
    bool stopped_ = false;
    std::optional<std::uint64_t> lastFaceMs_;
    float pendingFace_ = -1.0f;
    std::vector<Entry> queue_;
    std::uint64_t writeCounter_ = 0;
    std::thread writer_;
};
