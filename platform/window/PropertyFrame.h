// The property frame of the window layer: the settings of one object, grouped in pages, shown in a modal
// frame where the user edits them and accepts or cancels. The caller lists the properties with their current
// values and applies what comes back.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "platform/window/WindowTypes.h"

namespace mx {

class Window;

struct Property {
    enum class Kind { Integer, Choice, Boolean };
    std::wstring name;
    Kind kind = Kind::Integer;
    int value = 0;                     // Choice: the index of the choice; Boolean: 0 or 1
    int minimum = 0;                   // Integer
    int maximum = 0;                   // Integer
    std::vector<std::wstring> choices; // Choice
    bool readOnly = false;

    static Property Integer(std::wstring name, int value, int minimum, int maximum) {
        return {std::move(name), Kind::Integer, value, minimum, maximum, {}, false};
    }
    static Property Choice(std::wstring name, int value, std::vector<std::wstring> choices) {
        return {std::move(name), Kind::Choice, value, 0, 0, std::move(choices), false};
    }
    static Property Boolean(std::wstring name, bool value) {
        return {std::move(name), Kind::Boolean, value ? 1 : 0, 0, 1, {}, false};
    }
};

struct PropertyPage {
    std::wstring title;
    std::vector<Property> properties;
};

// Shows the pages in a modal frame whose top-left corner lies at `at` in the owner's client coordinates (on
// the screen without an owner), with the caption. IDOK: the user accepted and pages holds the values as
// edited, each within its range; IDCANCEL: pages is as it was; 0: no frame could be shown (off the GUI
// thread, without a window system, or with nothing to show).
int ShowPropertyFrame(Window* owner, POINT at, std::wstring_view caption, std::vector<PropertyPage>& pages);

} // namespace mx
