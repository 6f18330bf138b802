// python3's HTTP server over a folder, on 127.0.0.1 with a port the system chooses, for tests that fetch
// pages and files of their own.
#pragma once

#include <signal.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>

#include "platform/process/Process.h"

class HttpTestServer {
public:
    explicit HttpTestServer(const std::filesystem::path& folder) : portFile_(folder / "http.port") {
        const char* script = "import http.server,os,sys\n"
                             "os.chdir(sys.argv[1])\n"
                             "server=http.server.ThreadingHTTPServer(('127.0.0.1',0),"
                             "http.server.SimpleHTTPRequestHandler)\n"
                             "open(sys.argv[2]+'.part','w').write(str(server.server_address[1]))\n"
                             "os.rename(sys.argv[2]+'.part',sys.argv[2])\n"
                             "server.serve_forever()\n";
        // A port file of an earlier run would name a port that nobody serves any longer.
        std::filesystem::remove(portFile_);
        const auto child = mx::SpawnProcess({"python3", "-c", script, folder.string(), portFile_.string()});
        if (!child)
            return;
        child_ = *child;
        for (int i = 0; i < 500 && port_ == 0; ++i) {
            std::ifstream in(portFile_);
            if (!(in >> port_))
                std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
    }
    ~HttpTestServer() {
        if (child_ > 0) {
            kill(child_, SIGTERM);
            mx::WaitProcess(child_);
        }
    }
    HttpTestServer(const HttpTestServer&) = delete;
    HttpTestServer& operator=(const HttpTestServer&) = delete;

    bool Running() const { return port_ != 0; }
    std::string Address(const std::string& name) const {
        return "http://127.0.0.1:" + std::to_string(port_) + "/" + name;
    }

private:
    std::filesystem::path portFile_;
    pid_t child_ = -1;
    int port_ = 0;
};
