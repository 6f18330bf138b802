// One end of the network link in one role, controller or terminal: the sockets and threads that receive
// messages, the registered peers with the values and pictures each sent last, the tag tables, the callbacks
// and the sends. The mx_netctrl_ functions are its handle-taking face.
//
// Threads: a controller receives datagrams on port B and connections on port A, a terminal connections on
// port C; accepted connections wait in a queue of four for five workers, and one accepted while four wait is
// received on the accepting thread itself. Each running thread keeps the module alive, so a module whose
// callback has not come back when Stop gives up on it is freed by that thread when it does.
//
// Locks: L1 guards the peers, the module record and the callbacks, and is held while a received message is
// processed and its callbacks run (it is recursive, so they may call the module); L2 guards the tag tables
// and is only ever taken after L1 or alone; Q guards the accept queue and is held with neither. A send looks
// up its tags and its peers under the locks and then connects and sends outside them, each wait bounded.
#pragma once

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "MxNetCtrl/MxNetCtrl.h"
#include "MxNetCtrl/NetProtocol.h"
#include "MxNetCtrl/NetSocket.h"
#include "platform/base/Sync.h"
#include "platform/base/Thread.h"
#include "platform/image/Image.h"

class CMXNetModule : public std::enable_shared_from_this<CMXNetModule> {
public:
    // Bounds of the waits on a peer, on the system clock.
    static constexpr std::uint32_t kConnectTimeoutMs = 2000;
    static constexpr std::uint32_t kSendIdleMs = 5000;
    static constexpr std::uint32_t kReceiveIdleMs = 5000;
    // How long Stop waits for the module's threads.
    static constexpr std::uint32_t kStopWaitMs = 1000;
    static constexpr int kWorkers = 5;
    static constexpr std::size_t kWorkerStackBytes = 16777216;
    static constexpr std::size_t kMaxQueuedConnections = 4;

    // How SendVars routes its message: as variables, or as the link test.
    enum SendMode { kModeVariables = 0, kModeTest = 1 };

    // Makes a module and starts its threads; null when a thread cannot be started. The owner calls Stop
    // before letting go: the threads hold the module until then.
    static std::shared_ptr<CMXNetModule> Create(int portA, int portB, int portC, bool controller);
    virtual ~CMXNetModule();
    CMXNetModule(const CMXNetModule&) = delete;
    CMXNetModule& operator=(const CMXNetModule&) = delete;

    // Ends the receives, cuts every open socket and waits up to kStopWaitMs for the threads; a thread that is
    // still inside a callback then is left to finish by itself, and no callback starts after Stop. From one
    // of the module's own threads (a callback), that thread is not waited for.
    void Stop();

    // Registers a peer (ParseAddress); a registered one keeps its picture and forgets its values. 0, or 1
    // for a null or invalid text.
    int AddPeer(const char* text);
    // Removes the peer with that key and everything stored from it; false when there is none.
    bool RemovePeer(const char* text);

    // Sends: the number of failed sends, 0 when all went out. SendVars gives 0 when no record results and
    // -1 when no peer matches the filter (null: every peer); SendStrings -1 when no peer matches; SendRequest
    // -1 when no peer is registered. A controller sends no pictures.
    int SendVars(const char* filter, const int* ids, const tagMX_VAR* values, int count, SendMode mode);
    int SendStrings(const char* filter, const int* ids, const char* const* texts, int count);
    int SendRequest(const char* tag, int value);
    int SendImage(const void* bytes, int length, const void* name, int nameLength);
    // The number of peers the link test reached.
    int SendTest();

    // Registers the pair; false, registering nothing, for a null name.
    bool AddTag(int id, const char* name);
    // -1 for a null or unregistered name.
    int Tag2Id(const char* name) const;
    const char* Id2Tag(int id) const;

    // Reads of what was received: from the peer with the text's key, or with a null text from any peer (the
    // module record). Answers as the mx_netctrl_ functions of the same names.
    int GetVar(const char* peer, int id, tagMX_VAR* value, std::uint32_t* time) const;
    int GetStr(const char* peer, int id, char* buffer, int size, std::uint32_t* time) const;
    mx_netctrl_block* GetImageBits(const char* peer, int* width, int* height, int* bitsPerPixel,
                                   std::uint32_t* time) const;
    mx_netctrl_block* GetImagePack(const char* peer, std::uint32_t* time) const;
    int GetState(const char* peer, double* first, double* second, std::uint32_t* time) const;
    std::uint64_t LastReceiveTime() const { return lastReceive_; }
    std::uint64_t LastSendTime() const { return lastSend_; }

    void SetExtVer(int ext) { ext_ = ext; }
    int GetExtVer() const { return ext_; }
    void SetCallbackOnVar(mx_netctrl_OnVar callback, void* user);
    void SetCallbackOnRqst(mx_netctrl_OnRqst callback, void* user);
    void SetCallbackOnImage(mx_netctrl_OnImage callback, void* user);
    void SetCallbackOnImagePack(mx_netctrl_OnImagePack callback, void* user);
    void SetCallbackOnStr(mx_netctrl_OnStr callback, void* user);

