// The shared formula, parameter, worker and template routines.
#include "MxEngineEx/include/HelperRoutines.h"

#include <cmath>
#include <filesystem>
#include <fstream>
#include <thread>

#include "MxEngineEx/include/FileHelpers.h"
#include "MxEngineEx/include/VariantConversion.h"
#include "platform/base/EventLog.h"
#include "platform/base/Path.h"
#include "platform/base/Text.h"

namespace {

// Small routines used in several places: arithmetic chosen by its sign, a value store behind a
// mutex, worker slots and the copying of report templates. A slot is initialised with a fresh
// shared state, and stopping it raises the stop flag, wakes the worker and waits for its thread
// before the slot is emptied. Templates are copied through LockedFileWriter, and the side file
// follows under the report's name.
constexpr std::size_t kCopyBlockBytes = 16384;
constexpr std::size_t kMinWorkerSlots = 16;

double Add(double a, double b) {
    return a + b;
}
double Subtract(double a, double b) {
    return a - b;
}
double Multiply(double a, double b) {
    return a * b;
}
double Divide(double a, double b) {
    // A zero divisor gives 0, so a formula does not bring infinity or NaN into later results.
    return b == 0 ? 0 : a / b;
}

// Copies in blocks, holding the target's lock until it is whole, so that whoever waits for it to be free
// (the workbook engine) never reads a part of it; a copy that fails is removed. A file is never copied onto
// itself (that would empty it).
bool CopyFileBlocks(std::wstring_view from, std::wstring_view to) {
    const std::filesystem::path source = mx::ToFsPath(from);
    const std::filesystem::path target = mx::ToFsPath(to);
    std::error_code error;
    // When the target does not exist yet, equivalent reports an error and returns false, and the
    // copy goes ahead.
    if (std::filesystem::equivalent(source, target, error))
        return true;
    std::ifstream in(source, std::ios::binary);
    LockedFileWriter out;
    // The source is tested first, so a source that cannot be opened leaves an existing target
    // untouched.
    if (!in || !out.Open(to))
        return false;
    std::vector<char> block(kCopyBlockBytes);
    bool written = true;
    while (in && written) {
        in.read(block.data(), static_cast<std::streamsize>(block.size()));
        // The last block is usually short: read then marks the stream as failed, but gcount still
        // tells how many bytes are to be written.
        const std::streamsize count = in.gcount();
        if (count <= 0)
            break;
        written = out.Write(block.data(), static_cast<std::size_t>(count));
    }
    // Close stands first so that it runs even after a failed write; the target is closed before it
    // is removed.
    const bool whole = out.Close() && written && !in.bad();
    if (!whole) {
        mx::ReportEvent("MxEngineEx", mx::EventType::Error,
                        "cannot copy " + source.string() + " to " + target.string() + ": " + out.Error());
        std::filesystem::remove(target, error);
    }
    return whole;
}

} // namespace

double PowKeepSign(double base, double power) {
    // The powers 0, 1 and -1 leave the value unchanged, so a power of 0 does not give 1.
    if (power == 0 || std::fabs(power) == 1)
        return base;
    if (base > 0)
        return std::pow(base, std::fabs(power));
    // pow has no real result for a negative base and a broken power, so the sign is taken off and
    // put back: -4 with 0.5 gives -2.
    return -std::pow(-base, power);
}

FormulaOperator OperatorOf(std::wstring_view text) {
    if (text == L"+")
        return Add;
    if (text == L"-")
        return Subtract;
    if (text == L"*")
        return Multiply;
    if (text == L"/")
        return Divide;
    return nullptr;
}

mx::Variant InfoValueStore::GetValue(int id) {
    std::lock_guard lock(mutex_);
    return values_[id];
}

float InfoValueStore::GetFloat(int id) {
    // Takes no lock of its own: GetValue holds the mutex while it fetches the value, and the
    // conversion runs after it is released.
    return VariantToFloat(GetValue(id));
}

void InfoValueStore::PutValue(int id, const mx::Variant& value) {
    std::lock_guard lock(mutex_);
    values_[id] = value;
}

namespace {

void InitWorkerSlot(WorkerSlot& slot) {
    // Drops whatever the slot held without stopping or joining it, so a slot with a running worker
    // has to go through StopWorkerSlot first.
    slot = WorkerSlot();
    slot.state = std::make_shared<WorkerState>();
}

void StopWorkerSlot(WorkerSlot& slot) {
    if (slot.state) {
        // Stop is set before start is signalled, so a worker woken from its wait already finds the
        // flag raised.
        slot.state->stop.store(true);
        slot.state->start.Set();
    }
    if (slot.thread && slot.thread->joinable()) {
        // A worker that stops its own slot cannot wait for itself: its thread ends by itself.
        if (slot.thread->get_id() == std::this_thread::get_id())
            slot.thread->detach();
        else
            slot.thread->join();
    }
    slot.thread.reset();
    slot.state.reset();
}

} // namespace

void InitWorkerSlots(std::vector<WorkerSlot>& slots, std::size_t count) {
    // Grows the list but does not shrink it; slots beyond count keep what they hold.
    if (slots.size() < count)
        slots.resize(count);
    for (std::size_t i = 0; i < count; ++i)
        InitWorkerSlot(slots[i]);
}

void StopWorkerSlots(std::vector<WorkerSlot>::iterator first, std::vector<WorkerSlot>::iterator last) {
    // Each slot is stopped and joined before the next is told to stop, so the waiting times add
    // up.
    for (auto slot = first; slot != last; ++slot)
        StopWorkerSlot(*slot);
}

void GrowWorkerSlots(std::vector<WorkerSlot>& slots) {
    const std::size_t had = slots.size();
    if (had >= kMinWorkerSlots)
        return;
    // Slots already there keep their workers; from 5 slots, only 5 to 15 are initialised. Growing
    // may move the slots, so iterators and references from before are no longer valid.
    slots.resize(kMinWorkerSlots);
    for (std::size_t i = had; i < kMinWorkerSlots; ++i)
        InitWorkerSlot(slots[i]);
}

void DestroyWorkerSlots(std::vector<WorkerSlot>& slots) {
    StopWorkerSlots(slots.begin(), slots.end());
    slots.clear();
}

bool CopyReportTemplate(std::wstring_view sideFile, std::wstring_view templateFile,
                        std::wstring_view target) {
    if (GetPathType(sideFile) != 1 || GetPathType(templateFile) != 1)
        return false;
    if (!CopyFileBlocks(templateFile, target))
        return false;
    const std::wstring targetStem = RemoveExtension(target);
    // With equal stems the side file already carries the report's name, so there is nothing to
    // copy. Otherwise "out/r.xlsx" gets "out/r.xml" beside it. If that second copy fails, the
    // report file stays.
    if (mx::LowerCase(targetStem) == mx::LowerCase(RemoveExtension(sideFile)))
        return true;
    if (CopyFileBlocks(sideFile, targetStem + L".xml"))
        return true;
    mx::ReportEvent("MxEngineEx", mx::EventType::Error,
                    "cannot copy " + mx::WideToUtf8(sideFile) + " beside the report " +
                        mx::WideToUtf8(target));
    return false;
}
