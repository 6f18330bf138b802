// The program's main frame in a test, on the headless window system: an application object with its own
// store and cores, the document, and a frame whose core starts and framework menu states the test may set.
// Time is a manual clock on which the test's own sleeps (the frame's pauses between cores, its waits for the
// databases) pass at once, while other threads wait for the time the test lets pass.
#pragma once

#include <gtest/gtest.h>

#include <chrono>
#include <condition_variable>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "MurvexEx/CMurvexExDoc.h"
#include "MurvexEx/CMurvexExFrame.h"
#include "MurvexEx/CMurvexExView.h"
#include "MurvexEx/CNewVarEventMX.h"
#include "MurvexEx/tests/support/AppEnvironment.h"
#include "MurvexEx/tests/support/LogLines.h"
#include "MxEngineEx/core/CMxExApp.h"
#include "MxEngineEx/include/InfoVariables.h"
#include "MxEngineEx/views/CMxExMenu.h"
#include "platform/base/Clock.h"
#include "platform/window/WindowSystem.h"
#include "platform/window/WindowTesting.h"

namespace murvex::test {

// A manual clock whose sleeps on the test's thread move it on at once.
class SteppedClock final : public mx::Clock {
public:
    SteppedClock() : gui_(std::this_thread::get_id()) { mx::SetClock(this); }
    ~SteppedClock() override { mx::SetClock(nullptr); }

    void AdvanceMs(std::uint64_t ms) { inner_.AdvanceMs(ms); }
    std::uint64_t TickMs() override { return inner_.TickMs(); }
    std::int64_t PerfCounter() override { return inner_.PerfCounter(); }
    std::int64_t PerfFrequency() override { return inner_.PerfFrequency(); }
    std::int64_t LocalFileTime() override { return inner_.LocalFileTime(); }
    void SleepFor(std::chrono::microseconds duration) override {
        if (std::this_thread::get_id() == gui_)
            inner_.Advance(duration);
        else
            inner_.SleepFor(duration);
    }
    bool WaitFor(std::unique_lock<std::mutex>& lock, std::condition_variable& cv, std::uint32_t timeoutMs,
                 const std::function<bool()>& pred) override {
        if (std::this_thread::get_id() != gui_)
            return inner_.WaitFor(lock, cv, timeoutMs, pred);
        // The test's thread waits for other threads in real time for a moment, then lets the time pass.
        if (cv.wait_for(lock, std::chrono::milliseconds(5), pred))
            return true;
        if (timeoutMs == mx::INFINITE) {
            cv.wait(lock, pred);
            return true;
        }
        inner_.AdvanceMs(timeoutMs);
        return pred();
    }

private:
    std::thread::id gui_;
    mx::ManualClock inner_;
};

// The frame with the two places a test may step in.
class TestFrame : public CMurvexExFrame {
public:
    using CMurvexExFrame::CMurvexExFrame;

