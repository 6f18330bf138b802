// A capture window for the framework's tests: it answers what the test set and writes down what it was told,
// under one lock, since the framework asks it from the GUI thread and from the threads that deliver events.
#pragma once

#include <array>
#include <mutex>
#include <string>
#include <vector>

#include "MxEngineEx/core/CMxExCapWnd.h"
#include "platform/base/Text.h"

// Plays the part of a capture window whose state is a plain set of values. A test fills the
// Answers through Set or Change; the query methods take a copy of them under the lock and pick
// their value from it, while the commands append a line to the list that Calls returns. Choosing
// an audio device and rotating also change the answers, so later queries follow them. The mutex is
// not recursive, so no method may call another while holding it.
class TestCapWnd : public CMxExCapWnd {
public:
    struct Answers {
        bool previewing = false;
        bool capturing = false;
        bool playingFile = false;
        bool audioStream = false;
        bool thermal = false;
        bool canCapture = false;
        bool canCaptureStop = false;
        bool canChangeDevice = true;
        std::wstring captureFile = L"nul";
        double duration = 0;
        // The sizes 16 and 100 are repeated as bounds in the methods that index these arrays;
        // change both together, or an index could run past the end.
        std::array<std::wstring, 16> videoDialogs{};
        std::array<std::wstring, 16> audioDialogs{};
        std::array<std::wstring, 100> videoDevices{};
        std::array<std::wstring, 100> audioDevices{};
        // No device: GetDevNameVideoW(-1) gives an empty name.
        int videoDevice = -1;
        int audioDevice = -1;
        int rotation = 0;
        std::wstring camDefaults;
    };

    // What the window was told, in order: "dialog 3", "audio 2", "rotate 5", "save defaults",
    // "enable flags 0 Focus", "restore flags Focus" and the text on the next line.
    std::vector<std::string> Calls() {
        std::lock_guard lock(mutex_);
        return calls_;
    }
    // Replaces everything, including a rotation or audio device set by an earlier command. The
    // recorded calls stay.
    void Set(const Answers& answers) {
        std::lock_guard lock(mutex_);
        answers_ = answers;
    }
    template <class Edit> void Change(Edit change) {
        std::lock_guard lock(mutex_);
        // Runs under the lock, so the edit must not call this window's own methods: they would
        // lock the mutex again.
        change(answers_);
    }

    bool IsPreviewing() override { return Read().previewing; }
    bool IsCapturing() override { return Read().capturing; }
    bool IsAVI() override { return Read().playingFile; }
    bool IsAudioStream() override { return Read().audioStream; }
    bool IsThermal() override { return Read().thermal; }
    bool CanCmdCapture() override { return Read().canCapture; }
    bool CanCmdCaptureStop() override { return Read().canCaptureStop; }
    std::wstring GetCaptureFile() override { return Read().captureFile; }
    double VideoDuration() override { return Read().duration; }
    bool CanCmdDialog(int n) override {
        // One copy serves both tests, so the two names come from the same moment. A name in either
        // list is enough.
        const Answers answers = Read();
        return n >= 0 && n < 16 && !(answers.videoDialogs[n].empty() && answers.audioDialogs[n].empty());
    }
    void CmdDialog(int n) override { Write("dialog " + std::to_string(n)); }
    std::wstring GetDialogNameVideoW(int n) override {
        return n >= 0 && n < 16 ? Read().videoDialogs[n] : L"";
    }
    std::wstring GetDialogNameAudioW(int n) override {
        return n >= 0 && n < 16 ? Read().audioDialogs[n] : L"";
    }
    std::wstring GetDevNameVideoW(int n) override { return n >= 0 && n < 100 ? Read().videoDevices[n] : L""; }
    std::wstring GetDevNameAudioW(int n) override { return n >= 0 && n < 100 ? Read().audioDevices[n] : L""; }
    int GetDeviceVideo() override { return Read().videoDevice; }
    int GetDeviceAudio() override { return Read().audioDevice; }
    int GetDeviceVideoCount() override {
        int count = 0;
        // The loop keeps the temporary copy alive because it names a member of it directly. Gaps
        // are skipped: names at 0 and 5 count as 2.
        for (const std::wstring& name : Read().videoDevices)
            count += !name.empty();
        return count;
    }
    bool CanDeviceVideo() override { return Read().canChangeDevice; }
    void CmdDeviceAudio(int n) override {
        // Recorded under one lock and applied under a second, so another thread may see the call
        // before the new device number.
        Write("audio " + std::to_string(n));
        Change([n](Answers& answers) { answers.audioDevice = n; });
    }
    // Finding the prefix at position 0 means "starts with": "MXDevice 2" gives 1, "MXDevice"
    // without the space gives 0, as does an index out of range.
    int IsDeviceMX(int n) override { return GetDevNameVideoW(n).rfind(L"MXDevice ", 0) == 0 ? 1 : 0; }
    int GetRotate() override { return Read().rotation; }
    void SetRotate(int code) override {
        Write("rotate " + std::to_string(code));
        Change([code](Answers& answers) { answers.rotation = code; });
    }
    void SaveCamDefaults() override { Write("save defaults"); }
    std::wstring GetCamDefaults() override { return Read().camDefaults; }
    void EnableFlags(int flags, const std::wstring& name) override {
        Write("enable flags " + std::to_string(flags) + " " + mx::WideToUtf8(name));
    }
    void RestoreFlags(const std::wstring& text, const std::wstring& name) override {
        Write("restore flags " + mx::WideToUtf8(name) + "\n" + mx::WideToUtf8(text));
    }

private:
    Answers Read() {
        std::lock_guard lock(mutex_);
        return answers_;
    }
    void Write(std::string call) {
        std::lock_guard lock(mutex_);
        calls_.push_back(std::move(call));
    }

    std::mutex mutex_;
    Answers answers_;
    std::vector<std::string> calls_;
};
