// The chart windows the framework drives: the statistics histogram, the graph strip and the histogram strip.
// Placeholder: these stand for the chart library's classes until that library exists; they keep what they are
// told and show nothing.
#pragma once

#include <cstdint>
#include <list>
#include <mutex>

#include "platform/base/WinTypes.h"

class CMxStatHist {
public:
    struct tagPE_LIST {
        float values[4];
        double time;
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
    int GetPE(std::list<tagPE_LIST>&, bool) { return 0; }
    virtual int MsgID() { return 1125; }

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
