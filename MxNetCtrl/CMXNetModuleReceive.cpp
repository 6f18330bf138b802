// What the module receives: datagrams on a controller's port B, connections on its listening port handed
// through the accept queue to the workers, and the processing of each message from a registered peer.
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>

#include <cerrno>
#include <cmath>
#include <cstring>
#include <new>

#include "MxNetCtrl/CMXNetModule.h"
#include "MxNetCtrl/NetLog.h"
#include "platform/base/Clock.h"
#include "platform/image/Image.h"
#include "platform/net/Address.h"

using namespace mxnet;

namespace {

// Pause before a listener or receiver tries its port again.
constexpr int kRetryMs = 250;
// Pause after an accept that failed for a reason other than a vanished client.
constexpr int kAcceptRetryMs = 2;
// Waits for traffic are cut this often to look at nothing but the stop signal.
constexpr std::uint32_t kIdleWaitMs = 1000;

} // namespace

// ---------------------------------------------------------------------------------------------------------------
// Datagrams

void CMXNetModule::UdpReceiveLoop() {
    // A port of zero or less means no datagrams: the thread ends here, and SendVia on a terminal
    // likewise skips variables when its port B is not positive.
    if (portB_ <= 0)
        return;
    ListedSocket socket(sockets_, OpenUdpSocket());
    if (!socket.Valid()) {
        NetLog("no UDP socket for port %d: %s", portB_, std::strerror(errno));
        return;
    }
    bool logged = false;
    // The same socket is tried again every 250 ms until the port comes free or the module stops.
    // Only the first failure is logged, so a port held for hours gives one line.
    while (!BindToPort(socket.Fd(), portB_)) {
        if (!logged)
            NetLog("UDP port %d cannot be bound (%s); trying again", portB_, std::strerror(errno));
        logged = true;
        if (PauseUnlessStopped(kRetryMs))
            return;
    }
    // One byte more than a datagram may have, so that a larger one shows.
    std::uint8_t buffer[kDatagramBytes + 1];
    while (!stop_.IsSet()) {
        const WaitResult ready = WaitForSocket(socket.Fd(), POLLIN, mx::GetTickCount64(), kIdleWaitMs, stop_);
        // Stopping ends the loop within a wait. A timeout only goes round again, with a fresh
        // start time for the next wait.
        if (ready == WaitResult::Stopped || ready == WaitResult::Failed)
            return;
        if (ready == WaitResult::TimedOut)
            continue;
        sockaddr_in from{};
        socklen_t fromLength = sizeof from;
        // MSG_TRUNC gives the datagram's whole length even when it does not fit.
        const ssize_t size = recvfrom(socket.Fd(), buffer, sizeof buffer, MSG_TRUNC,
                                      reinterpret_cast<sockaddr*>(&from), &fromLength);
        if (size < 0)
            continue;
        // An exception leaving the thread's body would end the process, so a failed allocation or
        // a throwing callback costs only this datagram.
        try {
            OnUdpMessage(from.sin_addr.s_addr, buffer, size);
        } catch (...) {
            NetLog("a datagram was dropped: no memory to process it, or a callback failed");
        }
    }
}

void CMXNetModule::OnUdpMessage(std::uint32_t address, const std::uint8_t* data, ssize_t size) {
    // This must come before anything reads the data: with MSG_TRUNC, size is the length that was
    // sent, so it can be larger than the buffer that data points to.
    if (size > kDatagramBytes) {
        NetLog("datagram of %zd bytes from %s dropped: larger than %d bytes", size,
               mx::Ipv4AddressText(address).c_str(), kDatagramBytes);
        return;
    }
    // From here on at least one byte follows the header, so ParseHeader has its full kHeaderBytes
    // and the record count below cannot be negative.
    if (size <= kHeaderBytes) {
        NetLog("datagram of %zd bytes from %s dropped: no payload after the header", size,
               mx::Ipv4AddressText(address).c_str());
        return;
    }
    const MessageHeader header = ParseHeader(ByteView(data, kHeaderBytes));
    const PeerKey key = SenderKey(address, header.ext);
    const std::string peerText = PeerKeyText(key);
    // L1 stays held until this method returns, callbacks included. That keeps the found map entry
    // valid while its values are stored. The text of the key is made before, since it needs no
    // lock.
    mx::CritSecLock guard(l1_);
    const auto peer = peers_.find(key);
    if (peer == peers_.end()) {
        NetLog("datagram from %s dropped: not a registered peer", peerText.c_str());
        return;
    }
    // Any datagram from a registered peer counts as traffic, even one that is refused below for
    // its kind or length. One from a stranger does not.
    lastReceive_ = mx::GetTickCount64();
    // Requests come by datagram from terminals, variables from terminals and string lists alike.
    if (header.kind != kKindVariables && header.kind != kKindRequest) {
        NetLog("datagram of kind %d from %s dropped: only variables and requests come by datagram",
               header.kind, peerText.c_str());
        return;
    }
    // Zero and negative lengths are refused first, so the division into records works on a
    // positive multiple of the record size.
    if (header.payloadLength <= 0 || header.payloadLength % kRecordBytes != 0) {
        NetLog("datagram from %s dropped: payload length %d is not a multiple of %d", peerText.c_str(),
               header.payloadLength, kRecordBytes);
        return;
    }
    // Only the records that lie wholly inside the datagram.
    const int records = std::min(header.payloadLength, static_cast<int>(size) - kHeaderBytes) / kRecordBytes;
    if (header.kind == kKindVariables)
        TakeVariables(peer->second, peerText, data + kHeaderBytes, records, false);
    else
        DeliverRequests(peerText, data + kHeaderBytes, records);
}

