// The setting of the video source's tests: test cameras and microphones as capture devices, the headless
// window system on the real clock (GStreamer's pipelines run in real time), a host window, and started cores
// whose host objects write down what reaches them: log lines, error reports, frames, close requests and the
// sessions of a database in a folder of the test.
#pragma once

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <filesystem>
#include <functional>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "MxEngineEx/core/CMxExApp.h"
#include "MxEngineEx/tests/support/OwnFolders.h"
#include "MxEngineEx/tests/support/TestHost.h"
#include "mxamcap/CAMCapWnd.h"
#include "mxamcap/tests/support/TestDeviceProvider.h"
#include "platform/base/Path.h"
#include "platform/base/Text.h"
#include "platform/image/tests/support/Ffprobe.h"
#include "platform/window/WindowSystem.h"
#include "platform/window/tests/ProbeWindow.h"

namespace videotest {

// A live test camera (frames at its rate) with the given formats, or the default ones.
inline TestDeviceSpec LiveCamera(const std::string& name, const std::string& caps = {}) {
    TestDeviceSpec camera = Camera(name);
    camera.live = true;
    camera.caps = caps;
    return camera;
}

// The host's Base object: options from a command line, and what the framework hands it.
class VideoBase : public TestHostBase {
public:
    using TestHostBase::TestHostBase;

    struct Input {
        double t;
        int width;
        int height;
        int bitsPerPixel;
        int busy; // video calls in progress as the host heard of the frame
    };
    void Log(const wchar_t* text) override {
        std::lock_guard lock(mutex_);
        logs_.emplace_back(text != nullptr ? text : L"");
    }
    void OnError(int code, unsigned short kind, const wchar_t* text) override {
        std::lock_guard lock(mutex_);
        errors_.push_back({code, kind, text != nullptr ? text : L""});
    }
    void OnVideoInput(double t, unsigned char*, int width, int height, int bitsPerPixel) override {
        const int busy = busyOf ? busyOf() : 0;
        std::lock_guard lock(mutex_);
        inputs_.push_back({t, width, height, bitsPerPixel, busy});
    }
    // Frames go to the framework only while this says so (all of them without it).
    int OnVideoFrame(double t, unsigned char* data, long size, void* format) override {
        {
            std::lock_guard lock(mutex_);
            frameThreads_.push_back(std::this_thread::get_id());
            frameTimes_.push_back(t);
        }
        if (accept && !accept(data))
            return 0;
        return CMxEngineExBaseInterface::OnVideoFrame(t, data, size, format);
    }
    void OnCloseRequest() override { closeRequests.fetch_add(1); }

    struct Error {
        int code;
        unsigned short kind;
        std::wstring text;
    };
    std::vector<std::wstring> Logs() {
        std::lock_guard lock(mutex_);
        return logs_;
    }
    std::vector<Error> Errors() {
        std::lock_guard lock(mutex_);
        return errors_;
    }
    std::vector<Input> Inputs() {
        std::lock_guard lock(mutex_);
        return inputs_;
    }
    std::vector<std::thread::id> FrameThreads() {
        std::lock_guard lock(mutex_);
        return frameThreads_;
    }
    std::vector<double> FrameTimes() {
        std::lock_guard lock(mutex_);
        return frameTimes_;
    }
    void Clear() {
        std::lock_guard lock(mutex_);
        inputs_.clear();
        frameThreads_.clear();
        frameTimes_.clear();
    }

    std::function<bool(const unsigned char*)> accept;
    std::function<int()> busyOf;
    std::atomic<int> closeRequests{0};

private:
    std::mutex mutex_;
    std::vector<std::wstring> logs_;
    std::vector<Error> errors_;
    std::vector<Input> inputs_;
    std::vector<std::thread::id> frameThreads_;
    std::vector<double> frameTimes_;
};

// The host's Database object: sessions are named s1, s2, ... in a folder of the test; the first refusals
// given are refused.
class SessionFolder : public CMxEngineExNS::CMxEngineExDatabaseInterface {
public:
    explicit SessionFolder(std::filesystem::path folder) : folder_(std::move(folder)) {
        std::filesystem::create_directories(folder_);
    }
    ~SessionFolder() override { Connect(nullptr); }

