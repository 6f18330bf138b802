// MD5 against the test suite of RFC 1321, in the framework's text form and as the engine's raw digest.
#include "platform/base/MxMD5.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "MxEngine/front/CMxEngine21.h"
#include "MxEngineEx/include/CMxEngineEx21.h"

namespace {

// The RFC's digests, in the text form: upper case, groups of four digits.
const struct {
    const char* message;
    const char* text;
} kSuite[] = {
    {"", "D41D-8CD9-8F00-B204-E980-0998-ECF8-427E"},
    {"a", "0CC1-75B9-C0F1-B6A8-31C3-99E2-6977-2661"},
    {"abc", "9001-5098-3CD2-4FB0-D696-3F7D-28E1-7F72"},
    {"message digest", "F96B-697D-7CB7-938D-525A-2F31-AAF1-61D0"},
    {"abcdefghijklmnopqrstuvwxyz", "C3FC-D3D7-6192-E400-7DFB-496C-CA67-E13B"},
    {"ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789",
     "D174-AB98-D277-D9F5-A561-1C2C-9F41-9D9F"},
    {"12345678901234567890123456789012345678901234567890123456789012345678901234567890",
     "57ED-F4A2-2BE3-C955-AC49-DA2E-2107-B67A"},
};

std::string TextOf(const std::string& message) {
    MD5_CTX context;
    MD5Init(&context);
    MD5Update(&context, message.data(), static_cast<unsigned>(message.size()));
    // The text form is 32 digits and 7 dashes, 39 characters, so 40 bytes hold it with its
    // terminator. A smaller buffer would get the cut form.
    char text[40];
    MD5Final(&context, text, sizeof text);
    return text;
}

TEST(Md5, TheRfcSuiteInTheTextForm) {
    for (const auto& c : kSuite)
        EXPECT_EQ(TextOf(c.message), c.text) << c.message;
}

TEST(Md5, AMessageGivenInPiecesHasTheDigestOfTheWhole) {
    const std::string message = kSuite[6].message;
    // MD5 works on blocks of 64 bytes, and the message has 80. A split at 63 leaves one byte to
    // complete the first block, 64 fills it exactly, 65 carries one byte into the next. 55 and 56
    // lie on both sides of the length at which the padding needs a further block.
    for (std::size_t split : {1u, 55u, 56u, 63u, 64u, 65u}) {
        MD5_CTX context;
        MD5Init(&context);
        MD5Update(&context, message.data(), static_cast<unsigned>(split));
        MD5Update(&context, message.data() + split, static_cast<unsigned>(message.size() - split));
        char text[40];
        MD5Final(&context, text, sizeof text);
        EXPECT_STREQ(text, kSuite[6].text) << split;
    }
}

TEST(Md5, ASmallTextBufferGetsTheCutForm) {
    MD5_CTX context;
    MD5Init(&context);
    MD5Update(&context, "abc", 3);
    char text[10];
    std::memset(text, '#', sizeof text);
    // The size passed is 5 although the array has 10 bytes: four characters and the terminator
    // fit, which cuts the text before its first dash. The '#' at index 5 must survive, as it lies
    // just past the size given.
    MD5Final(&context, text, 5);
    EXPECT_STREQ(text, "9001");
    EXPECT_EQ(text[5], '#');
}

// The engine's digest callback writes the 16 digest bytes and nothing after them.
TEST(Md5, TheEnginesCallbackWritesOnlyTheDigestBytes) {
    CMxEngineExNS::CMxEngineEx21 facade(0, 0);
    CMxEngine21* engine = facade.GetEngine();
    // The buffer is twice the digest's size and filled with 0xAA, so a terminator or a text form
    // written after the 16 bytes would show in the upper half.
    unsigned char digest[32];
    std::memset(digest, 0xAA, sizeof digest);
    EXPECT_EQ(engine->md5("abc", digest), 16);
    const unsigned char expected[16] = {0x90, 0x01, 0x50, 0x98, 0x3c, 0xd2, 0x4f, 0xb0,
                                        0xd6, 0x96, 0x3f, 0x7d, 0x28, 0xe1, 0x7f, 0x72};
    EXPECT_EQ(std::memcmp(digest, expected, 16), 0);
    for (int i = 16; i < 32; ++i)
        EXPECT_EQ(digest[i], 0xAA) << i;
    // A null message or a null target gives the length 0 instead of 16, and neither pointer is
    // followed.
    EXPECT_EQ(engine->md5(nullptr, digest), 0);
    EXPECT_EQ(engine->md5("abc", nullptr), 0);
}

} // namespace
