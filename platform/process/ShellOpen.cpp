// The desktop's opener over SpawnDetached: the target travels as one argument whatever it contains.
#include "platform/process/ShellOpen.h"

#include <mutex>
#include <vector>

#include "platform/base/Path.h"
#include "platform/base/Text.h"
#include "platform/process/Process.h"

namespace mx {

namespace {

std::mutex g_openerMutex;
std::string g_opener = "xdg-open";

} // namespace

void SetShellOpenerForTesting(std::string program) {
    std::lock_guard lock(g_openerMutex);
    g_opener = program.empty() ? "xdg-open" : std::move(program);
}

bool ShellOpen(std::wstring_view operation, std::wstring_view target, std::string* error) {
    if (!operation.empty() && operation != L"open") {
        if (error != nullptr)
            *error = "cannot \"" + WideToUtf8(operation) + "\" a file: only opening is supported";
        return false;
    }
    if (target.empty()) {
        if (error != nullptr)
            *error = "nothing to open";
        return false;
    }
    std::string argument = WideToUtf8(target.find(L"://") != std::wstring_view::npos ? std::wstring(target)
                                                                                     : NormalizePath(target));
    // The opener would take a leading "-" for one of its options.
    if (argument.front() == '-')
        argument = "./" + argument;
    std::string opener;
    {
        std::lock_guard lock(g_openerMutex);
        opener = g_opener;
    }
    return SpawnDetached({opener, argument}, error);
}

} // namespace mx
