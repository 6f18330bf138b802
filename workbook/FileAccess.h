// Whole-file reads and writes of the pipeline, the wait for a file that another program is still writing, and
// the path rules of the report files. Paths may use "\" or "/" alike.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace xl {

// The time one export call may spend waiting for locked files, shared by all its waits, so that a file that
// stays locked costs the caller this much once and not once per wait.
class WaitBudget {
public:
    static constexpr std::uint64_t kBudgetMs = 30000;
    static constexpr std::uint32_t kProbeIntervalMs = 10;

    WaitBudget();
    bool Exhausted() const;

private:
    std::uint64_t deadlineMs_;
};

// True when something exists at the path and no other holder has it locked (an advisory lock, the way this
// system's writers mark a file they are still writing), probing every 10 ms while the budget lasts. False at
// once when nothing exists there or the file system cannot tell. The file is never moved or renamed.
bool WaitFileUnlocked(std::wstring_view path, const WaitBudget& budget);

// The whole file as text (UTF-8 or CESU-8; a byte-order mark is kept as U+FEFF); empty when it cannot be
// read.
std::wstring ReadTextFile(std::wstring_view path);
// Creates or empties the file and writes the bytes as they are.
bool WriteTextFile(std::wstring_view path, std::string_view bytes);
// The same, with every line feed written as carriage return and line feed.
bool WriteCrLfFile(std::wstring_view path, std::string_view bytes);

// The path without its extension: the text before the last "." when that "." comes after the last folder
// separator, otherwise the whole path.
std::wstring WithoutExtension(std::wstring_view path);

} // namespace xl
