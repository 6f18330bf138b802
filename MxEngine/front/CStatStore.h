// The variable recorder: a time-stamped history of every engine variable. Every front with an engine
// registers RecordNewVar on its engine, which appends each notified change to every recorder of the process
// that is recording. The engine reports only bank-0 changes to callbacks, so the histories are those of bank
// 0.
#pragma once

#include <array>
#include <cstddef>

#include "MxEngine/base/mmx_array.h"
#include "MxEngine/include/MxEngineVars.h"
#include "platform/base/Sync.h"

class CStatStore {
public:
    // A ring holds at most one entry less than this; when full, a new entry replaces the oldest.
    static constexpr std::size_t kRingLimit = 65536;

    // Makes an idle recorder and adds it to the process-wide list; the caller owns it until Free.
    static CStatStore* Create();
    // Takes the recorder out of the list, then deletes it.
    static void Free(CStatStore* store);
    // Appends (now, value) to the history of id in every recorder that is recording.
    static void RecordAll(int id, const tagMX_VAR& value);
    // Some recorder of the process is recording.
    static bool AnyRecording();

    CStatStore();
    CStatStore(const CStatStore&) = delete;
    CStatStore& operator=(const CStatStore&) = delete;

    // Empties every history and records from now on.
    void Start();
    void Stop();
    // The window kept behind the newest entry of each history, in seconds; 0 or less keeps everything.
    double GetLen();
    void SetLen(double length);
    // Entries of id from the newest back to the first one older than since, at most capacity of them, into
    // the arrays that are not null; returns the count.
    int GetData(int id, double since, double* times, tagMX_VAR* values, int capacity);
    // The entry of id nearest to at, the older of two equally near; zeros when there is none.
    tagMX_VAR GetVar(int id, double at);

private:
    class Ring : public c_tbuf<c_tbuf_var<tagMX_VAR>> {
    public:
        using c_tbuf::Empty;
    };

    void Append(int id, double time, const tagMX_VAR& value);
    // Under lock_: the recording flag and the process-wide count of recorders that record.
    void SetRecording(bool on);

    mx::CriticalSection lock_;
    bool recording_ = false;
    double length_ = 0.0;
    std::array<Ring, MX_VAR_CNT> rings_;
};

// The new-variable callback a front registers on its engine; context is the front.
void RecordNewVar(void* front, int id, int index);
