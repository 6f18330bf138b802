// A host of the statistics histogram object that keeps what it is given (files, closes, clicks), a scripted
// engine, and a fixture with the headless window system and a manual clock.
#pragma once

#include <gtest/gtest.h>

#include <array>
#include <map>
#include <mutex>
#include <string>
#include <utility>
#include <vector>

#include "MxEngine/include/MxEngineVars.h"
#include "charts/MxStatHist/CMxStatHist.h"
#include "charts/MxStatHist/CMxStatHistBase.h"
#include "charts/MxStatHist/StatHistEngine.h"
#include "platform/base/tests/ManualClockScope.h"
#include "platform/window/WindowSystem.h"
#include "platform/window/tests/ProbeWindow.h"

namespace stathist_test {

// Engine calls answered from tables the test fills; every answer is given under one lock, so captures may
// come from several threads.
class ScriptedEngine final : public StatHistEngine {
public:
    // An unknown id answers 0. The lookup inserts the missing entry, so even this query changes
    // the map and needs the lock.
    int GetI1(int id) override {
        std::lock_guard guard(mutex);
        return i1[id];
    }
    void PutF1(int id, float value) override {
        std::lock_guard guard(mutex);
        puts[id] = value;
    }
    // The call is counted before the lookup, so failed queries count too. On a miss it returns 0
    // and leaves bins and rate untouched; on a hit it fills 256 bins, for which the caller must
    // have room.
    int GetStatHist(int id, int* bins, float* rate) override {
        std::lock_guard guard(mutex);
        ++histCalls;
        const auto found = hists.find(id);
        if (found == hists.end())
            return 0;
        std::copy(found->second.begin(), found->second.end(), bins);
        *rate = rates[id];
        return 256;
    }
    // The rate comes from the table that Give fills for histograms. A spectrum whose id was never
    // given a rate reports 0.
    int GetStatHistFFT(int id, float* bins, float* rate) override {
        std::lock_guard guard(mutex);
        const auto found = spectra.find(id);
        if (found == spectra.end())
            return 0;
        std::copy(found->second.begin(), found->second.end(), bins);
        *rate = rates[id];
        return 256;
    }
    // No lock is needed to hand out the address, because the array is a member and never moves.
    const mx::RGBQUAD* GetPal() override { return palette.data(); }
    // The pointer refers to the string inside the map. It outlives the lock, but holds only while
    // that entry is left alone.
    const wchar_t* Tag(int id) override {
        std::lock_guard guard(mutex);
        const auto found = tags.find(id);
        return found != tags.end() ? found->second.c_str() : nullptr;
    }

    // A histogram with the given counts at the given bins.
    void Give(int id, const std::vector<std::pair<int, int>>& counts, float rate) {
        // The whole histogram is replaced: bins not listed become 0, and a bin listed twice keeps
        // its last count. Bins must lie within 0 to 255, as the index is not checked.
        std::lock_guard guard(mutex);
        std::array<int, 256> bins{};
        for (const auto& [bin, count] : counts)
            bins[static_cast<std::size_t>(bin)] = count;
        hists[id] = bins;
        rates[id] = rate;
    }

    // Guards the tables inside the methods only. Tests that write a table directly do so while no
    // other thread captures.
    std::mutex mutex;
    std::map<int, int> i1;
    std::map<int, float> puts;
    std::map<int, std::array<int, 256>> hists;
    std::map<int, std::array<float, 256>> spectra;
    std::map<int, float> rates;
    // Other ids have no tag and answer null.
    std::map<int, std::wstring> tags{{MX_VAR_HIST_N_A0, L"MX_VAR_HIST_N_A0"},
                                     {MX_VAR_HIST_F_A0, L"MX_VAR_HIST_F_A0"},
                                     {MX_VAR_HIST_N_B0, L"MX_VAR_HIST_N_B0"},
                                     {MX_VAR_HIST_F_B0, L"MX_VAR_HIST_F_B0"}};
    std::array<mx::RGBQUAD, 256> palette{};
    int histCalls = 0;
};

class TestHost : public CMxStatHist {
public:
    struct File {
        std::string bytes;
        int writes = 0;
        int endedByWrite = 0;
    };

