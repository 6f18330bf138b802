// The desktop's opener over SpawnDetached: the target travels as one argument whatever it contains.
#include "platform/process/ShellOpen.h"

#include <mutex>
#include <vector>

#include "platform/base/Path.h"
#include "platform/base/Text.h"
#include "platform/process/Process.h"

namespace mx {

namespace {

// Never destroyed: a thread may open a file while the process exits.
struct Opener {
    std::mutex mutex;
    std::string program = "xdg-open";
};

Opener& TheOpener() {
    static Opener* opener = new Opener;
    return *opener;
}

} // namespace

void SetShellOpenerForTesting(std::string program) {
    Opener& opener = TheOpener();
    std::lock_guard lock(opener.mutex);
    opener.program = program.empty() ? "xdg-open" : std::move(program);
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
    std::string program;
    {
        Opener& opener = TheOpener();
        std::lock_guard lock(opener.mutex);
        program = opener.program;
    }
    return SpawnDetached({program, argument}, error);
}

} // namespace mx
