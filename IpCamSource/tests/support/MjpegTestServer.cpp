// The test motion-JPEG camera over plain sockets.
#include "IpCamSource/tests/support/MjpegTestServer.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>

#include "platform/base/Text.h"
#include "platform/image/Image.h"

namespace {

// Plays a camera that sends motion JPEG over HTTP on the loopback address. The constructor encodes
// six flat pictures, opens the listener and starts an accepting thread, which gives each
// connection a thread of its own running Serve. Serve reads the request, checks the login and then
// sends parts in a loop shaped by the behaviour. The threads share the encoded parts, which stay
// unchanged once the acceptor runs, and the stop flag, which the destructor sets before it joins
// them.
bool SendAll(int fd, const void* data, std::size_t size) {
    const auto* bytes = static_cast<const std::uint8_t*>(data);
    while (size > 0) {
        // send may take only some of the bytes, hence the loop. MSG_NOSIGNAL turns a departed
        // client into an error return, where SIGPIPE would end the test process.
        const ssize_t sent = send(fd, bytes, size, MSG_NOSIGNAL);
        if (sent <= 0)
            return false;
        bytes += sent;
        size -= static_cast<std::size_t>(sent);
    }
    return true;
}

bool SendText(int fd, const std::string& text) {
    return SendAll(fd, text.data(), text.size());
}

std::string ReadRequest(int fd) {
    std::string request;
    char chunk[1024];
    // Reads up to the blank line that ends the headers. A silence of 5 seconds, a closed
    // connection or 64 KiB without that line also ends the loop, and the caller gets whatever has
    // come.
    while (request.find("\r\n\r\n") == std::string::npos && request.size() < 65536) {
        pollfd wait{fd, POLLIN, 0};
        if (poll(&wait, 1, 5000) <= 0)
            break;
        const ssize_t got = recv(fd, chunk, sizeof(chunk), 0);
        if (got <= 0)
            break;
        request.append(chunk, static_cast<std::size_t>(got));
    }
    return request;
}

} // namespace

MjpegTestServer::MjpegTestServer(Behaviour behaviour, std::string user, std::string password)
    : behaviour_(behaviour) {
    if (!user.empty()) {
        const std::string credentials = user + ":" + password;
        authorization_ = "Basic " + mx::Base64Encode(credentials.data(), credentials.size());
    }
    for (int n = 0; n < 6; ++n) {
        mx::Image picture;
        picture.Create(160, 120, 24);
        for (int y = 0; y < 120; ++y)
            for (int x = 0; x < 160; ++x) {
                std::uint8_t* p = picture.Row(y) + 3 * x;
                // Blue runs through 20, 60, 100, 140, 180 and 220, so a test can tell from a
                // decoded pixel which part it came from, give or take JPEG loss.
                p[0] = static_cast<std::uint8_t>(BlueOf(n));
                p[1] = 100;
                p[2] = 60;
            }
        std::vector<std::uint8_t> jpeg;
        std::string error;
        picture.Encode(L"part.jpg", jpeg, error);
        parts_.push_back(std::move(jpeg));
    }
    listener_ = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    address.sin_port = 0;
    bind(listener_, reinterpret_cast<sockaddr*>(&address), sizeof(address));
    listen(listener_, 16);
    socklen_t length = sizeof(address);
    // Port 0 let the system choose, so the real port has to be read back for Url.
    getsockname(listener_, reinterpret_cast<sockaddr*>(&address), &length);
    port_ = ntohs(address.sin_port);
    // Started last, because its threads use the parts and the listener set up above.
    acceptor_ = std::thread([this] {
        while (!stop_.load()) {
            pollfd wait{listener_, POLLIN, 0};
            // The 50 ms limit brings the loop back to the stop flag even when nobody connects.
            if (poll(&wait, 1, 50) <= 0)
                continue;
            const int client = accept4(listener_, nullptr, nullptr, SOCK_CLOEXEC);
            if (client < 0)
                continue;
            connections_.fetch_add(1);
            std::lock_guard lock(clientsLock_);
            clients_.emplace_back([this, client] {
                Serve(client);
                close(client);
            });
        }
    });
}

MjpegTestServer::~MjpegTestServer() {
    stop_.store(true);
    // With the acceptor gone no thread can be added to clients_, so the joins below reach them
    // all.
    acceptor_.join();
    std::lock_guard lock(clientsLock_);
    for (std::thread& client : clients_)
        client.join();
    close(listener_);
}

std::wstring MjpegTestServer::Url(const std::string& scheme, const std::string& userinfo) const {
    return mx::Utf8ToWide(scheme + "://" + (userinfo.empty() ? "" : userinfo + "@") +
                          "127.0.0.1:" + std::to_string(port_) + "/cam");
}

void MjpegTestServer::Serve(int client) {
    const std::string request = ReadRequest(client);
    // The check depends on a user having been given, not on the behaviour. The header must match
    // exactly, including its case and line end.
    if (!authorization_.empty() &&
        request.find("Authorization: " + authorization_ + "\r\n") == std::string::npos) {
        SendText(client, "HTTP/1.0 401 Unauthorized\r\nWWW-Authenticate: Basic realm=\"cam\"\r\n"
                         "Content-Length: 0\r\n\r\n");
        return;
    }
    SendText(client, "HTTP/1.0 200 OK\r\nContent-Type: multipart/x-mixed-replace;boundary=frame\r\n\r\n");
    auto sendPart = [&](int n, std::size_t bytes) {
        const std::vector<std::uint8_t>& jpeg = parts_[static_cast<std::size_t>(n % 6)];
        // The header announces the full length even when fewer bytes follow, and a shortened part
        // gets no closing line break. SIZE_MAX therefore means a whole part.
        return SendText(client, "--frame\r\nContent-Type: image/jpeg\r\nContent-Length: " +
                                    std::to_string(jpeg.size()) + "\r\n\r\n") &&
               SendAll(client, jpeg.data(), std::min(bytes, jpeg.size())) &&
               (bytes < jpeg.size() || SendText(client, "\r\n"));
    };
    for (int n = 0; !stop_.load(); ++n) {
        switch (behaviour_) {
        case Behaviour::Silent:
            std::this_thread::sleep_for(std::chrono::milliseconds(40));
            // Goes on with the for loop, so the connection stays open without a part until the
            // server stops.
            continue;
        case Behaviour::CutMidPart:
            if (n == 3) {
                // Parts 0, 1 and 2 went out whole. Returning here lets the connection's thread
                // close the socket in the middle of this one.
                sendPart(n, parts_[3].size() / 2);
                return;
            }
            break;
        case Behaviour::Malformed:
            // Before parts 1, 4, 7 and so on comes a header without its colon or a length, then
            // noise ending in the first bytes of a JPEG. The good part n still follows.
            if (n % 3 == 1 &&
                !SendText(client, "--frame\r\nContent-Type image/jpeg\r\n\r\n\x12\x34garbage\xFF\xD8\xFF"))
                return;
            break;
        default:
            break;
        }
        if (!sendPart(n, SIZE_MAX))
            return;
        std::this_thread::sleep_for(std::chrono::milliseconds(40));
    }
}