    // Cores whose start fails, and the cores whose start was asked for.
    std::vector<int> failing;
    std::vector<int> started;
    struct State {
        int enable;
        int check;
        std::wstring text;
    };
    std::map<int, State> states;

protected:
    mx::HWND StartCore(CoreRecord& core) override {
        started.push_back(core.index);
        if (std::find(failing.begin(), failing.end(), core.index) != failing.end())
            return nullptr;
        return CMurvexExFrame::StartCore(core);
    }
    bool FrameworkMenuState(CoreRecord& core, int id, int& enable, int& check, std::wstring& text) override {
        const auto found = states.find(id);
        if (found == states.end())
            return CMurvexExFrame::FrameworkMenuState(core, id, enable, check, text);
        enable = found->second.enable;
        check = found->second.check;
        text = found->second.text;
        return true;
    }
};

// Hears one core's menu events, which the framework's command dispatcher sends before and after each command.
class CommandRecorder : public CNewVarEventMX {
public:
    explicit CommandRecorder(int core) : core_(core) { Listen(); }
    ~CommandRecorder() override { StopListening(); }
    void OnNewVar(int id, int index) override {
        if (id != MX_INFO_MENU || index >= CMxExMenu::kMenuEventIndexDone)
            return;
        std::lock_guard lock(mutex_);
        ids_.push_back(index);
    }
    int GetCoreId() override { return core_; }
    std::vector<int> Taken() {
        std::lock_guard lock(mutex_);
        return ids_;
    }

private:
    const int core_;
    std::mutex mutex_;
    std::vector<int> ids_;
};

class FrameRig {
public:
    explicit FrameRig(std::vector<std::wstring> tokens = {}, int cores = 1,
                      mx::WindowSystemChoice windows = mx::WindowSystemChoice::Headless) {
        EXPECT_TRUE(mx::StartWindowSystem(windows));
        app.SetRegistryKey(L"Test\\Base");
        app.m_strRegBase = L"Test\\Base";
        app.m_cores.reserve(kMaxCores);
        app.SetCommandLine(CCmdl(std::move(tokens)));
        environment.Store().SetDword(SectionKey(app, L"Settings"), L"cores", static_cast<mx::DWORD>(cores));
        app.CreateCores(1);
        app.CreateCores(-1);
        app.m_nStart = app.GetProfileInt(L"Start", L"nStart", 1);
        for (int core = 0; core < static_cast<int>(app.m_cores.size()); ++core)
            commands_.push_back(std::make_unique<CommandRecorder>(core));
        // The cores' stop lets their logs go; the test reads them after the close too.
        for (const auto& core : app.m_cores)
            logs_.push_back(core->Log());
    }
    ~FrameRig() {
        mx::testing::SetMessageBoxScript({});
        frame.reset();
        // A log ends with its core's framework, which it still reads as it goes.
        logs_.clear();
        app.m_cores.clear();
        mx::StopWindowSystem();
    }
    FrameRig(const FrameRig&) = delete;
    FrameRig& operator=(const FrameRig&) = delete;

    // The frame made, its document new and its tabs in place, as the application's start does it.
    TestFrame& Create(const std::function<void(TestFrame&)>& before = {}) {
        frame = std::make_unique<TestFrame>(app);
        if (before)
            before(*frame);
        EXPECT_TRUE(frame->CreateFrame());
        document.OnNewDocument();
        if (frame->View() != nullptr)
            frame->View()->OnInitialUpdate();
        return *frame;
    }
    // Lets the time pass in steps, the frame's messages and timers running after each.
    void Advance(std::uint64_t ms, std::uint64_t step = 100) {
        for (std::uint64_t passed = 0; passed < ms; passed += step) {
            clock.AdvanceMs(std::min(step, ms - passed));
            mx::ProcessPendingMessages();
        }
    }
    // Until the start sequence has completed.
    void Start() {
        for (int step = 0; step < 100 && app.m_nSettingsReady == 0; ++step)
            Advance(100);
        EXPECT_NE(app.m_nSettingsReady, 0) << "the start completes";
    }
    // The framework commands a core has run since the rig was made: each runs between two menu events, the
    // first with its id as the index.
    std::vector<int> Handed(int core = 0) { return commands_[static_cast<std::size_t>(core)]->Taken(); }
    std::vector<std::wstring> LogLines(int core = 0) {
        return murvex::test::LogLines(*logs_[static_cast<std::size_t>(core)]);
    }
    bool Logged(const std::wstring& start, int core = 0) {
        for (const std::wstring& line : LogLines(core))
            if (line.rfind(start, 0) == 0)
                return true;
        return false;
    }
    std::wstring Section(const wchar_t* name) { return SectionKey(app, name); }

private:
    std::vector<std::unique_ptr<CommandRecorder>> commands_;
    // The frame's start and close write many settings, each a durable write of the store: in memory they
    // cost nothing.
    mx::test::EnvScope memoryFolder_{"TMPDIR", std::filesystem::exists("/dev/shm")
                                                   ? "/dev/shm"
                                                   : std::filesystem::temp_directory_path().string()};

public:
    AppEnvironment environment;
    SteppedClock clock;
    CMurvexExApp app;
    CMurvexExDoc document{app};
    std::unique_ptr<TestFrame> frame;

private:
    std::vector<std::shared_ptr<CMxLogStorage>> logs_;
};

} // namespace murvex::test