// ---------------------------------------------------------------------------------------------------------------
// Connections

void CMXNetModule::TcpListenLoop() {
    // Each role listens where the other one connects: SendVia sends a controller's messages to
    // port C and a terminal's TCP messages to port A.
    const int port = controller_ ? portA_ : portC_;
    // A negative port never accepts; a listener whose socket failed tries again.
    if (port < 0)
        return;
    bool logged = false;
    while (!stop_.IsSet()) {
        // Starts as true so that an exception, which has its own log line, is not also reported as
        // a port that cannot be listened on.
        bool listened = true;
        try {
            listened = ListenOn(port);
        } catch (...) {
            NetLog("the listener on TCP port %d ran out of memory; it starts again", port);
        }
        if (!listened && !logged) {
            NetLog("TCP port %d cannot be listened on (%s); trying again", port, std::strerror(errno));
            logged = true;
        }
        // Reached after every return of ListenOn, not just after a failed one. A listener that
        // broke while running is therefore opened anew after 250 ms, and a stopping module leaves
        // here at once.
        if (PauseUnlessStopped(kRetryMs))
            return;
    }
}

// False stands only for a failed setup. Once listening, the method returns true both for a stop
// and for a failed wait, and the caller tells the two apart by the stop signal.
bool CMXNetModule::ListenOn(int port) {
    ListedSocket listener(sockets_, OpenTcpSocket());
    if (!listener.Valid() || !BindToPort(listener.Fd(), port) || listen(listener.Fd(), SOMAXCONN) != 0)
        return false;
    while (!stop_.IsSet()) {
        const WaitResult ready =
            WaitForSocket(listener.Fd(), POLLIN, mx::GetTickCount64(), kIdleWaitMs, stop_);
        if (ready == WaitResult::Stopped || ready == WaitResult::Failed)
            return true;
        if (ready == WaitResult::TimedOut)
            continue;
        sockaddr_in from{};
        socklen_t fromLength = sizeof from;
        const int accepted = accept4(listener.Fd(), reinterpret_cast<sockaddr*>(&from), &fromLength,
                                     SOCK_NONBLOCK | SOCK_CLOEXEC);
        if (accepted < 0) {
            // The listed codes mean that there was no connection to take after all, so the next
            // wait can start at once. After other errors, such as running out of descriptors, the
            // connection stays pending and the wait would return immediately, so the short pause
            // keeps the loop from spinning.
            if (errno != EAGAIN && errno != EWOULDBLOCK && errno != EINTR && errno != ECONNABORTED &&
                PauseUnlessStopped(kAcceptRetryMs))
                return true;
            continue;
        }
        // The time of acceptance travels with the socket, because ReceiveMessage counts the peer's
        // idle time from it and not from the moment a worker is free.
        tagTCP_ACCEPT connection{std::make_unique<ListedSocket>(sockets_, accepted), from.sin_addr.s_addr,
                                 mx::GetTickCount64()};
        if (stop_.IsSet())
            return true;
        {
            // The lock covers only the size check and the push. It is released before ReceiveTcp
            // below, which takes L1 and can run for seconds. The connection is moved from only
            // when there is room, so it is still whole when the queue is full.
            std::lock_guard guard(q_);
            if (acceptQueue_.size() < kMaxQueuedConnections) {
                acceptQueue_.push_back(std::move(connection));
                queued_.notify_one();
                continue;
            }
        }
        // Four wait already: this one is received here, and nothing else is accepted meanwhile.
        ReceiveTcp(std::move(connection));
    }
    return true;
}

