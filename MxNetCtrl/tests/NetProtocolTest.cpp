// The link's bytes as a peer sees them: headers, variable, request and string-list payloads, tag prefixes and
// the peer keys with their "/N" rules.
#include <gtest/gtest.h>

#include <arpa/inet.h>

#include <cmath>
#include <string>

#include "MxNetCtrl/NetProtocol.h"
#include "MxNetCtrl/tests/support/NetTestSupport.h"
#include "platform/base/tests/ManualClockScope.h"

namespace {

using namespace mxnet;
using nettest::Get32;

// 2024-05-01 10:20:30 local time.
constexpr std::int64_t kFileTime = 133590324300000000LL;

// Copies the characters without a terminator, so the size of the result is the exact name length
// that BuildHeader and BuildMessage get; an empty string gives an empty Bytes.
Bytes Of(const std::string& text) {
    return Bytes(text.begin(), text.end());
}

// The result keeps the network byte order in which inet_pton stores it, so the tests compare it
// with keys and filter addresses without swapping bytes. Pass a full dotted quad, since the return
// value of inet_pton is not looked at.
std::uint32_t Address(const char* dotted) {
    in_addr address{};
    inet_pton(AF_INET, dotted, &address);
    return address.s_addr;
}

TEST(NetProtocol, HeadersCarryKindExtLengthTimeAndThePictureName) {
    // The header carries the current time as 14 digits, so the clock has to be pinned before
    // BuildHeader runs or the text compared at bytes 8 to 21 would differ from run to run.
    mx::test::ManualClockScope clock(1000, kFileTime);
    struct Case {
        const char* label;
        int kind;
        int ext;
        std::int32_t length;
        std::string name;
        std::uint32_t word0;
        int nameLength;
    };
    // The first word is ext shifted left by 8 with the kind in the low byte: ext 3 and kind 4 give
    // 0x304. Ext -2 gives 0xFFFFFE00 plus the kind, and 0x1234567 loses its top digit in the
    // shift, which leaves 0x23456701 for kind 1.
    const Case cases[] = {
        {"variables, ext 0", 1, 0, 160, "", 0x00000001u, 0},
        {"request, ext 3", 4, 3, 80, "", 0x00000304u, 0},
        {"negative ext", 1, -2, 80, "", 0xFFFFFE01u, 0},
        {"ext beyond 24 bits keeps its low bits", 1, 0x1234567, 80, "", 0x23456701u, 0},
        {"picture, 40-byte name", 3, 1, 5, std::string(40, 'n'), 0x00000103u, 40},
        {"picture, 41-byte name goes as none", 3, 1, 5, std::string(41, 'n'), 0x00000103u, 0},
        {"picture without a name", 3, 1, 5, "", 0x00000103u, 0},
        {"a name only goes with a picture", 1, 1, 80, "name", 0x00000101u, 0},
    };
    for (const Case& c : cases) {
        const Bytes name = Of(c.name);
        const auto header = BuildHeader(c.kind, c.ext, c.length, name);
        const Bytes bytes(header.begin(), header.end());
        EXPECT_EQ(Get32(bytes, 0), c.word0) << c.label;
        EXPECT_EQ(Get32(bytes, 4), static_cast<std::uint32_t>(c.length)) << c.label;
        EXPECT_EQ(std::string(bytes.begin() + 8, bytes.begin() + 22), "20240501102030") << c.label;
        EXPECT_EQ(bytes[22], c.nameLength) << c.label;
        // The name field is bytes 23 to 62. Checking all 40 shows that a refused name, such as the
        // 41-byte one, leaves no characters behind its length of 0.
        for (int i = 0; i < 40; ++i)
            EXPECT_EQ(bytes[23 + i], i < c.nameLength ? 'n' : 0) << c.label << " byte " << 23 + i;
        EXPECT_EQ(bytes[63], 0) << c.label;

        // ext is left out of the round trip because it need not survive it: 0x1234567 goes out as
        // 0x234567. The next test covers how it is read.
        const MessageHeader parsed = ParseHeader(bytes);
        EXPECT_EQ(parsed.kind, c.kind) << c.label;
        EXPECT_EQ(parsed.payloadLength, c.length) << c.label;
        EXPECT_EQ(parsed.nameLength, c.nameLength) << c.label;
    }
}

TEST(NetProtocol, ReceiversTakeTheExtNumberWithItsSign) {
    // The kind is the low byte and ext is the upper 24 bits taken as a signed number, so
    // 0xFFFFFE01 reads as -2 and not 0xFFFFFE. 0x7FFFFF is the largest ext that fits.
    const struct {
        std::uint32_t word0;
        int kind;
        int ext;
    } cases[] = {{0x00000001u, 1, 0}, {0x00000304u, 4, 3}, {0xFFFFFE01u, 1, -2}, {0x7FFFFF03u, 3, 0x7FFFFF}};
    for (const auto& c : cases) {
        Bytes header(64, 0);
        nettest::Put32(header, 0, c.word0);
        const MessageHeader parsed = ParseHeader(header);
        EXPECT_EQ(parsed.kind, c.kind) << std::hex << c.word0;
        EXPECT_EQ(parsed.ext, c.ext) << std::hex << c.word0;
    }
}

TEST(NetProtocol, MessagesAreTheHeaderAndThePayload) {
    const Bytes payload = {1, 2, 3};
    const Bytes message = BuildMessage(kKindPicture, 2, payload, Of("face"));
    // 64 header bytes plus 3 of payload. It is an ASSERT because the lines below index into the
    // message.
    ASSERT_EQ(message.size(), 67u);
    EXPECT_EQ(Get32(message, 0), 0x203u);
    // The length counts the payload alone; the 4-byte name lies inside the fixed header and adds
    // nothing.
    EXPECT_EQ(Get32(message, 4), 3u);
    EXPECT_EQ(message[22], 4);
    EXPECT_EQ(Bytes(message.begin() + 64, message.end()), payload);
}

TEST(NetProtocol, VariableRecordsHoldTheTagAndTheValueBytes) {
    // Both floats are exact in binary, so they can be compared by their bits and with plain
    // equality after reading back.
    const tagMX_VAR value{1.5f, -2.25f, 7, -9};
    const struct {
        const char* label;
        std::string tag;
        std::size_t tagBytes; // bytes of the tag in the record
        std::string readBack;
    } cases[] = {
        {"short tag", "STATE_VAR", 9, "STATE_VAR"},
        {"star", "*", 1, "*"},
        {"63 characters, terminated", std::string(63, 'a'), 63, std::string(63, 'a')},
        {"64 characters fill the field", std::string(64, 'b'), 64, std::string(64, 'b')},
        {"longer tags are cut", std::string(70, 'c'), 64, std::string(64, 'c')},
    };
    for (const auto& c : cases) {
        Bytes payload;
        AppendVarRecord(payload, c.tag, value);
        ASSERT_EQ(payload.size(), 80u) << c.label;
        // The rest of the 64-byte field must be zero. The condition also keeps the index inside
        // short tags, and for the 70-character tag it compares only the 64 that are kept.
        for (std::size_t i = 0; i < 64; ++i)
            EXPECT_EQ(payload[i], i < c.tagBytes ? static_cast<std::uint8_t>(c.tag[i]) : 0) << c.label << i;
        EXPECT_EQ(Get32(payload, 64), nettest::FloatBits(1.5f)) << c.label;
        EXPECT_EQ(Get32(payload, 68), nettest::FloatBits(-2.25f)) << c.label;
        EXPECT_EQ(Get32(payload, 72), 7u) << c.label;
        EXPECT_EQ(Get32(payload, 76), static_cast<std::uint32_t>(-9)) << c.label;
        // A tag of 64 characters has no terminator in the record, so the reader has to stop at the
        // field width as well as at a zero.
        EXPECT_EQ(VarRecordTag(payload.data()), c.readBack) << c.label;
        const tagMX_VAR back = VarRecordValue(payload.data());
        EXPECT_EQ(back.f1, 1.5f);
        EXPECT_EQ(back.f2, -2.25f);
        EXPECT_EQ(back.i1, 7);
        EXPECT_EQ(back.i2, -9);
    }
}

TEST(NetProtocol, RequestRecordsHaveTheValueOverBytes72To75) {
    const struct {
        const char* label;
        std::size_t tagLength;
        bool readable; // the tag ends inside bytes 0-71
    } cases[] = {
        {"short", 12, true},          {"71 characters", 71, true},  {"72 characters", 72, false},
        {"75 characters", 75, false}, {"76 characters", 76, false}, {"90 characters", 90, false},
    };
    for (const auto& c : cases) {
        std::string tag;
        // The running alphabet makes neighbouring characters differ, so a tag copied to the wrong
        // offset shows up.
        for (std::size_t i = 0; i < c.tagLength; ++i)
            tag.push_back(static_cast<char>('a' + i % 26));
        const auto record = BuildRequestRecord(tag, 0x01020304);
        const Bytes bytes(record.begin(), record.end());
        for (std::size_t i = 0; i < 80; ++i) {
            // A tag may run past byte 71 up to the end of the record; of the 90 characters only
            // the first 80 are kept.
            std::uint8_t expected = i < c.tagLength ? static_cast<std::uint8_t>(tag[i]) : 0;
            // The value is written over the tag, low byte first: 0x01020304 puts 4, 3, 2, 1 in
            // bytes 72 to 75. With the 90-character tag, bytes 76 to 79 still hold tag characters.
            if (i >= 72 && i < 76)
                expected = static_cast<std::uint8_t>(4 - (i - 72));
            EXPECT_EQ(bytes[i], expected) << c.label << " byte " << i;
        }
        EXPECT_EQ(RequestRecordValue(record.data()), 0x01020304) << c.label;
        // With 71 characters the ending zero is byte 71 and the tag reads back. With 72 it would
        // be byte 72, which the value takes, so the reader gives nullopt although the value itself
        // stays readable.
        const auto read = RequestRecordTag(record.data());
        ASSERT_EQ(read.has_value(), c.readable) << c.label;
        if (read) {
            EXPECT_EQ(*read, tag) << c.label;
        }
    }
}

TEST(NetProtocol, StringListsAreDecimalIdsAndTextsEachEndedByAZero) {
    const int ids[] = {12, -3};
    const char* texts[] = {"ab", nullptr};
    // The null text counts as empty and leaves only its own zero, after the one that ends "-3".
    // The last zero closes the whole list, which is why an empty list is still one byte.
    const Bytes expected = {'1', '2', 0, 'a', 'b', 0, '-', '3', 0, 0, 0};
    EXPECT_EQ(BuildStringList(ids, texts, 2), expected);
    EXPECT_EQ(BuildStringList(nullptr, nullptr, 0), Bytes{0});
}

TEST(NetProtocol, TagPrefixesGoInOrderAndOnlyInTheirExactCase) {
    const struct {
        const char* tag;
        const char* stripped;
    } cases[] = {
        {"mx_var_STATE", "STATE"},
        {"MX_VAR_STATE", "STATE"},
        {"mx_var_MX_VAR_STATE", "STATE"},
        {"MX_VAR_mx_var_STATE", "mx_var_STATE"},
        {"Mx_Var_STATE", "Mx_Var_STATE"},
        {"mx_var_", ""},
        {"STATE", "STATE"},
    };
    // The lower-case prefix is tried first and the upper-case one on what remains. So
    // mx_var_MX_VAR_STATE loses both, while MX_VAR_mx_var_STATE loses only the outer one because
    // the lower-case step has already passed.
    for (const auto& c : cases)
        EXPECT_EQ(StripTagPrefix(c.tag), c.stripped) << c.tag;
}

TEST(NetProtocol, PeerTextsGiveOneKeyForRegisteringAndFinding) {
    const std::uint32_t local = Address("127.0.0.1");
    // A text without a suffix means ext 1, and "/0" gives the same key as the bare address. After
    // the slash only a complete decimal int is taken, with an optional minus: 2147483647 passes
    // and 2147483648 is refused.
    const struct {
        const char* text;
        std::optional<PeerKey> key;
    } cases[] = {
        {"127.0.0.1", SenderKey(local, 1)},
        {"127.0.0.1/1", SenderKey(local, 1)},
        {"127.0.0.1/0", SenderKey(local, 0)},
        {"127.0.0.1/0", PeerKey{local}},
        {"127.0.0.1/7", SenderKey(local, 7)},
        {"127.0.0.1/-3", SenderKey(local, -3)},
        {"10.1.2.3/2147483647", SenderKey(Address("10.1.2.3"), 2147483647)},
        // Refused, never turned into some other address.
        {nullptr, std::nullopt},
        {"", std::nullopt},
        {"localhost", std::nullopt},
        {"300.1.1.1", std::nullopt},
        {"127.1", std::nullopt},
        {"1.2.3.4 ", std::nullopt},
        {"1.2.3.4/", std::nullopt},
        {"1.2.3.4/x", std::nullopt},
        {"1.2.3.4/5x", std::nullopt},
        {"1.2.3.4/+5", std::nullopt},
        {"1.2.3.4/2147483648", std::nullopt},
        {"/5", std::nullopt},
    };
    for (const auto& c : cases)
        EXPECT_EQ(ParseAddress(c.text), c.key) << (c.text != nullptr ? c.text : "(null)");
}

TEST(NetProtocol, SendersAreNamedByTheirAddressAndExtNumber) {
    const std::uint32_t address = Address("192.168.1.20");
    // Ext 0 is written out as "/0", because the address alone would be parsed as ext 1 and find a
    // different peer.
    EXPECT_EQ(PeerKeyText(SenderKey(address, 0)), "192.168.1.20/0");
    EXPECT_EQ(PeerKeyText(SenderKey(address, 5)), "192.168.1.20/5");
    EXPECT_EQ(PeerKeyText(SenderKey(address, -3)), "192.168.1.20/-3");
    // The name of a sender finds the peer registered for it.
    for (const int ext : {0, 1, 5, -3})
        EXPECT_EQ(ParseAddress(PeerKeyText(SenderKey(address, ext)).c_str()), SenderKey(address, ext)) << ext;
}

TEST(NetProtocol, FiltersLookAtTheAddressAlone) {
    // The "/4" is accepted but dropped, so one filter matches an address whatever its ext number.
    // An incomplete address or a null text gives nullopt, not an address of zero.
    EXPECT_EQ(ParseFilterAddress("10.0.0.9/4"), Address("10.0.0.9"));
    EXPECT_EQ(ParseFilterAddress("10.0.0.9"), Address("10.0.0.9"));
    EXPECT_EQ(ParseFilterAddress("10.0.0"), std::nullopt);
    EXPECT_EQ(ParseFilterAddress(nullptr), std::nullopt);
}

} // namespace
