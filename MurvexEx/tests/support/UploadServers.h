// The servers the upload tests post and store to: the recording HTTP server and an FTP server (pyftpdlib),
// each a Python process of its own on 127.0.0.1 at a port the system picks, ended with the test.
#pragma once

#include <chrono>
#include <filesystem>
#include <fstream>
#include <optional>
#include <sstream>
#include <string>
#include <thread>

#include <nlohmann/json.hpp>

#include "platform/base/tests/TempFolder.h"
#include "platform/process/Process.h"

namespace murvex::test {

inline std::string ReadAll(const std::filesystem::path& path) {
    std::ifstream file(path, std::ios::binary);
    std::ostringstream text;
    text << file.rdbuf();
    return text.str();
}

class PythonServer {
public:
    ~PythonServer() { Stop(); }

    int Port() const { return port_; }
    void Stop() {
        if (pid_)
            mx::KillProcess(*pid_, 5000);
        pid_.reset();
    }

protected:
    // Starts the script and waits (real time: a process starts) for it to write its port.
    bool Start(const std::vector<std::string>& argv, const std::filesystem::path& portFile) {
        std::filesystem::remove(portFile);
        pid_ = mx::SpawnProcess(argv);
        for (int i = 0; pid_ && i < 1000 && !std::filesystem::exists(portFile); ++i)
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        if (!std::filesystem::exists(portFile))
            return false;
        port_ = std::stoi(ReadAll(portFile));
        return true;
    }

    std::optional<pid_t> pid_;
    int port_ = 0;
};

class RecordingHttpServer : public PythonServer {
public:
    RecordingHttpServer() {
        started_ =
            Start({"/usr/bin/python3", MX_MURVEX_TEST_SUPPORT "/recording_http_server.py", folder_.Path()},
                  folder_ / "port");
    }
    bool Started() const { return started_; }
    std::string Url(const std::string& path) const {
        return "http://127.0.0.1:" + std::to_string(port_) + path;
    }
    void Reply(const std::string& bytes) { std::ofstream(folder_ / "reply", std::ios::binary) << bytes; }
    void Delay(double seconds) { std::ofstream(folder_ / "delay") << seconds; }
    // The recorded request number n (1 for the first), or null when none came.
    nlohmann::json Request(int n) const {
        const std::filesystem::path path = folder_ / ("request-" + std::to_string(n) + ".json");
        if (!std::filesystem::exists(path))
            return nullptr;
        return nlohmann::json::parse(ReadAll(path));
    }

private:
    mx::test::TempFolder folder_;
    bool started_ = false;
};

class LocalFtpServer : public PythonServer {
public:
    explicit LocalFtpServer(std::string user = "mx", std::string password = "secret") {
        std::filesystem::create_directories(folder_ / "root" / "in");
        started_ = Start({"/usr/bin/python3", MX_MURVEX_TEST_SUPPORT "/ftp_server.py",
                          (folder_ / "root").string(), user, password, (folder_ / "stored.log").string()},
                         folder_ / "port");
    }
    bool Started() const { return started_; }
    std::filesystem::path Root() const { return folder_ / "root"; }
    // "STOR <path below the root>" per file received, in order.
    std::string Log() const { return ReadAll(folder_ / "stored.log"); }
    // The log once it reads as expected, or as it stands after some seconds: the server notes a file just
    // after it has told the client that the file arrived.
    std::string LogOnce(const std::string& expected) const {
        for (int i = 0; i < 500 && Log() != expected; ++i)
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        return Log();
    }

private:
    mx::test::TempFolder folder_;
    bool started_ = false;
};

} // namespace murvex::test
