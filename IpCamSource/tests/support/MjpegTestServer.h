// A motion-JPEG camera of the test's own on 127.0.0.1 (a port the system picks): every connection gets a
// multipart reply of JPEG parts at 25 per second, unless a test asks for one of the ways cameras fail.
#pragma once

#include <atomic>
#include <cstdint>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

class MjpegTestServer {
public:
    enum class Behaviour {
        Stream,     // parts until the client goes
        CutMidPart, // three parts, then half of the fourth, then the connection ends
        Malformed,  // parts with broken headers and noise between good parts
        Silent,     // the reply's headers, then nothing
        NeedsLogin, // 401 unless the request carries the user and password
    };

    explicit MjpegTestServer(Behaviour behaviour, std::string user = "", std::string password = "");
    ~MjpegTestServer();
    MjpegTestServer(const MjpegTestServer&) = delete;
    MjpegTestServer& operator=(const MjpegTestServer&) = delete;

    // scheme://[userinfo@]127.0.0.1:port/cam
    std::wstring Url(const std::string& scheme = "http", const std::string& userinfo = "") const;
    // The blue level of part n: 40 * (n % 6) + 20, each part one flat colour.
    static int BlueOf(int part) { return 40 * (part % 6) + 20; }
    int Connections() const { return connections_.load(); }

private:
    void Serve(int client);

    Behaviour behaviour_;
    std::string authorization_; // the expected Authorization header value
    int listener_ = -1;
    int port_ = 0;
    std::atomic<bool> stop_{false};
    std::atomic<int> connections_{0};
    std::vector<std::vector<std::uint8_t>> parts_;
    std::mutex clientsLock_;
    std::vector<std::thread> clients_;
    std::thread acceptor_;
};
