// The engine's URL callback against an HTTP server the test starts on 127.0.0.1.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "MxEngine/front/CMxEngine21.h"
#include "MxEngineEx/include/CMxEngineEx21.h"
#include "platform/base/Text.h"
#include "platform/net/tests/LocalHttpServer.h"

namespace {

using mx::test::LocalHttpServer;
using ::testing::HasSubstr;

class ReadUrl : public ::testing::Test {
protected:
    int Read(const std::string& path, std::vector<char>& buffer, std::wstring* error = nullptr) {
        wchar_t text[1024];
        // The buffer is filled with # and no terminator, so an empty error text proves that the
        // call wrote one on success.
        std::wmemset(text, L'#', 1024);
        const int result = engine->ReadURL(mx::Utf8ToWide(server.Url(path)).c_str(), text, buffer.data(),
                                           static_cast<int>(buffer.size()));
        if (error != nullptr)
            *error = text;
        return result;
    }

    // Members are initialised in the order of their declaration. The facade has to stand before
    // engine, whose initialiser calls it.
    CMxEngineExNS::CMxEngineEx21 facade{0, 0};
    CMxEngine21* engine = facade.GetEngine();
    LocalHttpServer server;
};

TEST_F(ReadUrl, ABodyOfManyNetworkReadsArrivesWhole) {
    // The body is 2 MiB of the repeated alphabet. 26 does not divide a power of two, so a block of
    // such a size that was lost or read twice would shift the letters and be noticed.
    std::string body(2 << 20, '\0');
    for (std::size_t i = 0; i < body.size(); ++i)
        body[i] = static_cast<char>('a' + i % 26);
    server.Serve("/big.txt", {200, body, ""});
    // One byte more than the body is needed because the last one is kept for the terminating zero.
    std::vector<char> buffer(body.size() + 1, '#');
    std::wstring error;
    EXPECT_EQ(Read("/big.txt", buffer, &error), 1);
    EXPECT_EQ(error, L"");
    EXPECT_EQ(std::string(buffer.data(), body.size()), body);
    EXPECT_EQ(buffer.back(), '\0');
}

TEST_F(ReadUrl, TheBodyIsCutAtSizeMinusOneBytesWithTheRestZero) {
    server.Serve("/text", {200, "caf\xC3\xA9 au lait", ""}); // "é" is two bytes: 3 and 4
    const struct {
        int size;
        std::string kept;
    } cases[] = {{1, ""}, {4, "caf"}, {5, "caf\xC3"}, {6, "caf\xC3\xA9"}, {64, "caf\xC3\xA9 au lait"}};
    // The cut goes by bytes, not characters: size 5 keeps four bytes and splits the two-byte
    // letter after its first. Size 1 leaves room for the zero alone. A body that was cut still
    // counts as success.
    for (const auto& c : cases) {
        std::vector<char> buffer(static_cast<std::size_t>(c.size), '#');
        EXPECT_EQ(Read("/text", buffer), 1) << c.size;
        EXPECT_EQ(std::string(buffer.data(), c.kept.size()), c.kept) << c.size;
        // The whole tail is checked, not just the first byte after the text, so a single
        // terminator would not be enough.
        for (std::size_t i = c.kept.size(); i < buffer.size(); ++i)
            EXPECT_EQ(buffer[i], '\0') << c.size << " at " << i;
    }
}

TEST_F(ReadUrl, FailuresGiveTheReasonZeroesAndResultZero) {
    const std::string refused = "http://127.0.0.1:" + std::to_string(LocalHttpServer::RefusedPort()) + "/";
    // The reasons are fragments, so the rest of the message may vary; "onnect" fits either case of
    // its first letter.
    const struct {
        std::wstring url;
        const char* reason;
    } cases[] = {
        {mx::Utf8ToWide(refused), "onnect"},
        {mx::Utf8ToWide(server.Url("/missing")), "404"},
        {L"http://", "URL"},
    };
    for (const auto& c : cases) {
        std::vector<char> buffer(32, '#');
        wchar_t error[1024];
        EXPECT_EQ(engine->ReadURL(c.url.c_str(), error, buffer.data(), 32), 0);
        EXPECT_THAT(mx::WideToUtf8(error), HasSubstr(c.reason));
        // All 32 bytes have to be zero, so the page sent along with a 404 does not reach the
        // caller as a body.
        EXPECT_EQ(std::string(buffer.data(), 32), std::string(32, '\0'));
        // Without an error buffer the result says the same.
        EXPECT_EQ(engine->ReadURL(c.url.c_str(), nullptr, buffer.data(), 32), 0);
    }
    // A null address with no buffers at all returns 0 instead of being dereferenced.
    EXPECT_EQ(engine->ReadURL(nullptr, nullptr, nullptr, 0), 0);
}

} // namespace
