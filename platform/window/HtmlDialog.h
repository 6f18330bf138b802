// A modal window that shows a web page (a local report page, "file://..."), with the desktop's web view.
//
// Without a display the page is not shown: the call returns at once and the page is kept for a test to
// read.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "platform/window/Window.h"

namespace mx {

// Shows the page over owner (or the program's main window) until the user closes it; false when nothing
// could be shown (off the GUI thread, or no web view on this desktop).
bool ShowHtmlPage(Window* owner, std::wstring_view caption, std::wstring_view url, SIZE size);

namespace testing {
struct HtmlPageShown {
    std::wstring caption;
    std::wstring url;
};
std::vector<HtmlPageShown> TakeHtmlPagesShown();
} // namespace testing

} // namespace mx
