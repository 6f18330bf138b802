// Compatibility processing: the pairs of two result values of the last 10 seconds, and their correlation
// published as MX_VAR_STAT_RES_C3 (bank 0) at every new pair.
//
// Times are seconds of the module's own timer, started when it is made. Entries 10 s or more older than the
// newest leave the ring; a timer that goes back empties it. Pairs that are not numbers are not kept. Values
// without spread (one pair, or a constant value) correlate as 0.
#pragma once

#include "MxEngine/base/CMXTimer.h"
#include "MxEngine/base/mmx_array.h"

class CMXEngineBaseRef;

class CMXEngineCompatProc {
public:
    static constexpr double kWindowSeconds = 10.0;

    struct tagPNT {
        double first;
        double second;
    };

    explicit CMXEngineCompatProc(CMXEngineBaseRef* engine);
    virtual ~CMXEngineCompatProc() = default;

    void AddPoint(float first, float second);
    std::size_t Count() const { return ring_.Count(); }

private:
    CMXEngineBaseRef* engine_;
    c_tbuf<c_tbuf_var<tagPNT>> ring_;
    CMXTimer timer_;
};
