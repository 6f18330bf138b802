// The bytes of the network link: the 64-byte message header, the 80-byte variable and request records, the
// string list, the receipt limits, and the peer keys that name a sender by its IPv4 address and ext number.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "MxEngine/include/MxEngineVars.h"

namespace mxnet {

using Bytes = std::vector<std::uint8_t>;
using ByteView = std::span<const std::uint8_t>;

constexpr int kHeaderBytes = 64;
constexpr int kRecordBytes = 80;
// Bytes of a variable record that hold its tag; the 16 value bytes follow.
constexpr int kTagBytes = 64;
// Bytes of a request record that hold its tag; the request value is written over bytes 72-75.
constexpr int kRequestTagBytes = 72;
constexpr int kMaxNameBytes = 40;
// A TCP message whose payload length lies outside 1 .. kMaxTcpPayload is refused before its payload is read.
constexpr int kMaxTcpPayload = 0x9FFFFF;
// Datagrams are received into this many bytes; a larger one is discarded whole.
constexpr int kDatagramBytes = 1500;
// Records with registered tags taken from one message; later ones are ignored.
constexpr int kMaxRecordsTaken = 100;

enum MessageKind : int { kKindVariables = 1, kKindPicture = 3, kKindRequest = 4 };

// A received header. The send time is not read.
struct MessageHeader {
    int kind = 0;
    int ext = 0;
    std::int32_t payloadLength = 0;
    int nameLength = 0;
    std::array<char, kMaxNameBytes> name{};
};

// The header for a message of kind and payloadLength from a sender with ext number ext, stamped with the
// current local time of the system's clock. A name (kind 3 only) of 1 to 40 bytes goes into the name field;
// a longer or empty one is sent as no name.
std::array<std::uint8_t, kHeaderBytes> BuildHeader(int kind, int ext, std::int32_t payloadLength,
                                                   ByteView name = {});
// Header and payload in one buffer.
Bytes BuildMessage(int kind, int ext, ByteView payload, ByteView name = {});
MessageHeader ParseHeader(ByteView header);

// A variable record: tag (cut at 64 bytes, zero-padded) and the 16 bytes of the value.
void AppendVarRecord(Bytes& payload, std::string_view tag, const tagMX_VAR& value);
// The tag of a received variable record: its text up to the first 0 byte, at most 64 bytes.
std::string_view VarRecordTag(const std::uint8_t* record);
tagMX_VAR VarRecordValue(const std::uint8_t* record);

// A request record: the tag copied into the 80 bytes (cut, zero-padded), then the value over bytes 72-75.
std::array<std::uint8_t, kRecordBytes> BuildRequestRecord(std::string_view tag, std::int32_t value);
// The tag of a received request record, or nothing when bytes 0-71 hold no terminated text (such a record
// cannot be handed on as a text without reading past it).
std::optional<std::string_view> RequestRecordTag(const std::uint8_t* record);
std::int32_t RequestRecordValue(const std::uint8_t* record);

// For each pair the decimal id, a 0 byte, the text and a 0 byte; then one more 0 byte. A null text counts as
// empty.
Bytes BuildStringList(const int* ids, const char* const* texts, int count);

// The name a tag is registered and looked up under: a leading "mx_var_" and then a leading "MX_VAR_" removed.
std::string_view StripTagPrefix(std::string_view tag);

// Peer keys: the IPv4 address in network byte order in the low 32 bits, the ext number in the high 32.
using PeerKey = std::uint64_t;

PeerKey SenderKey(std::uint32_t addressNetworkOrder, int ext);
inline std::uint32_t KeyAddress(PeerKey key) {
    return static_cast<std::uint32_t>(key);
}
// "a.b.c.d/N" with the high part N, also when it is 0: a dotted address alone would name ext number 1, so the
// text a sender is named by always finds that sender again.
std::string PeerKeyText(PeerKey key);
// The key of a peer text, used alike to register a peer and to find it: a dotted IPv4 address, optionally
// followed by "/" and a decimal ext number; without "/" the ext number is 1. Nothing for a null text, an
// address that is not in dotted form or a suffix that is not a 32-bit decimal number.
std::optional<PeerKey> ParseAddress(const char* text);
// The address part of a peer text (the ext number is not looked at), for filtering sends by address.
std::optional<std::uint32_t> ParseFilterAddress(const char* text);

} // namespace mxnet
