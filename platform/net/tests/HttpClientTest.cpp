// HTTP fetches against servers the test starts on 127.0.0.1: whole bodies over many reads, bodies cut at the
// buffer's end, server errors, refused connections, bad addresses and an untrusted certificate.
#include "platform/net/HttpClient.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <random>
#include <thread>
#include <vector>

#include "platform/base/tests/TempFolder.h"
#include "platform/net/tests/LocalHttpServer.h"
#include "platform/process/Process.h"

namespace mx {
namespace {

using test::LocalHttpServer;
using test::TempFolder;
using ::testing::HasSubstr;

std::string RandomBytes(std::size_t size) {
    std::mt19937 random(7);
    std::string bytes(size, '\0');
    for (char& b : bytes)
        b = static_cast<char>(random());
    return bytes;
}

TEST(HttpClientTest, ABodyOfManyReadsArrivesWhole) {
    LocalHttpServer server;
    const std::string body = RandomBytes(3 << 20);
    server.Serve("/big.bin", {200, body, ""});
    std::vector<char> buffer(body.size() + 10, 'x');
    const HttpResponse response = HttpGet(server.Url("/big.bin"), buffer.data(), buffer.size());
    EXPECT_EQ(response.error, "");
    EXPECT_EQ(response.status, 200);
    EXPECT_EQ(response.received, body.size());
    EXPECT_FALSE(response.truncated);
    EXPECT_EQ(std::string(buffer.data(), body.size()), body);
    EXPECT_EQ(buffer[body.size()], 'x');
}

TEST(HttpClientTest, AFullBufferEndsTheTransferWithWhatFits) {
    LocalHttpServer server;
    const std::string body = RandomBytes(100000);
    server.Serve("/body", {200, body, ""});
    server.Serve("/empty", {200, "", ""});
    struct Case {
        const char* path;
        std::size_t capacity;
        std::size_t received;
        bool truncated;
    };
    const Case cases[] = {
        {"/body", 99999, 99999, true}, {"/body", 100000, 100000, false}, {"/body", 1, 1, true},
        {"/body", 0, 0, true},         {"/empty", 0, 0, false},          {"/empty", 16, 0, false},
    };
    for (const Case& c : cases) {
        std::vector<char> buffer(c.capacity + 1, 'x');
        const HttpResponse response = HttpGet(server.Url(c.path), buffer.data(), c.capacity);
        EXPECT_EQ(response.error, "") << c.path << " " << c.capacity;
        EXPECT_EQ(response.received, c.received) << c.path << " " << c.capacity;
        EXPECT_EQ(response.truncated, c.truncated) << c.path << " " << c.capacity;
        EXPECT_EQ(std::string(buffer.data(), c.received), body.substr(0, c.received));
        EXPECT_EQ(buffer[c.capacity], 'x');
    }
}

TEST(HttpClientTest, RedirectsAreFollowed) {
    LocalHttpServer server;
    server.Serve("/old", {302, "", "Location: /new\r\n"});
    server.Serve("/new", {200, "moved here", ""});
    char buffer[64] = {};
    const HttpResponse response = HttpGet(server.Url("/old"), buffer, sizeof buffer);
    EXPECT_EQ(response.error, "");
    EXPECT_EQ(std::string(buffer, response.received), "moved here");
}

TEST(HttpClientTest, FailuresComeBackAsReadableReasons) {
    LocalHttpServer server;
    server.Serve("/broken", {500, "server trouble", ""});
    struct Case {
        std::string url;
        const char* reason;
    };
    const Case cases[] = {
        {server.Url("/missing"), "404"},
        {server.Url("/broken"), "500"},
        {"http://127.0.0.1:" + std::to_string(LocalHttpServer::RefusedPort()) + "/", "onnect"},
        {"http://", "URL"},
        {"no address at all", "URL"},
        {"file:///etc/passwd", "rotocol"},
        {"gopher://127.0.0.1/", "rotocol"},
    };
    for (const Case& c : cases) {
        char buffer[64] = {};
        const HttpResponse response = HttpGet(c.url, buffer, sizeof buffer);
        EXPECT_THAT(response.error, HasSubstr(c.reason)) << c.url;
        EXPECT_EQ(response.received, 0u) << c.url;
    }
}

// The server's certificate is checked: a server with a certificate of its own making is refused.
TEST(HttpClientTest, AnUntrustedCertificateIsRefused) {
    TempFolder folder;
    const std::string key = (folder / "key.pem").string();
    const std::string certificate = (folder / "cert.pem").string();
    const std::optional<pid_t> made =
        SpawnProcess({"openssl", "req", "-x509", "-newkey", "ec", "-pkeyopt", "ec_paramgen_curve:prime256v1",
                      "-nodes", "-keyout", key, "-out", certificate, "-subj", "/CN=127.0.0.1", "-days", "1"});
    ASSERT_TRUE(made.has_value());
    ASSERT_EQ(WaitProcess(*made), 0);
    const int port = LocalHttpServer::RefusedPort();
    const std::optional<pid_t> server =
        SpawnProcess({"openssl", "s_server", "-accept", "127.0.0.1:" + std::to_string(port), "-cert",
                      certificate, "-key", key, "-www", "-quiet"});
    ASSERT_TRUE(server.has_value());
    // Until the server listens (it is another program: the test has no clock of its own to give it).
    bool listening = false;
    for (int attempt = 0; attempt < 400 && !listening; ++attempt) {
        const int fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_port = htons(static_cast<std::uint16_t>(port));
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        listening = connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0;
        close(fd);
        if (!listening)
            std::this_thread::sleep_for(std::chrono::milliseconds(25));
    }
    ASSERT_TRUE(listening);
    char buffer[64] = {};
    const HttpResponse response =
        HttpGet("https://127.0.0.1:" + std::to_string(port) + "/", buffer, sizeof buffer);
    EXPECT_THAT(response.error, HasSubstr("certificate"));
    EXPECT_EQ(response.received, 0u);
    kill(*server, SIGTERM);
    WaitProcess(*server);
}

} // namespace
} // namespace mx
