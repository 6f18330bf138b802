/*
 * Turns the link's messages into bytes and back. For a send, BuildMessage puts the header from
 * BuildHeader in front of a payload made by the record or string list builders. On receipt
 * ParseHeader splits the header, and the record readers take tag and values from fixed offsets.
 * Peer texts and received senders both end up as a key from SenderKey, which is how they are
 * matched. The functions keep no state, and the readers check no sizes, so callers must pass whole
 * headers and records.
 */
#include "MxNetCtrl/NetProtocol.h"

#include <algorithm>
#include <charconv>
#include <cstring>
#include <ctime>

#include "platform/base/Clock.h"
#include "platform/base/Text.h"
#include "platform/net/Address.h"

namespace mxnet {
namespace {

// Integers travel little-endian whatever the machine.
void PutInt32(std::uint8_t* at, std::int32_t value) {
    // Shifting the unsigned form makes the byte order independent of the machine and well defined
    // for negative values: 300 is written as 2C 01 00 00.
    const auto bits = static_cast<std::uint32_t>(value);
    for (int i = 0; i < 4; ++i)
        at[i] = static_cast<std::uint8_t>(bits >> (8 * i));
}

std::int32_t GetInt32(const std::uint8_t* at) {
    std::uint32_t bits = 0;
    for (int i = 0; i < 4; ++i)
        bits |= static_cast<std::uint32_t>(at[i]) << (8 * i);
    return static_cast<std::int32_t>(bits);
}

void PutFloat(std::uint8_t* at, float value) {
    // The float's bit pattern is sent, not a converted number: 1.0f is 0x3F800000 and travels as
    // 00 00 80 3F.
    std::uint32_t bits = 0;
    std::memcpy(&bits, &value, sizeof bits);
    PutInt32(at, static_cast<std::int32_t>(bits));
}

float GetFloat(const std::uint8_t* at) {
    const auto bits = static_cast<std::uint32_t>(GetInt32(at));
    float value = 0.0f;
    std::memcpy(&value, &bits, sizeof value);
    return value;
}

// "%Y%m%d%H%M%S" of the clock's local time, without a terminator.
void PutSendTime(std::uint8_t* at) {
    // File times count 100 ns units from 1601, so the distance to 1970 is subtracted before
    // dividing down to seconds.
    constexpr std::int64_t kFileTimeAtUnixEpoch = 116444736000000000LL;
    constexpr std::int64_t kFileTimeUnitsPerSecond = 10000000LL;
    const auto seconds =
        static_cast<std::time_t>((mx::GetLocalFileTime() - kFileTimeAtUnixEpoch) / kFileTimeUnitsPerSecond);
    // The file time is local already, so its broken-down form is read as UTC.
    std::tm local{};
    gmtime_r(&seconds, &local);
    const std::string text = mx::FormatC("%04d%02d%02d%02d%02d%02d", local.tm_year + 1900, local.tm_mon + 1,
                                         local.tm_mday, local.tm_hour, local.tm_min, local.tm_sec);
    // The 14 digits fill header bytes 8 to 21. The limit keeps a longer text from running into the
    // name length at byte 22.
    std::memcpy(at, text.data(), std::min<std::size_t>(text.size(), 14));
}

std::optional<std::int32_t> ParseDecimal(std::string_view text) {
    std::int32_t value = 0;
    const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
    // The whole text must be consumed, so "12x" is refused, as are an empty text, a leading "+" or
    // space, and a number outside 32 bits. A leading "-" is accepted.
    if (text.empty() || error != std::errc() || end != text.data() + text.size())
        return std::nullopt;
    return value;
}

// At most this many characters of a peer text are read.
constexpr std::size_t kMaxPeerText = 1023;

} // namespace

std::array<std::uint8_t, kHeaderBytes> BuildHeader(int kind, int ext, std::int32_t payloadLength,
                                                   ByteView name) {
    // Starts as zeros, so a header without a name carries name length 0, and bytes not filled
    // below go out as 0.
    std::array<std::uint8_t, kHeaderBytes> header{};
    // ext x 256 + kind, computed on the bits so that any ext number keeps its low 24 bits.
    PutInt32(&header[0], static_cast<std::int32_t>((static_cast<std::uint32_t>(ext) << 8) |
                                                   static_cast<std::uint32_t>(kind & 0xFF)));
    PutInt32(&header[4], payloadLength);
    PutSendTime(&header[8]);
    // The name takes at most bytes 23 to 62. One of 41 bytes is not cut but left out, with its
    // length byte at 0.
    if (kind == kKindPicture && !name.empty() && name.size() <= static_cast<std::size_t>(kMaxNameBytes)) {
        header[22] = static_cast<std::uint8_t>(name.size());
        std::memcpy(&header[23], name.data(), std::min<std::size_t>(name.size(), kMaxNameBytes));
    }
    return header;
}

Bytes BuildMessage(int kind, int ext, ByteView payload, ByteView name) {
    // The length field is a signed 32-bit number, so the payload must stay below 2 GiB.
    const auto header = BuildHeader(kind, ext, static_cast<std::int32_t>(payload.size()), name);
    Bytes message(header.size() + payload.size());
    std::memcpy(message.data(), header.data(), header.size());
    if (!payload.empty())
        std::memcpy(message.data() + header.size(), payload.data(), payload.size());
    return message;
}

MessageHeader ParseHeader(ByteView header) {
    MessageHeader parsed;
    // Undoes the packing in BuildHeader: 513 is 0x201, which gives kind 1 and ext 2, and
    // 0xFFFFFF03 gives kind 3 and ext -1.
    const std::int32_t word = GetInt32(&header[0]);
    parsed.kind = word & 0xFF;
    parsed.ext = word >> 8; // arithmetic: the ext number keeps its sign
    // Both lengths are passed on as received, without a range check; applying the limits is up to
    // the caller.
    parsed.payloadLength = GetInt32(&header[4]);
    parsed.nameLength = header[22];
    std::copy_n(reinterpret_cast<const char*>(&header[23]), kMaxNameBytes, parsed.name.begin());
    return parsed;
}

void AppendVarRecord(Bytes& payload, std::string_view tag, const tagMX_VAR& value) {
    const std::size_t at = payload.size();
    payload.resize(at + kRecordBytes, 0);
    // Taken after the resize, which may move the buffer. Records lie back to back, so the second
    // one in an empty payload starts at byte 80.
    std::uint8_t* record = &payload[at];
    std::memcpy(record, tag.data(), std::min<std::size_t>(tag.size(), kTagBytes));
    PutFloat(record + 64, value.f1);
    PutFloat(record + 68, value.f2);
    PutInt32(record + 72, value.i1);
    PutInt32(record + 76, value.i2);
}

std::string_view VarRecordTag(const std::uint8_t* record) {
    const char* text = reinterpret_cast<const char*>(record);
    // A tag of exactly 64 bytes has no terminator in the record, so the search must stop at the
    // end of the field.
    return std::string_view(text, strnlen(text, kTagBytes));
}

tagMX_VAR VarRecordValue(const std::uint8_t* record) {
    return tagMX_VAR{GetFloat(record + 64), GetFloat(record + 68), GetInt32(record + 72),
                     GetInt32(record + 76)};
}

std::array<std::uint8_t, kRecordBytes> BuildRequestRecord(std::string_view tag, std::int32_t value) {
    std::array<std::uint8_t, kRecordBytes> record{};
    std::memcpy(record.data(), tag.data(), std::min<std::size_t>(tag.size(), kRecordBytes));
    // Written after the tag because it must win: a tag longer than 72 bytes reaches into bytes 72
    // to 75 and is overwritten there.
    PutInt32(&record[72], value);
    return record;
}

std::optional<std::string_view> RequestRecordTag(const std::uint8_t* record) {
    const char* text = reinterpret_cast<const char*>(record);
    const std::size_t length = strnlen(text, kRequestTagBytes);
    if (length == static_cast<std::size_t>(kRequestTagBytes))
        return std::nullopt;
    return std::string_view(text, length);
}

std::int32_t RequestRecordValue(const std::uint8_t* record) {
    return GetInt32(record + 72);
}

// For ids 7 and 12 with the texts "ab" and null the bytes are 7 0 a b 0 1 2 0 0 0, digits and
// letters standing for their characters. A count of 0 or less gives a single 0 byte.
Bytes BuildStringList(const int* ids, const char* const* texts, int count) {
    Bytes payload;
    for (int i = 0; i < count; ++i) {
        char digits[16];
        const auto end = std::to_chars(digits, digits + sizeof digits, ids[i]).ptr;
        payload.insert(payload.end(), digits, end);
        payload.push_back(0);
        if (texts[i] != nullptr) {
            const std::string_view text(texts[i]);
            payload.insert(payload.end(), text.begin(), text.end());
        }
        payload.push_back(0);
    }
    payload.push_back(0);
    return payload;
}

// The order matters: "mx_var_MX_VAR_x" becomes "x", but "MX_VAR_mx_var_x" becomes "mx_var_x".
std::string_view StripTagPrefix(std::string_view tag) {
    if (tag.starts_with("mx_var_"))
        tag.remove_prefix(7);
    if (tag.starts_with("MX_VAR_"))
        tag.remove_prefix(7);
    return tag;
}

PeerKey SenderKey(std::uint32_t addressNetworkOrder, int ext) {
    return static_cast<PeerKey>(addressNetworkOrder) | static_cast<PeerKey>(static_cast<std::uint32_t>(ext))
                                                           << 32;
}

// The high half is turned back into a signed number, so ext -1 is written as "/-1", which
// ParseAddress reads back to the same key.
std::string PeerKeyText(PeerKey key) {
    char digits[16];
    const auto end = std::to_chars(digits, digits + sizeof digits,
                                   static_cast<std::int32_t>(static_cast<std::uint32_t>(key >> 32)))
                         .ptr;
    return mx::Ipv4AddressText(KeyAddress(key)) + '/' + std::string(digits, end);
}

std::optional<PeerKey> ParseAddress(const char* text) {
    if (text == nullptr)
        return std::nullopt;
    const std::string_view whole(text, strnlen(text, kMaxPeerText));
    const std::size_t slash = whole.find('/');
    // Without a slash the search gives npos, and substr then takes the whole text.
    const std::optional<std::uint32_t> address = mx::ParseIpv4Address(whole.substr(0, slash));
    if (!address)
        return std::nullopt;
    std::int32_t ext = 1;
    if (slash != std::string_view::npos) {
        const std::optional<std::int32_t> suffix = ParseDecimal(whole.substr(slash + 1));
        if (!suffix)
            return std::nullopt;
        ext = *suffix;
    }
    return SenderKey(*address, ext);
}

std::optional<std::uint32_t> ParseFilterAddress(const char* text) {
    if (text == nullptr)
        return std::nullopt;
    const std::string_view whole(text, strnlen(text, kMaxPeerText));
    return mx::ParseIpv4Address(whole.substr(0, whole.find('/')));
}

} // namespace mxnet
