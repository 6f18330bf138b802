// Small routines many framework parts share: the sign-keeping power and the four operators of the test-image
// and live-model formulas, the locked parameter map of the synthetic test source, the worker slots of
// row-parallel rendering, and the copying of a report template beside a session file.
#pragma once

#include <atomic>
#include <map>
#include <memory>
#include <mutex>
#include <string_view>
#include <thread>
#include <vector>

#include "platform/base/Sync.h"
#include "platform/variant/Variant.h"

// base raised to |power| with base's sign kept: base itself for a power of 0, 1 or -1; for a negative base
// -((-base) ^ power).
double PowKeepSign(double base, double power);

// The operator a formula names with "+", "-", "*" or "/" (a division by 0 gives 0); null for any other text.
using FormulaOperator = double (*)(double a, double b);
FormulaOperator OperatorOf(std::wstring_view text);

// Variants by id behind one lock: the synthetic test source's parameters (framework variables 10186 to
// 10211), which the variable access, the test image and its settings reach from several threads.
class InfoValueStore {
public:
    // The stored value; an id not yet stored is first added with an empty value.
    mx::Variant GetValue(int id);
    float GetFloat(int id);
    void PutValue(int id, const mx::Variant& value);

private:
    std::mutex mutex_;
    std::map<int, mx::Variant> values_;
};

// What one worker thread of a row-parallel pass shares with its owner: the rows it is given, the event that
// starts it, the event it sets when its rows are done, and its stop request. The thread holds its own share,
// so slots may move (the slot array grows) while their threads run.
struct WorkerState {
    std::atomic<bool> stop{false};
    mx::Event start{true, false};
    mx::Event done{true, false};
    std::atomic<int> firstRow{0};
    std::atomic<int> endRow{0};
};

// One worker of a pass. Moving a slot hands its state and thread over; a moved-from slot owns nothing.
struct WorkerSlot {
    void* owner = nullptr; // not owned
    std::shared_ptr<WorkerState> state;
    std::shared_ptr<std::thread> thread;
};

// Empty fields and new, unsignalled events for the first count slots (the vector grows to count).
void InitWorkerSlots(std::vector<WorkerSlot>& slots, std::size_t count);
// Each slot's stop flag is set and its start event signalled; its thread is waited for (unless it is the
// calling thread), then its events and its share of the thread are released.
void StopWorkerSlots(std::vector<WorkerSlot>::iterator first, std::vector<WorkerSlot>::iterator last);
// At least 16 slots; the ones added are initialised, the others kept.
void GrowWorkerSlots(std::vector<WorkerSlot>& slots);
// Stops every slot and empties the vector.
void DestroyWorkerSlots(std::vector<WorkerSlot>& slots);

// Copies the report template to target and, when target's name differs from the session file's (without
// extensions, ignoring case), the session file beside it as target's name with ".xml". False when the session
// file or the template is not an existing file, or a copy fails.
bool CopyReportTemplate(std::wstring_view sideFile, std::wstring_view templateFile, std::wstring_view target);
