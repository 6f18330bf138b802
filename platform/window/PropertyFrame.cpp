/*
 * Runs a modal settings frame over a copy of the caller's pages and writes values back only when
 * the answer is IDOK. ShowPropertyFrame first checks the thread, the backend and that there is a
 * property to show, then lets either the script set by a test or the window backend edit the copy.
 * Accept filters the copy into the caller's pages. The script and the record of frames shown share
 * one static object and its mutex, which is released while a frame or script runs.
 */
#include "platform/window/PropertyFrame.h"

#include <algorithm>
#include <functional>
#include <mutex>
#include <utility>

#include "platform/window/WindowCore.h"
#include "platform/window/WindowTesting.h"

namespace mx {
namespace {

struct Scripted {
    std::mutex lock;
    std::function<int(std::vector<PropertyPage>&)> script;
    std::vector<testing::PropertyFrameShown> shown;
};

Scripted& TheScript() {
    static Scripted scripted;
    return scripted;
}

// What a frame may hand back: every value within its range, read-only ones as they were.
void Accept(std::vector<PropertyPage>& pages, std::vector<PropertyPage>& edited) {
    // Pages and properties are matched by position, so whatever the edited copy has beyond the
    // caller's lists is ignored. Names, ranges and choices stay the caller's.
    for (std::size_t p = 0; p < pages.size() && p < edited.size(); ++p) {
        std::vector<Property>& properties = pages[p].properties;
        for (std::size_t i = 0; i < properties.size() && i < edited[p].properties.size(); ++i) {
            Property& property = properties[i];
            if (property.readOnly)
                continue;
            const int value = edited[p].properties[i].value;
            switch (property.kind) {
            case Property::Kind::Integer:
                // The inner max keeps the bounds in order, as std::clamp is undefined with the
                // lower one above the upper. A range of 0 to 10 turns 15 into 10; minimum 5 with
                // maximum 2 turns any value into 5.
                property.value =
                    std::clamp(value, property.minimum, std::max(property.minimum, property.maximum));
                break;
            case Property::Kind::Choice:
                // An index outside the list leaves the earlier choice standing.
                if (value >= 0 && value < static_cast<int>(property.choices.size()))
                    property.value = value;
                break;
            case Property::Kind::Boolean:
                property.value = value != 0 ? 1 : 0;
                break;
            }
        }
    }
}

} // namespace

int ShowPropertyFrame(Window* owner, POINT at, std::wstring_view caption, std::vector<PropertyPage>& pages) {
    WindowCore& core = WindowCore::Get();
    const bool anything = std::any_of(pages.begin(), pages.end(),
                                      [](const PropertyPage& page) { return !page.properties.empty(); });
    if (!core.IsGuiThread() || core.Backend() == nullptr || !anything)
        return 0;
    // An owner that has no handle counts as no owner: the point is then taken as a screen
    // position.
    const POINT screen = owner != nullptr && owner->Handle() != nullptr ? owner->ClientToScreen(at) : at;
    std::function<int(std::vector<PropertyPage>&)> script;
    {
        // The script is copied under the lock and run after it is released, so it may itself set a
        // script or show a frame without blocking on this mutex.
        std::lock_guard guard(TheScript().lock);
        script = TheScript().script;
    }
    // Built before the edit, so the record keeps the pages with the values the frame opened with.
    testing::PropertyFrameShown record{std::wstring(caption), screen, pages, 0};
    int answer;
    if (script) {
        std::vector<PropertyPage> edited = pages;
        // Anything but IDOK becomes IDCANCEL, so a script that returns 0 does not look like a
        // frame that could not be shown.
        answer = script(edited) == IDOK ? IDOK : IDCANCEL;
        if (answer == IDOK)
            Accept(pages, edited);
    } else {
        std::vector<PropertyPage> edited = pages;
        answer = core.Backend()->PropertyFrame(owner, screen, caption, edited);
        if (answer == IDOK)
            Accept(pages, edited);
    }
    record.answer = answer;
    std::lock_guard guard(TheScript().lock);
    TheScript().shown.push_back(std::move(record));
    return answer;
}

namespace testing {

void SetPropertyFrameScript(std::function<int(std::vector<PropertyPage>& pages)> script) {
    std::lock_guard guard(TheScript().lock);
    TheScript().script = std::move(script);
}

std::vector<PropertyFrameShown> TakePropertyFramesShown() {
    std::lock_guard guard(TheScript().lock);
    return std::exchange(TheScript().shown, {});
}

} // namespace testing
} // namespace mx
