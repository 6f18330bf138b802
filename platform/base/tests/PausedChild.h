// A child process that runs one step, tells the test whether it succeeded, then waits to be killed: for tests
// of what becomes of what a process holds when it dies.
#pragma once

#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <functional>

namespace mx::test {

class PausedChild {
public:
    explicit PausedChild(const std::function<bool()>& step) {
        int ready[2];
        if (pipe(ready) != 0)
            return;
        child_ = fork();
        if (child_ == 0) {
            close(ready[0]);
            const char result = step() ? 'y' : 'n';
            if (write(ready[1], &result, 1) != 1)
                _exit(1);
            while (true)
                pause();
        }
        close(ready[1]);
        char result = 0;
        succeeded_ = child_ > 0 && read(ready[0], &result, 1) == 1 && result == 'y';
        close(ready[0]);
    }
    ~PausedChild() { Kill(); }
    PausedChild(const PausedChild&) = delete;
    PausedChild& operator=(const PausedChild&) = delete;

    bool Succeeded() const { return succeeded_; }
    // Kills the child and reaps it; true when it died of the signal.
    bool Kill() {
        if (child_ <= 0)
            return false;
        kill(child_, SIGKILL);
        int status = 0;
        const bool reaped = waitpid(child_, &status, 0) == child_;
        child_ = -1;
        return reaped && WIFSIGNALED(status);
    }

private:
    pid_t child_ = -1;
    bool succeeded_ = false;
};

} // namespace mx::test
