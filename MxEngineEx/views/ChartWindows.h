// The chart windows the framework drives: the statistics histogram, the graph strip and the histogram strip.
// Placeholder: these stand for the chart library's classes until that library exists; they keep what they are
// told and show nothing.
#pragma once

#include <cstdint>
#include <list>
#include <mutex>
#include <optional>
#include <vector>

#include "platform/base/WinTypes.h"

class CMxStatHist {
public:
    struct tagPE_LIST {
        float values[4];
        double time;
    };
    // The result of one histogram item: its raw and aligned bins and its figures.
    struct tagHIST_RESULT {
        double time;
        float raw[256];
        float aligned[256];
        float M, D, S, vMin, vMax;
        int xMax, xMaxA;
        float cFPS, mFPS;
    };
    // One statistics-block record of the time window.
    struct tagPE {
        float E, I, HP, DP, Eavg, Iavg, Imax, Imin, Emax, Emin;
        double t, tSys;
        int nq, pos, type;
    };

    CMxStatHist() = default;
    virtual ~CMxStatHist() = default;
    CMxStatHist(const CMxStatHist&) = delete;
    CMxStatHist& operator=(const CMxStatHist&) = delete;

    bool Create(mx::HWND, int, bool, const char*) { return false; }
    mx::HWND GetWindow(const wchar_t*) { return nullptr; }
    bool Start(bool, bool, double, double) {
        std::lock_guard lock(mutex_);
        started_ = true;
        return true;
    }
    bool Stop(int, bool) {
        std::lock_guard lock(mutex_);
        started_ = false;
        return false;
    }
    bool IsStarted() {
        std::lock_guard lock(mutex_);
        return started_;
    }
    void OnNewVar(int, int) {}
    void Reset() {}
    void SetMaxT(double seconds) {
        std::lock_guard lock(mutex_);
        maxT_ = seconds;
    }
    double GetMaxT() {
        std::lock_guard lock(mutex_);
        return maxT_;
    }
    void SetTBest(double t, double h) {
        std::lock_guard lock(mutex_);
        tBestT_ = t;
        if (h >= 0)
            tBestH_ = h;
    }
    int Clone(CMxStatHist&, int, double, double) { return 0; }
    void MakeBT(bool) {}
    bool SaveAsImage(unsigned) { return false; }
    // Item index of block block into out: the number of items of the block, 0 (nothing filled) without one.
    int GetHistR(int block, int index, tagHIST_RESULT* out) {
        std::lock_guard lock(mutex_);
        if (block != 0 || index != 0 || !histResult_)
            return 0;
        if (out != nullptr)
            *out = *histResult_;
        return 1;
    }
    // The window's statistics-block records; count (when given) gets their number.
    std::vector<tagPE> GetPulsmark(int* count, bool) {
        std::lock_guard lock(mutex_);
        if (count != nullptr)
            *count = static_cast<int>(pulsmarks_.size());
        return pulsmarks_;
    }
    // The peak list of the histogram's statistics: the number of entries.
    int GetPE(std::list<tagPE_LIST>& peaks, bool) {
        std::lock_guard lock(mutex_);
        peaks = peaks_;
        return static_cast<int>(peaks.size());
    }
    virtual int MsgID() { return 1125; }

    // The chart library finds the peaks in its statistics; the placeholder hands out what it is given.
    void SetPeaks(std::list<tagPE_LIST> peaks) {
        std::lock_guard lock(mutex_);
        peaks_ = std::move(peaks);
    }

    // The results the chart library would compute, for the framework's tests: one item of block 0, and the
    // statistics-block records.
    void SetHistResultForTesting(std::optional<tagHIST_RESULT> result) {
        std::lock_guard lock(mutex_);
        histResult_ = result;
    }
    void SetPulsmarkForTesting(std::vector<tagPE> records) {
        std::lock_guard lock(mutex_);
        pulsmarks_ = std::move(records);
    }

    // What the placeholder was told last, for the framework's tests.
    double BestTimeSpan() {
        std::lock_guard lock(mutex_);
        return tBestT_;
    }

private:
    std::mutex mutex_;
    bool started_ = false;
    double maxT_ = 0.0;
    double tBestT_ = 0.0;
    double tBestH_ = 0.0;
    std::list<tagPE_LIST> peaks_;
    std::optional<tagHIST_RESULT> histResult_;
    std::vector<tagPE> pulsmarks_;
};

class CMxGraphBase {
public:
    CMxGraphBase() = default;
    virtual ~CMxGraphBase() = default;
    CMxGraphBase(const CMxGraphBase&) = delete;
    CMxGraphBase& operator=(const CMxGraphBase&) = delete;

    void CreateDX() {}
    mx::HWND GetSafeHwnd() const { return nullptr; }
    bool AddGraph(int, int) { return false; }
    bool IsSet(int) { return false; }
    int GetCount(bool) { return 0; }
    int GetID(int, bool) { return 0; }
    void RemoveAll() {}
    void HideAll(bool) {}
    bool IsEnabled(int, int) { return false; }
    bool Enable(int, bool, int) { return false; }
    bool GetMinMax(int, float*, float*) { return false; }
    bool SetMinMax(int, float, float, bool) { return false; }
    bool GetDiffMode(int) { return false; }
    bool SetDiffMode(int, bool) { return false; }
    double GetDiffPeriod(int) { return 0.0; }
    bool SetDiffPeriod(int, double) { return false; }
    double GetPeriod() { return 0.0; }
    void SetPeriod(double) {}
    const wchar_t* GetTag(int) { return nullptr; }
    bool SetTag(int, const wchar_t*) { return false; }
    const wchar_t* GetName(int) { return nullptr; }
    bool SetName(int, const wchar_t*) { return false; }
    bool SetMarker(int, mx::DWORD, const wchar_t*) { return false; }
    int OnMouseWheel(unsigned, short, mx::POINT) { return 0; }
    bool PushVar(int, unsigned long long, float, int) { return false; }
    bool PushVar(int, double, float, int) { return false; }
    bool PushMarker(int, unsigned long long) { return false; }
    void Reset(unsigned long long) {}
};

class CMxStaticHist {
public:
    CMxStaticHist() = default;
    virtual ~CMxStaticHist() = default;
    CMxStaticHist(const CMxStaticHist&) = delete;
    CMxStaticHist& operator=(const CMxStaticHist&) = delete;

    bool AddHist(int, int, int, int) { return false; }
    void SetPal(mx::RGBQUAD*) {}
    void UpdateHists() {}
    mx::HWND GetSafeHwnd() const { return nullptr; }
};
