// Moving averages of the last N values of every variable in every bank, fed by the variable store's putters.
//
// CStatAVG: one variable in one bank.
//   Put(x) -> average   with a window of 1 or less the value itself; otherwise the mean of the last N values,
//                       the default quiet not-a-number (bits 0xFFC00000) counting as 0.
//   SetWindow(n)        window max(n, 0) and an empty history.
//   Reset()             an empty history; the window stays.
//   Window(), Average(), Name() (the tag name, empty until the pack's Init).
//
// CStatAVG_Pack: 11 banks x 488 entries, all with window -1 (not configured) until Init; one lock for all.
//   Put(id, value, bank) -> average          the store's putters; ids or banks out of range pass the value.
//   GetAVG(id, window, bank) -> average      engine slot 20; window (when not null) gets the bank-0 window,
//                                            at least 0. 0 for an id or bank out of range.
//   PutAVG(id, window)                       engine slots 21 and 22: the window of id in all 11 banks.
//   Init()                                   names and default windows (the store's SetDefaults).
//   LoadWindows(store), SaveWindows(store)   the settings keys "<tag>_Avg" (the store's Load and Save).
//   Reset()                                  every history emptied, windows kept (engine Reset).
#pragma once

#include <vector>

#include "MxEngine/base/mmx_array.h"
#include "MxEngine/include/MxEngineVars.h"
#include "platform/base/Sync.h"

class CMXEngineBaseRef;
class CMXEngineConfig;

class CStatAVG {
public:
    virtual ~CStatAVG() = default;

    float Put(float x);
    void SetWindow(int n);
    void Reset();

    int Window() const { return window_; }
    float Average() const { return average_; }
    const wchar_t* Name() const { return name_; }
    void SetName(const wchar_t* name) { name_ = name; }

private:
    // The sum of the values held, counted afresh.
    float SumHeld() const;

    const wchar_t* name_ = L"";
    int window_ = -1;
    mmx_ring<float> ring_; // front: the newest value
    float sum_ = 0.0f;
    float average_ = 0.0f;
};

class CStatAVG_Pack {
public:
    // The pack reaches the settings through the store each settings operation is given, so it keeps no
    // engine pointer.
    explicit CStatAVG_Pack(CMXEngineBaseRef* engine);
    virtual ~CStatAVG_Pack() = default;
    CStatAVG_Pack(const CStatAVG_Pack&) = delete;
    CStatAVG_Pack& operator=(const CStatAVG_Pack&) = delete;

    float Put(int id, float value, int bank);
    float GetAVG(int id, int* window, int bank);
    void PutAVG(int id, int window);
    void Init();
    void LoadWindows(CMXEngineConfig& store);
    void SaveWindows(CMXEngineConfig& store);
    void Reset();

private:
    CStatAVG& Entry(int id, int bank) { return entries_[static_cast<std::size_t>(bank) * MX_VAR_CNT + id]; }

    mx::CriticalSection lock_;
    std::vector<CStatAVG> entries_; // bank-major
};