    int PortA() const { return portA_; }
    int PortB() const { return portB_; }
    int PortC() const { return portC_; }
    bool IsController() const { return controller_; }
    // For watching the accept queue from outside: connections waiting, and connections being received.
    int QueuedConnections() const;
    int ReceivingConnections() const { return receiving_; }

private:
    struct StoredValue {
        tagMX_VAR value;
        std::uint64_t time;
    };
    using Picture = std::shared_ptr<const mxnet::Bytes>;
    struct PeerRecord {
        std::map<int, StoredValue> values;
        Picture picture;
        std::uint64_t pictureTime = 0;
    };
    // An accepted connection on its way from the accepting thread to the thread that receives it.
    struct tagTCP_ACCEPT {
        std::unique_ptr<mxnet::ListedSocket> socket;
        std::uint32_t address; // network byte order
        std::uint64_t acceptedMs;
    };
    template <typename Function> struct Callback {
        Function function = nullptr;
        void* user = nullptr;
    };
    enum class Route { Variables, Test, Picture };

    CMXNetModule(int portA, int portB, int portC, bool controller);
    bool StartThreads();
    void RunThread(std::size_t index, const std::function<void()>& body);

    // Receiving.
    void UdpReceiveLoop();
    void TcpListenLoop();
    // Listens on the port until the module stops; false when the port cannot be listened on.
    bool ListenOn(int port);
    void WorkerThread();
    void ReceiveTcp(tagTCP_ACCEPT connection);
    void ReceiveMessage(const tagTCP_ACCEPT& connection);
    void OnUdpMessage(std::uint32_t address, const std::uint8_t* data, ssize_t size);
    void OnTcpMessage(std::uint32_t address, const mxnet::MessageHeader& header, mxnet::Bytes payload);
    void TakeVariables(PeerRecord& peer, const std::string& peerText, const std::uint8_t* records, int count,
                       bool viaTcp);
    void DeliverRequests(const std::string& peerText, const std::uint8_t* records, int count);
    // image: the picture decoded for the image callback, or null when it was not (no callback when it came,
    // or bytes that do not decode).
    void TakePicture(PeerRecord& peer, const std::string& peerText, const mxnet::MessageHeader& header,
                     mxnet::Bytes payload, const mx::Image* image);
    bool HasImageCallback() const;
    bool AddressRegistered(std::uint32_t address) const;
    bool KeyRegistered(mxnet::PeerKey key) const;
    // Waits until the module stops or ms of real time have passed; true when stopping.
    bool PauseUnlessStopped(int ms) const;

    // Sending.
    std::vector<mxnet::PeerKey> Targets(const char* filter) const;
    int SendToTargets(const std::vector<mxnet::PeerKey>& targets, Route route, mxnet::ByteView message);
    // 0 when sent or skipped, else the failure code of SendTcp or SendUdp.
    int SendVia(Route route, mxnet::PeerKey key, mxnet::ByteView message);
    int SendTcp(std::uint32_t address, int port, mxnet::ByteView message);
    int SendUdp(std::uint32_t address, int port, mxnet::ByteView message);
    void MarkSent();

    // The id registered under exactly that name; under L2.
    std::optional<int> LookUpTag(std::string_view name) const;
    // Under L1.
    const PeerRecord* FindRecord(const char* peer) const;
    const StoredValue* FindValue(const char* peer, int id) const;

    const int portA_;
    const int portB_;
    const int portC_;
    const bool controller_;
    std::atomic<int> ext_{0};
    std::atomic<std::uint64_t> lastReceive_;
    std::atomic<std::uint64_t> lastSend_;

    mutable mx::CriticalSection l1_;
    std::map<mxnet::PeerKey, PeerRecord> peers_;
    PeerRecord moduleRecord_;
    Callback<mx_netctrl_OnVar> onVar_;
    Callback<mx_netctrl_OnRqst> onRqst_;
    Callback<mx_netctrl_OnImage> onImage_;
    Callback<mx_netctrl_OnImagePack> onImagePack_;
    Callback<mx_netctrl_OnStr> onStr_;

    mutable mx::CriticalSection l2_;
    std::map<std::string, int, std::less<>> nameTable_;
    std::map<int, std::string> idTable_;

    // Before everything that holds a listed socket, which leaves the list when it goes.
    mxnet::StopSignal stop_;
    mxnet::SocketList sockets_;

    mutable std::mutex q_;
    std::condition_variable queued_;
    std::deque<tagTCP_ACCEPT> acceptQueue_;
    std::atomic<int> receiving_{0};

    std::vector<mx::Thread> threads_;
    // Threads still running, for Stop's bounded wait.
    std::mutex exitLock_;
    std::condition_variable exited_;
    int running_ = 0;
};
