/*
 * Moves whole files between disk and memory and waits for locked ones. Both public writers share
 * one helper and differ only in line ends, while reading decodes the bytes to wide text. The wait
 * polls against the deadline its budget took at construction, so waits on one budget draw on the
 * same time.
 */
#include "workbook/FileAccess.h"

#include <fstream>
#include <sys/stat.h>

#include "platform/base/Clock.h"
#include "platform/base/FileLock.h"
#include "platform/base/Path.h"
#include "workbook/WorkbookText.h"

namespace xl {

namespace {

bool WriteFile(std::wstring_view path, std::string_view bytes, bool crLf) {
    std::ofstream file(mx::ToFsPath(path), std::ios::binary | std::ios::trunc);
    if (!file) {
        return false;
    }
    if (!crLf) {
        file.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
    } else {
        std::size_t start = 0;
        // Writes the piece before each line feed, then the pair: "a\nb" goes out as "a", CR LF and
        // "b". A carriage return already in the bytes is kept, so lines should come in with bare
        // line feeds.
        for (std::size_t lf = bytes.find('\n'); lf != std::string_view::npos; lf = bytes.find('\n', start)) {
            file.write(bytes.data() + start, static_cast<std::streamsize>(lf - start));
            file.write("\r\n", 2);
            start = lf + 1;
        }
        file.write(bytes.data() + start, static_cast<std::streamsize>(bytes.size() - start));
    }
    // Closing flushes what is still buffered, so a full disk may show only in the check after it.
    file.close();
    return !file.fail();
}

} // namespace

WaitBudget::WaitBudget() : deadlineMs_(mx::GetTickCount64() + kBudgetMs) {}

bool WaitBudget::Exhausted() const {
    return mx::GetTickCount64() >= deadlineMs_;
}

bool WaitFileUnlocked(std::wstring_view path, const WaitBudget& budget) {
    const std::string fsPath = mx::ToFsPath(path).string();
    struct stat info {};
    if (fsPath.empty() || ::stat(fsPath.c_str(), &info) != 0) {
        return false;
    }
    while (true) {
        switch (mx::ProbeFileLock(path)) {
        case mx::FileLockState::Free:
            return true;
        case mx::FileLockState::Unknown:
            return false;
        case mx::FileLockState::Held:
            break;
        }
        // Checked after the probe, so a free file succeeds even when earlier waits used up the
        // budget.
        if (budget.Exhausted()) {
            return false;
        }
        mx::Sleep(WaitBudget::kProbeIntervalMs);
    }
}

std::wstring ReadTextFile(std::wstring_view path) {
    std::ifstream file(mx::ToFsPath(path), std::ios::binary);
    if (!file) {
        return {};
    }
    std::string bytes((std::istreambuf_iterator<char>(file)), std::istreambuf_iterator<char>());
    if (file.bad()) {
        return {};
    }
    return FromUtf8(bytes);
}

bool WriteTextFile(std::wstring_view path, std::string_view bytes) {
    return WriteFile(path, bytes, false);
}

bool WriteCrLfFile(std::wstring_view path, std::string_view bytes) {
    return WriteFile(path, bytes, true);
}

std::wstring WithoutExtension(std::wstring_view path) {
    const std::size_t dot = path.rfind(L'.');
    const std::size_t separator = path.find_last_of(L"\\/");
    // In "a.b/c" the dot at 1 lies before the separator at 3, so the path stays whole. A path
    // without a separator needs the npos test, as npos is larger than every position.
    if (dot == std::wstring_view::npos || (separator != std::wstring_view::npos && dot < separator)) {
        return std::wstring(path);
    }
    return std::wstring(path.substr(0, dot));
}

} // namespace xl
