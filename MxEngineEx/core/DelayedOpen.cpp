// Each delayed open carries its own copy of the texts and its share of the cell it waits for; the
// process-wide count covers it from the start until the opener has been started or the open given up.
#include "MxEngineEx/include/DelayedOpen.h"

#include <memory>
#include <string>
#include <thread>

#include "platform/base/Clock.h"
#include "platform/base/EventLog.h"
#include "platform/base/Text.h"
#include "platform/process/ShellOpen.h"

namespace {

constexpr std::size_t kMaxText = 260;
constexpr std::uint32_t kWaitStepMs = 50;

std::atomic<int> g_pending{0};

struct DelayedOpenRecord {
    DelayedOpenWait waitFor;
    std::uint32_t delayMs;
    std::wstring operation;
    std::wstring file;
};

std::wstring Cut(const wchar_t* text) {
    std::wstring copy = text != nullptr ? text : L"";
    if (copy.size() > kMaxText)
        copy.resize(kMaxText);
    return copy;
}

void RunDelayedOpen(std::unique_ptr<DelayedOpenRecord> record) {
    while (record->waitFor != nullptr && record->waitFor->load() != nullptr) {
        if (record->waitFor.use_count() == 1) {
            mx::ReportEvent("MxEngineEx", mx::EventType::Warning,
                            "the delayed opening of " + mx::WideToUtf8(record->file) +
                                " is given up: what it waited for was let go of before it ended");
            g_pending.fetch_sub(1);
            return;
        }
        mx::Sleep(kWaitStepMs);
    }
    mx::Sleep(record->delayMs);
    mx::ShellOpen(record->operation, record->file);
    g_pending.fetch_sub(1);
}

} // namespace

void ShellExecuteDelayed(DelayedOpenWait waitFor, std::uint32_t delayMs, mx::HWND, const wchar_t* operation,
                         const wchar_t* file) {
    g_pending.fetch_add(1);
    auto record = std::make_unique<DelayedOpenRecord>(
        DelayedOpenRecord{std::move(waitFor), delayMs, Cut(operation), Cut(file)});
    try {
        std::thread(RunDelayedOpen, std::move(record)).detach();
    } catch (...) {
        g_pending.fetch_sub(1); // no thread: nothing will be opened
    }
}

int PendingDelayedOpens() {
    return g_pending.load();
}
