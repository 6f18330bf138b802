// The network status link of one core: the core reports itself, as a terminal of the network link library
// (loaded on first use), to one controlling installation. It sends a few engine variables (the state level,
// the critical threshold, resets, the result mode) and any variable the controller asks for, the face image
// in the critical state, and the engine's result images (always, or only in the critical state); it writes
// the variables the controller sends into its engine.
//
// The threads that deliver variable events never touch the network: results go into a queue of at most 11
// images, images into 10 slots, variables into a map where a newer value replaces an unsent one; three
// threads of the link's own (started on first use) encode and send. The link is neither authenticated nor
// encrypted: the controller is known by its address and instance number alone.
#pragma once

#include <array>
#include <atomic>
#include <cstdint>
#include <list>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "MxEngine/include/MxEngineVars.h"
#include "MxEngine/include/MxFaceInfo.h"
#include "platform/base/Sync.h"
#include "platform/base/Thread.h"
#include "platform/base/WinTypes.h"
#include "platform/image/Image.h"

class CMxExApp;

class CMXNetStatus {
public:
    static constexpr int kSlots = 10;
    static constexpr int kMaxQueuedImages = 10;
    static constexpr int kFirstHostPort = 15221;

    CMXNetStatus(CMxExApp* hub, int coreIndex);
    ~CMXNetStatus();
    CMXNetStatus(const CMXNetStatus&) = delete;
    CMXNetStatus& operator=(const CMXNetStatus&) = delete;

    // The core's settings group "NetStatus".
    void LoadSettings();
    void SaveSettings();

    // (Re)opens the link to the host (index 0; a negative index means 0) while the link is enabled; closes it
    // when it is not. Nothing after DisconnectAll.
    void ConnectLink(int index);
    // Closes the link.
    void DisconnectLink();
    // The final stop: saves the settings, closes the link and waits (a bounded time) for the link's threads.
    void DisconnectAll();
    // A hub started again may link again.
    void Reopen();
    // While suspended nothing is sent or taken, and the waiting images are dropped; answers on.
    bool Suspend(bool on);

    // The host address of the link (index 0; empty for any other).
    std::wstring HostText(int index);
    void SetHostText(int index, std::wstring host);
    // A write of MX_NETSTATUS_HOST_ENABLED to MX_INFO_EXT_VER (10149 to 10156); the hub's handler then hears
    // of it.
    void PutInfo(int number, int value, int index);
    // Engine variables 0 to 487 as the engine holds them; 10148 to 10156 as i1; anything else zero.
    tagMX_VAR GetRemoteVar(int id, int index);
    // Every event the hub hears once its main window exists, on the delivering thread.
    void OnNewVar(int id, int index);
    // The engine's face record of a face pass: its rectangle goes with the next frame's result images, and
    // in the critical state the face picture itself is sent.
    void OnFaceRecord(const tagMX_FACE_INFO_DATA* face);

    std::atomic<bool> enabled{false}; // "bEnabled"
    std::atomic<bool> suspended{false};
    std::atomic<int> localPortTcp; // "localTCP"
    std::atomic<int> directVideo{1};
    std::atomic<int> compression{1}; // "bCompressed": 1 JPEG, 2 PNG, other BMP
    // The instance number every link announces: the core's number + 1 until the start rule or the host
    // writes another, which is kept for the links made later.
    std::atomic<int> extensionVersion;
    const int core;

private:
    struct Slot {
        std::atomic<int> state{0}; // 0 free, 1 being filled, 2 ready
        std::mutex lock;
        std::shared_ptr<mx::Image> image;
        mx::RECT rect{0, 0, 0, 0};
        float value = 0;
        int compression = 1;
    };
    struct QueuedImage {
        int width;
        int height;
        int compression;
        std::vector<std::uint32_t> pixels;
        mx::RECT rect;
        float value;
    };
    // One of the link's threads: started on first use, ended by the stop flags.
    struct Worker {
        mx::Thread thread;
        std::atomic<bool> running{false};
        mx::Event ended{true, true};
    };

    static void OnVarCallback(void* user, void* module, const char* peer, const int* ids,
                              const tagMX_VAR* values, int count);
    static void OnRqstCallback(void* user, void* module, const char* peer, const char* record, int value);

    void AddRemoteVar(void* module, int id, int trigger);
    void QueueVar(int id, int index);
    void SendResults();
    void QueueImage(const std::uint32_t* pixels, int width, int height, const mx::RECT& rect, float value);
    // bits 8 (rows of width bytes) or 32; copied row by row into the slot's picture.
    void StoreImage(const void* pixels, int width, int height, int bits, int compression,
                    const mx::RECT& rect, float value);
    void ImageQueueThread();
    void ImageSendThread();
    void VarSendThread();
    // Starts the worker's thread unless it runs.
    void StartWorker(Worker& worker, void (CMXNetStatus::*body)());
    bool Stopped() const;
    // A pause of the link's threads, cut short by the stop.
    void Pause(std::uint32_t ms);
    void EmptySlots();
    void CloseModule();

    CMxExApp* const app;

    std::mutex settingsLock_;
    std::wstring host_ = L"127.0.0.1";
    int hostPortTcp_ = kFirstHostPort;
    int hostPortUdp_ = kFirstHostPort + 1;
    int hostEnabled_ = 1;

    std::atomic<void*> module_{nullptr};
    std::atomic<bool> stopped_{false};
    // Set by the stop: the threads' pauses end at once.
    mx::Event stopEvent_{true, false};

    std::mutex faceLock_;
    mx::RECT faceRect_{0, 0, 0, 0};
    float faceValue_ = 0;
    int faceFrame_ = -1;

    std::mutex slotLock_; // a send pass, a suspension
    std::array<Slot, kSlots> slots_;

    std::mutex pendingLock_;
    std::unique_ptr<std::map<int, std::map<int, tagMX_VAR>>> pending_;

    std::mutex queueLock_;
    std::list<QueuedImage> queue_;
    mx::Event queueEvent_{true, false};

    std::mutex requestedLock_;
    std::map<int, int> requested_; // variable id -> the id whose events re-send it

    std::mutex startLock_;
    Worker queueWorker_;
    Worker imageWorker_;
    Worker varWorker_;
};