void CMXNetModule::WorkerThread() {
    for (;;) {
        tagTCP_ACCEPT connection;
        {
            std::unique_lock lock(q_);
            // The condition is checked under Q, so a connection queued just before the wait is not
            // missed. A stop is noticed only when queued_ is notified as well, since setting the
            // signal alone does not wake this wait.
            queued_.wait(lock, [&] { return stop_.IsSet() || !acceptQueue_.empty(); });
            // Stopping goes before the queue: connections still waiting then are not received.
            if (stop_.IsSet())
                return;
            connection = std::move(acceptQueue_.front());
            acceptQueue_.pop_front();
        }
        ReceiveTcp(std::move(connection));
    }
}

// Takes the connection by value, so its socket goes when the call ends, however the message fared.
// Runs on the workers and on the accepting thread, so receiving_ can reach six. The count is
// lowered after the catch, so a message that threw lowers it too.
void CMXNetModule::ReceiveTcp(tagTCP_ACCEPT connection) {
    ++receiving_;
    try {
        ReceiveMessage(connection);
    } catch (...) {
        NetLog("message from %s dropped: no memory to process it, or a callback failed",
               mx::Ipv4AddressText(connection.address).c_str());
    }
    --receiving_;
}

void CMXNetModule::ReceiveMessage(const tagTCP_ACCEPT& connection) {
    const std::string sender = mx::Ipv4AddressText(connection.address);
    // Nothing is read from a host that is no registered peer.
    if (!AddressRegistered(connection.address)) {
        NetLog("connection from %s closed: not a registered peer", sender.c_str());
        return;
    }
    const int fd = connection.socket->Fd();
    // Time spent in the accept queue uses up part of the idle limit: after 3000 ms there, 2000 of
    // the 5000 ms are left to wait for the first bytes.
    std::uint64_t lastActivity = connection.acceptedMs;
    const auto received = [this] { lastReceive_ = mx::GetTickCount64(); };
    Bytes headerBytes;
    if (!ReceiveExactly(fd, headerBytes, kHeaderBytes, lastActivity, kReceiveIdleMs, stop_, received)) {
        if (!stop_.IsSet())
            NetLog("connection from %s closed before a whole header arrived", sender.c_str());
        return;
    }
    const MessageHeader header = ParseHeader(headerBytes);
    const PeerKey key = SenderKey(connection.address, header.ext);
    const std::string peerText = PeerKeyText(key);
    const char* refusal = nullptr;
    // The range is checked before the length is cast to an unsigned size below, where a negative
    // one would turn into a huge number. Variables and requests must also fill whole records: 240
    // bytes are three records, 200 are refused.
    if (header.payloadLength < 1 || header.payloadLength > kMaxTcpPayload)
        refusal = "payload length outside 1 .. 10485759";
    else if (header.kind != kKindVariables && header.kind != kKindPicture && header.kind != kKindRequest)
        refusal = "unknown kind";
    else if (header.kind != kKindPicture && header.payloadLength % kRecordBytes != 0)
        refusal = "payload length not a multiple of 80";
    else if (header.kind == kKindPicture && header.nameLength > kMaxNameBytes)
        refusal = "picture name longer than 40 bytes";
    else if (!KeyRegistered(key))
        refusal = "not a registered peer";
    if (refusal != nullptr) {
        NetLog("message of kind %d and %d bytes from %s dropped: %s", header.kind, header.payloadLength,
               peerText.c_str(), refusal);
        return;
    }
    // The payload grows with the bytes that come, not with the length the header claims.
    Bytes payload;
    if (!ReceiveExactly(fd, payload, static_cast<std::size_t>(header.payloadLength), lastActivity,
                        kReceiveIdleMs, stop_, received)) {
        if (!stop_.IsSet())
            NetLog("message of %d bytes from %s dropped: the connection ended before its payload did",
                   header.payloadLength, peerText.c_str());
        return;
    }
    OnTcpMessage(connection.address, header, std::move(payload));
}

void CMXNetModule::OnTcpMessage(std::uint32_t address, const MessageHeader& header, Bytes payload) {
    // The peer is looked up again by key, since no lock was held while the payload came in and no
    // reference into the map could be kept.
    const PeerKey key = SenderKey(address, header.ext);
    const std::string peerText = PeerKeyText(key);
    // A picture for the image callback is decoded before L1 is taken: a large one would hold up every other
    // message, query and send of the module meanwhile. A callback set while it arrived has the next picture.
    mx::Image image;
    bool decoded = false;
    // Decoding must also come before the payload is moved into TakePicture. A picture that does
    // not decode is still stored and still goes to the pack callback; only the image callback is
    // left out.
    if (header.kind == kKindPicture && HasImageCallback()) {
        std::string error;
        decoded = image.Decode(payload, error);
        if (!decoded)
            NetLog("picture of %zu bytes from %s not decoded: %s", payload.size(), peerText.c_str(),
                   error.c_str());
    }
    mx::CritSecLock guard(l1_);
    // The peer may have been removed while its message arrived.
    const auto peer = peers_.find(key);
    if (peer == peers_.end() || stop_.IsSet())
        return;
    const int records = header.payloadLength / kRecordBytes;
    switch (header.kind) {
    case kKindVariables:
        TakeVariables(peer->second, peerText, payload.data(), records, true);
        break;
    case kKindRequest:
        DeliverRequests(peerText, payload.data(), records);
        break;
    case kKindPicture:
        TakePicture(peer->second, peerText, header, std::move(payload), decoded ? &image : nullptr);
        break;
    }
}

