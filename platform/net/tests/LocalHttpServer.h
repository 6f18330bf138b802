// A small HTTP server on 127.0.0.1 for tests: it answers each GET with the response registered for its path
// (404 otherwise), one request per connection.
#pragma once

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <map>
#include <mutex>
#include <string>
#include <thread>

namespace mx::test {

class LocalHttpServer {
public:
    struct Response {
        int status = 200;
        std::string body;
        std::string headers; // extra header lines, each ending in "\r\n"
    };

    LocalHttpServer() {
        listener_ = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        socklen_t length = sizeof address;
        if (bind(listener_, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0 &&
            listen(listener_, 16) == 0 &&
            getsockname(listener_, reinterpret_cast<sockaddr*>(&address), &length) == 0)
            port_ = ntohs(address.sin_port);
        if (pipe(wake_) == 0)
            thread_ = std::thread([this] { Run(); });
    }
    ~LocalHttpServer() {
        const char stop = 0;
        if (thread_.joinable()) {
            if (write(wake_[1], &stop, 1) == 1)
                thread_.join();
            else
                thread_.detach();
        }
        close(wake_[0]);
        close(wake_[1]);
        close(listener_);
    }
    LocalHttpServer(const LocalHttpServer&) = delete;
    LocalHttpServer& operator=(const LocalHttpServer&) = delete;

    int Port() const { return port_; }
    std::string Url(const std::string& path) const {
        return "http://127.0.0.1:" + std::to_string(port_) + path;
    }
    void Serve(const std::string& path, Response response) {
        std::lock_guard lock(mutex_);
        routes_[path] = std::move(response);
    }
    int Requests() const { return requests_; }

    // A port on 127.0.0.1 where nothing listens: connections to it are refused.
    static int RefusedPort() {
        const int fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        socklen_t length = sizeof address;
        bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address);
        getsockname(fd, reinterpret_cast<sockaddr*>(&address), &length);
        close(fd);
        return ntohs(address.sin_port);
    }

private:
    void Run() {
        pollfd fds[2] = {{listener_, POLLIN, 0}, {wake_[0], POLLIN, 0}};
        while (poll(fds, 2, -1) > 0 && (fds[1].revents & POLLIN) == 0) {
            const int connection = accept4(listener_, nullptr, nullptr, SOCK_CLOEXEC);
            if (connection >= 0) {
                Answer(connection);
                close(connection);
            }
        }
    }

    void Answer(int connection) {
        std::string request;
        char buffer[4096];
        while (request.find("\r\n\r\n") == std::string::npos) {
            const ssize_t n = read(connection, buffer, sizeof buffer);
            if (n <= 0)
                return;
            request.append(buffer, static_cast<std::size_t>(n));
        }
        ++requests_;
        const std::size_t start = request.find(' ') + 1;
        const std::string path = request.substr(start, request.find(' ', start) - start);
        Response response{404, "not found", ""};
        {
            std::lock_guard lock(mutex_);
            auto found = routes_.find(path);
            if (found != routes_.end())
                response = found->second;
        }
        const std::string head = "HTTP/1.1 " + std::to_string(response.status) +
                                 " Status\r\nContent-Length: " + std::to_string(response.body.size()) +
                                 "\r\nConnection: close\r\n" + response.headers + "\r\n";
        WriteAll(connection, head);
        WriteAll(connection, response.body);
    }

    static void WriteAll(int connection, const std::string& data) {
        std::size_t sent = 0;
        while (sent < data.size()) {
            const ssize_t n = send(connection, data.data() + sent, data.size() - sent, MSG_NOSIGNAL);
            if (n <= 0)
                return;
            sent += static_cast<std::size_t>(n);
        }
    }

    int listener_ = -1;
    int port_ = 0;
    int wake_[2] = {-1, -1};
    std::thread thread_;
    std::mutex mutex_;
    std::map<std::string, Response> routes_;
    std::atomic<int> requests_{0};
};

} // namespace mx::test