    CMxEngine21* GetEngine() override { return front; }
    double GetTimer() override {
        std::lock_guard guard(mutex);
        return now;
    }
    // The entry is created and the write counted before acceptWrites is looked at, so a refused
    // write still shows in Wrote and in writes, but leaves no bytes.
    bool WriteFile(const wchar_t* key, const void* data, unsigned len, bool, bool close) override {
        std::lock_guard guard(mutex);
        File& file = files[key];
        ++file.writes;
        if (!acceptWrites)
            return false;
        file.bytes.append(static_cast<const char*>(data), len);
        file.endedByWrite += close ? 1 : 0;
        return true;
    }
    // Only the key is recorded. A later write under the same key appends to the bytes already
    // there, so several files may follow each other in one entry.
    void CloseFile(const wchar_t* key) override {
        std::lock_guard guard(mutex);
        closed.push_back(key);
    }
    void OnRClick(int row, mx::POINT* pt) override {
        std::lock_guard guard(mutex);
        clicks.push_back({row, *pt});
    }
    // Copies at most size - 1 characters and then the terminator: with size 4, a longer text is
    // cut to 3. The size must be at least 1.
    bool GetLang(const wchar_t* key, wchar_t* out, int size) override {
        const auto found = texts.find(key);
        if (found == texts.end())
            return false;
        const std::size_t n = std::min<std::size_t>(found->second.size(), static_cast<std::size_t>(size - 1));
        std::copy_n(found->second.begin(), n, out);
        out[n] = L'\0';
        return true;
    }
    float GetF1(int id, int) override {
        std::lock_guard guard(mutex);
        return f1[id];
    }

    void SetTime(double seconds) {
        std::lock_guard guard(mutex);
        now = seconds;
    }
    // Returns a copy, so the caller can search it without the lock. An unknown key and an empty
    // file both give an empty string; Wrote tells them apart.
    std::string Text(const std::wstring& key) {
        std::lock_guard guard(mutex);
        const auto found = files.find(key);
        return found != files.end() ? found->second.bytes : std::string();
    }
    bool Wrote(const std::wstring& key) {
        std::lock_guard guard(mutex);
        return files.count(key) != 0;
    }

    CMxEngine21* front = nullptr;
    // Not recursive: a test that holds it must not call Text, Wrote or SetTime.
    std::mutex mutex;
    // Stands still until SetTime is called, so tests choose the exact time of each snapshot.
    double now = 0.0;
    bool acceptWrites = true;
    std::map<std::wstring, File> files;
    std::vector<std::wstring> closed;
    std::vector<std::pair<int, mx::POINT>> clicks;
    std::map<std::wstring, std::wstring> texts;
    std::map<int, float> f1;
};

// The object's windows and their data.
inline CWndHistFrame& H(CMxStatHist& object) {
    // The windows exist only after a successful Create or a Start, so H and T must not be used
    // before that.
    return *StatHistBase(object).h;
}
inline CWndHistFrame& T(CMxStatHist& object) {
    return *StatHistBase(object).t;
}

// A block item with the fields the results read.
inline tagHIST_ITEM Item(double time, float m, float s, float fps, int marker = -1) {
    tagHIST_ITEM item;
    item.t0 = time;
    item.M = m;
    item.S = s;
    item.cFPS = item.mFPS = fps;
    item.cMarker = marker;
    item.raw.assign(256, 0.0f);
    item.aligned.assign(256, 0.0f);
    return item;
}

class StatHistFixture : public ::testing::Test {
protected:
    StatHistFixture() {
        // The window system has to run before the parent window can be created. EXPECT is used
        // because the fatal ASSERT macros cannot be used in a constructor.
        EXPECT_TRUE(mx::StartWindowSystem(mx::WindowSystemChoice::Headless));
        EXPECT_TRUE(parent.CreateTopLevel(L"framework", {0, 0, 800, 600}));
        StatHistBase(host).scriptedEngine = &engine;
    }
    // This body runs before the members are destroyed, so the host and the parent outlive the
    // window system.
    ~StatHistFixture() override { mx::StopWindowSystem(); }

    // The frame events of one captured frame.
    void Frame() { host.OnNewVar(MX_VAR_NFRAME, 0); }
    void Pump(std::uint64_t ms) {
        // The clock moves first, so that timers falling due within the step are handled in the
        // same call.
        clock.clock.AdvanceMs(ms);
        mx::ProcessPendingMessages();
    }

    mx::test::ManualClockScope clock;
    mx::test::ProbeWindow parent{"framework"};
    // Declared before the host and therefore destroyed after it, so the host's pointer to the
    // engine stays valid for its whole life.
    ScriptedEngine engine;
    TestHost host;
};

} // namespace stathist_test