// ---------------------------------------------------------------------------------------------------------------
// Processing, under L1

void CMXNetModule::TakeVariables(PeerRecord& peer, const std::string& peerText, const std::uint8_t* records,
                                 int count, bool viaTcp) {
    const std::uint64_t now = mx::GetTickCount64();
    int ids[kMaxRecordsTaken];
    tagMX_VAR values[kMaxRecordsTaken];
    int taken = 0;
    // The limit counts records taken, not records seen, so unknown tags and values that are not
    // finite use up no room in the arrays. Records after the last free place are ignored.
    for (int i = 0; i < count && taken < kMaxRecordsTaken; ++i) {
        const std::uint8_t* record = records + static_cast<std::size_t>(i) * kRecordBytes;
        const std::string_view tag = StripTagPrefix(VarRecordTag(record));
        std::optional<int> id;
        {
            // L2 is held for one look-up at a time, inside L1 as the lock order asks, and is free
            // again when the callback runs.
            mx::CritSecLock tags(l2_);
            id = LookUpTag(tag);
        }
        if (!id)
            continue;
        const tagMX_VAR value = VarRecordValue(record);
        if (!std::isfinite(value.f1) || !std::isfinite(value.f2)) {
            NetLog("record %d (%.*s) from %s skipped: its value is not a finite number", i,
                   static_cast<int>(tag.size()), tag.data(), peerText.c_str());
            continue;
        }
        // Stored before the callback, so a callback that asks for the value gets the new one. If a
        // tag comes twice in a message, the later value stays stored, while the callback is given
        // both in order.
        peer.values[*id] = StoredValue{value, now};
        moduleRecord_.values[*id] = StoredValue{value, now};
        ids[taken] = *id;
        values[taken] = value;
        ++taken;
    }
    // Over TCP even an empty delivery is made: the link test arrives that way.
    if (onVar_.function != nullptr && (viaTcp || taken > 0) && !stop_.IsSet())
        onVar_.function(onVar_.user, this, peerText.c_str(), ids, values, taken);
}

// Requests are not stored: each valid record makes its own callback. The function and the stop
// signal are read anew for each record, because a callback may change either.
void CMXNetModule::DeliverRequests(const std::string& peerText, const std::uint8_t* records, int count) {
    for (int i = 0; i < count; ++i) {
        const std::uint8_t* record = records + static_cast<std::size_t>(i) * kRecordBytes;
        // This check lets the record's own bytes be passed on as a C string: without an end, the
        // callback would read past the tag. The pointer is good only during the callback.
        if (!RequestRecordTag(record)) {
            NetLog("request %d from %s skipped: its tag has no end within 72 bytes", i, peerText.c_str());
            continue;
        }
        if (onRqst_.function != nullptr && !stop_.IsSet())
            onRqst_.function(onRqst_.user, this, peerText.c_str(), reinterpret_cast<const char*>(record),
                             RequestRecordValue(record));
    }
}

void CMXNetModule::TakePicture(PeerRecord& peer, const std::string& peerText, const MessageHeader& header,
                               Bytes payload, const mx::Image* image) {
    const std::uint64_t now = mx::GetTickCount64();
    // The peer and the module record share one buffer instead of holding copies. The local pointer
    // keeps it alive through the callback even if that callback removes the peer, and peer is not
    // touched again after the first callback.
    const Picture picture = std::make_shared<Bytes>(std::move(payload));
    moduleRecord_.picture = picture;
    moduleRecord_.pictureTime = now;
    peer.picture = picture;
    peer.pictureTime = now;
    if (onImagePack_.function != nullptr && !stop_.IsSet())
        onImagePack_.function(onImagePack_.user, this, peerText.c_str(), picture->data(),
                              static_cast<int>(picture->size()), header.name.data(), header.nameLength);
    // Tested again after the pack callback, which may have cleared this callback or stopped the
    // module. The pixels belong to the caller's image and last only until OnTcpMessage returns.
    if (onImage_.function == nullptr || image == nullptr || stop_.IsSet())
        return;
    onImage_.function(onImage_.user, this, peerText.c_str(), image->Bits(), image->Width(), image->Height(),
                      image->BitsPerPixel());
}
