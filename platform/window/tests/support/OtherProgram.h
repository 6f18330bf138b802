// The program of another maker that the tests of other programs' windows start (tests/support/
// ForeignTestProgram.cpp, its path in MX_FOREIGN_WINDOW_PROGRAM): its lines read, its input written, ended.
#pragma once

#include <chrono>
#include <string>
#include <vector>

#include "platform/process/Process.h"

namespace mx::test {

// The test program, started with arguments; Ready waits for its first line.
class OtherProgram {
public:
    explicit OtherProgram(std::vector<std::string> arguments) {
        arguments.insert(arguments.begin(), MX_FOREIGN_WINDOW_PROGRAM);
        started_ = child_.Start(arguments, "");
    }
    // Waits (a guard of 10 s) for the line the program prints next.
    std::string NextLine() {
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
        while (std::chrono::steady_clock::now() < deadline) {
            const std::size_t end = pending_.find('\n');
            if (end != std::string::npos) {
                const std::string line = pending_.substr(0, end);
                pending_.erase(0, end + 1);
                return line;
            }
            char buffer[64];
            const long got = child_.Read(mx::PipedStream::Output, buffer, sizeof buffer, 100);
            if (got < 0)
                break;
            pending_.append(buffer, static_cast<std::size_t>(got));
        }
        return {};
    }
    void Say(const std::string& line) {
        const std::string text = line + "\n";
        child_.Write(text.data(), text.size());
    }
    // Ends the program (its input closes with it).
    void End() { child_.Stop(1000); }
    bool Started() const { return started_; }

private:
    mx::PipedProcess child_;
    bool started_ = false;
    std::string pending_;
};

} // namespace mx::test
