#include "MurvexEx/ShellCoreServices.h"

void CMxLogStorage::Start() {
    {
        std::lock_guard guard(lock_);
        started_ = true;
    }
    Write(L"START");
}

void CMxLogStorage::Write(const std::wstring& line, int) {
    // Memory only until the log file exists: the oldest half goes when the lines grow many.
    constexpr std::size_t kKeptLines = 10000;
    std::lock_guard guard(lock_);
    if (lines_.size() >= kKeptLines)
        lines_.erase(lines_.begin(), lines_.begin() + kKeptLines / 2);
    lines_.push_back(line);
}

std::vector<std::wstring> CMxLogStorage::Lines() const {
    std::lock_guard guard(lock_);
    return lines_;
}