    bool StartSession(const wchar_t*, const wchar_t*) override {
        std::lock_guard lock(mutex_);
        if (refusals > 0) {
            --refusals;
            return false;
        }
        ++started_;
        running_ = true;
        return true;
    }
    bool StopSession(bool) override {
        std::lock_guard lock(mutex_);
        ++stopped_;
        const bool was = running_;
        running_ = false;
        return was;
    }
    bool GetSessionFilePath(const wchar_t* kind, wchar_t* buffer, int size) override {
        std::wstring path;
        {
            std::lock_guard lock(mutex_);
            if (std::wstring(kind) == L"AVI")
                path = mx::FromFsPath(AviPath(started_));
            else if (std::wstring(kind) == L"BASE")
                path = mx::FromFsPath(folder_) + L"/";
        }
        if (path.empty() || static_cast<int>(path.size()) >= size)
            return false;
        std::wcsncpy(buffer, path.c_str(), static_cast<std::size_t>(size));
        return true;
    }
    bool AddReference(const wchar_t* path) override {
        std::lock_guard lock(mutex_);
        references_.emplace_back(path);
        return true;
    }
    bool IsStarted() override {
        std::lock_guard lock(mutex_);
        return running_;
    }

    // The session's "AVI" file (what follows a symbolic link the test made stays as it is).
    std::filesystem::path AviPath(int session) const {
        return folder_ / ("s" + std::to_string(session) + ".avi");
    }
    int Started() {
        std::lock_guard lock(mutex_);
        return started_;
    }
    int Stopped() {
        std::lock_guard lock(mutex_);
        return stopped_;
    }
    std::vector<std::wstring> References() {
        std::lock_guard lock(mutex_);
        return references_;
    }
    const std::filesystem::path& Folder() const { return folder_; }

    int refusals = 0;

private:
    const std::filesystem::path folder_;
    std::mutex mutex_;
    int started_ = 0;
    int stopped_ = 0;
    bool running_ = false;
    std::vector<std::wstring> references_;
};

// A core with the host's Base and Registry objects, its settings in the test's own store.
struct VideoCore {
    explicit VideoCore(std::vector<std::wstring> commandLine = {}, int index = 0)
        : facade(index, 0), base(std::move(commandLine)), reg(index) {
        base.Connect(&facade);
        reg.Connect(&facade);
        facade.PutVar(10002, 0, mx::Variant::Int(mx::VT_INT, index), 1);
    }
    ~VideoCore() {
        if (Hub().frame)
            facade.Stop();
    }
    CMxExApp& Hub() { return *facade.Hub(); }
    CMxExAppVideo& Video() { return Hub().video; }
    CAMCapWnd* Window() { return Video().GetCapWnd(); }
    std::wstring Stored(const wchar_t* group) {
        wchar_t section[1024];
        reg.RegCoreGroup(group, section, std::size(section));
        wchar_t text[4096] = {};
        reg.GetProfileStringEx(section, L"Document", text, 4096, L"(none)");
        return text;
    }

    CMxEngineExNS::CMxEngineEx21 facade;
    VideoBase base;
    TestHostReg reg;
};

class VideoCoreTest : public ::testing::Test {
protected:
    VideoCoreTest() {
        RegisterTestDeviceProvider();
        EXPECT_TRUE(mx::StartWindowSystem(mx::WindowSystemChoice::Headless));
        EXPECT_TRUE(host.CreateTopLevel(L"host", {0, 0, 640, 480}));
    }
    ~VideoCoreTest() override { mx::StopWindowSystem(); }

    bool Start(VideoCore& core) { return core.facade.Start(host.Handle()) != nullptr; }

    // Carries out what became due (the window layer's timers and messages) until the condition holds; false
    // after timeoutMs of real time.
    static bool Eventually(const std::function<bool()>& condition, int timeoutMs = 10000) {
        const auto until = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
        while (!condition()) {
            if (std::chrono::steady_clock::now() > until)
                return false;
            mx::ProcessPendingMessages();
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        }
        return true;
    }
    // Lets the window layer run for a while.
    static void Pump(int ms) {
        Eventually([] { return false; }, ms);
    }

    // A file ffmpeg makes: seconds of a test picture (and a tone with sound) at the size and rate.
    std::filesystem::path MakeVideo(const std::string& name, double seconds, bool sound = true,
                                    const std::string& size = "320x240", int rate = 25) {
        const std::filesystem::path file = folders.Path() / name;
        std::vector<std::string> arguments = {mx::test::kFfmpeg,
                                              "-v",
                                              "error",
                                              "-y",
                                              "-f",
                                              "lavfi",
                                              "-i",
                                              "testsrc=size=" + size + ":rate=" + std::to_string(rate)};
        if (sound) {
            arguments.insert(arguments.end(), {"-f", "lavfi", "-i", "sine=frequency=440:sample_rate=44100"});
        }
        arguments.insert(arguments.end(), {"-t", std::to_string(seconds), "-c:v", "mjpeg", "-q:v", "5"});
        if (sound)
            arguments.insert(arguments.end(), {"-c:a", "pcm_s16le"});
        arguments.push_back(file.string());
        mx::test::RunTool(arguments);
        return file;
    }

    OwnFolders folders;
    mx::test::ProbeWindow host{"host"};
};

} // namespace videotest
