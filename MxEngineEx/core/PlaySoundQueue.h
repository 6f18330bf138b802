// The hub's sound requests and alerts: marker, reset and alert sounds are queued and handed one by one, in
// order, to the host's OnPlaySound on a delivery thread of their own, so that neither the engine nor the user
// interface waits for the host's sound code; spectra of the engine's histograms go to the sonification.
#pragma once

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <list>
#include <memory>
#include <mutex>
#include <string>
#include <thread>

#include "MxEngineEx/views/CMXSoundOut.h"

class CMxExApp;

class PlaySoundQueue {
public:
    struct Request {
        int id;
        float a;
        float b;
        std::wstring text;
        std::uint64_t time;
    };

    explicit PlaySoundQueue(CMxExApp* hub) : app(hub) {}
    // Stops the delivery thread and waits for it, however long the host takes.
    ~PlaySoundQueue();
    PlaySoundQueue(const PlaySoundQueue&) = delete;
    PlaySoundQueue& operator=(const PlaySoundQueue&) = delete;

    // Queues a request; at most 101 wait, later ones are dropped. Nothing while a stop is requested or the
    // hub stops. Any thread.
    void Push(int id, float a, float b, const std::wstring& text, std::uint64_t time);
    // The sound handler of the hub's events.
    void OnNewVar(int id, int index);
    // Ends the delivery thread: waits up to kStopWaitMs for it (the host may be inside OnPlaySound) and
    // reports a thread that is still busy then. Requests still queued are not delivered.
    void Stop();
    bool IsDelivering() const;

    // The sound file text passed with every request.
    std::wstring SoundPath() const;
    void SetSoundPath(std::wstring path);
    // The sonification output, once the first event has made it.
    std::shared_ptr<CMXSoundOut> Output() const;

    // Settings of group "SndAlert" (also framework variables 10068-10076).
    std::atomic<int> bMSnd{0};
    std::atomic<int> bRSnd{0};
    std::atomic<int> bAlertSuspSnd{1};
    std::atomic<float> fAlertASnd{0.0f};
    std::atomic<float> fAlertSSnd{0.0f};
    std::atomic<float> fAlertTSnd{0.0f};
    std::atomic<int> soundMode{0};
    std::atomic<int> soundKill{0};

    static constexpr std::uint32_t kStopWaitMs = 5000;
    static constexpr std::size_t kMaxWaiting = 101;

    CMxExApp* const app;

private:
    void Run();
    void PushNow(int id, float a, float b);
    void PushHistogram(int id);
    bool Stopping() const;

    mutable std::mutex lock_;
    std::condition_variable wake_;
    bool woken_ = false;
    std::list<Request> requests_;
    std::atomic<int> stopRequests_{0};
    std::thread thread_;
    bool delivering_ = false;
    std::wstring soundPath_;
    std::shared_ptr<CMXSoundOut> output_;
};
