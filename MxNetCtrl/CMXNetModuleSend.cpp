// What the module sends: each message is built and its peers picked under the locks, then sent to every
// peer on the route its role takes, with a fresh socket per send and every wait bounded, outside the locks,
// so that one unreachable peer holds up only the call that sends to it.
#include <netinet/in.h>
#include <sys/socket.h>

#include "MxNetCtrl/CMXNetModule.h"
#include "platform/base/Clock.h"

using namespace mxnet;

// Returns copies of the keys, so L1 is free before any connecting starts; a peer removed meanwhile
// is still sent to. A filter that does not parse gives an empty list, just like one that matches
// nobody.
std::vector<PeerKey> CMXNetModule::Targets(const char* filter) const {
    std::vector<PeerKey> targets;
    std::optional<std::uint32_t> address;
    if (filter != nullptr) {
        address = ParseFilterAddress(filter);
        if (!address)
            return targets;
    }
    mx::CritSecLock guard(l1_);
    for (const auto& [key, record] : peers_) {
        // Only the address is compared, so a filter picks all peers at that address, whatever the
        // rest of their keys.
        if (!address || KeyAddress(key) == *address)
            targets.push_back(key);
    }
    return targets;
}

// Peers are served one after another, and a failure does not stop the rest: with three peers and
// the second unreachable the result is 1. No target at all is -1, to differ from 0 failures.
int CMXNetModule::SendToTargets(const std::vector<PeerKey>& targets, Route route, ByteView message) {
    if (targets.empty())
        return -1;
    int failed = 0;
    for (const PeerKey key : targets) {
        if (SendVia(route, key, message) != 0)
            ++failed;
    }
    return failed;
}

int CMXNetModule::SendVia(Route route, PeerKey key, ByteView message) {
    const std::uint32_t address = KeyAddress(key);
    // A controller uses TCP to port C for everything, whatever the route. The route matters only
    // on a terminal, where variables go by datagram and tests and pictures by TCP.
    if (controller_)
        return SendTcp(address, portC_, message);
    if (route == Route::Variables)
        return portB_ > 0 ? SendUdp(address, portB_, message) : 0;
    return SendTcp(address, portA_, message);
}

void CMXNetModule::MarkSent() {
    lastSend_ = mx::GetTickCount64();
}

// One connection carries one message. Callers only tell 0 from the rest: 1 is a message cut short,
// 2 no socket, 3 no connection.
int CMXNetModule::SendTcp(std::uint32_t address, int port, ByteView message) {
    ListedSocket socket(sockets_, OpenTcpSocket());
    if (!socket.Valid())
        return 2;
    if (!ConnectWithin(socket.Fd(), address, port, kConnectTimeoutMs, stop_))
        return 3;
    const std::size_t sent = SendWithin(socket.Fd(), message, kSendIdleMs, stop_, [this] { MarkSent(); });
    return sent == message.size() ? 0 : 1;
}

int CMXNetModule::SendUdp(std::uint32_t address, int port, ByteView message) {
    ListedSocket socket(sockets_, OpenUdpSocket());
    if (!socket.Valid())
        return 2;
    // Without this check the cast below would wrap: port 65546 would become port 10.
    if (port > 65535)
        return 1;
    sockaddr_in target{};
    target.sin_family = AF_INET;
    target.sin_addr.s_addr = address;
    target.sin_port = htons(static_cast<std::uint16_t>(port));
    const ssize_t sent = sendto(socket.Fd(), message.data(), message.size(), MSG_NOSIGNAL,
                                reinterpret_cast<const sockaddr*>(&target), sizeof target);
    if (sent > 0)
        MarkSent();
    return sent == static_cast<ssize_t>(message.size()) ? 0 : 1;
}

int CMXNetModule::SendVars(const char* filter, const int* ids, const tagMX_VAR* values, int count,
                           SendMode mode) {
    Bytes payload;
    if (ids != nullptr && values != nullptr) {
        // L2 is released at the end of this block, before Targets takes L1. Holding it longer
        // would reverse the lock order and could deadlock with a receiving thread.
        mx::CritSecLock tags(l2_);
        for (int i = 0; i < count; ++i) {
            // The id -1 stands for the tag "*" and needs no registration. With 4 registered and 9
            // not, the ids 4, -1, 9 give two records.
            if (ids[i] == -1) {
                AppendVarRecord(payload, "*", values[i]);
                continue;
            }
            const auto tag = idTable_.find(ids[i]);
            if (ids[i] >= 0 && tag != idTable_.end())
                AppendVarRecord(payload, tag->second, values[i]);
        }
    }
    if (payload.empty())
        return 0;
    const Bytes message = BuildMessage(kKindVariables, ext_, payload);
    return SendToTargets(Targets(filter), mode == kModeTest ? Route::Test : Route::Variables, message);
}

int CMXNetModule::SendStrings(const char* filter, const int* ids, const char* const* texts, int count) {
    // Null arrays still make a message, built from an empty list, so the call reaches the peers.
    const Bytes payload = ids != nullptr && texts != nullptr ? BuildStringList(ids, texts, count)
                                                             : BuildStringList(nullptr, nullptr, 0);
    const Bytes message = BuildMessage(kKindVariables, ext_, payload);
    return SendToTargets(Targets(filter), Route::Variables, message);
}

int CMXNetModule::SendRequest(const char* tag, int value) {
    if (tag == nullptr)
        return 0;
    const auto record = BuildRequestRecord(tag, value);
    const Bytes message = BuildMessage(kKindRequest, ext_, record);
    return SendToTargets(Targets(nullptr), Route::Variables, message);
}

int CMXNetModule::SendImage(const void* bytes, int length, const void* name, int nameLength) {
    if (controller_)
        return 0;
    // Picked before the picture is checked, because a refused picture reports the number of peers
    // as failures: 3 with three peers.
    const std::vector<PeerKey> targets = Targets(nullptr);
    // A picture that no receiver would take fails for every peer without a send.
    if (bytes == nullptr || length < 1 || length > kMaxTcpPayload)
        return static_cast<int>(targets.size());
    const ByteView nameBytes =
        name != nullptr && nameLength > 0
            ? ByteView(static_cast<const std::uint8_t*>(name), static_cast<std::size_t>(nameLength))
            : ByteView();
    const Bytes message = BuildMessage(
        kKindPicture, ext_,
        ByteView(static_cast<const std::uint8_t*>(bytes), static_cast<std::size_t>(length)), nameBytes);
    // With no peers SendToTargets gives -1, which becomes 0 here: nothing failed.
    return std::max(SendToTargets(targets, Route::Picture, message), 0);
}

int CMXNetModule::SendTest() {
    Bytes payload;
    AppendVarRecord(payload, "*", tagMX_VAR{});
    const Bytes message = BuildMessage(kKindVariables, ext_, payload);
    int reached = 0;
    for (const PeerKey key : Targets(nullptr)) {
        // Reached means that the whole message was handed to a connection; no answer is read from
        // the peer.
        if (SendVia(Route::Test, key, message) == 0)
            ++reached;
    }
    return reached;
}
