// Other programs' windows over Xlib, on a connection of our own. A window may vanish between two requests
// (its program closes it), which Xlib reports as an error that by default ends the process; every batch of
// requests therefore runs with an error handler of ours that notes errors of our connection and hands any
// other connection's errors to the handler it replaced.
#include "platform/window/ForeignWindows.h"

#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>

#include <cstring>
#include <deque>

#include "platform/base/Text.h"

namespace mx {

namespace {

// The error handler is the process's, so batches of requests of all connections take turns.
std::mutex g_trapLock;
Display* g_trapped = nullptr;
bool g_failed = false;
XErrorHandler g_previous = nullptr;

int NoteError(Display* display, XErrorEvent* event) {
    if (display == g_trapped) {
        g_failed = true;
        return 0;
    }
    return g_previous != nullptr ? g_previous(display, event) : 0;
}

// Runs a batch of requests; false when any of them failed.
template <typename Requests> bool Trapped(Display* display, Requests&& requests) {
    std::lock_guard lock(g_trapLock);
    g_trapped = display;
    g_failed = false;
    g_previous = XSetErrorHandler(NoteError);
    requests();
    XSync(display, False);
    XSetErrorHandler(g_previous);
    g_trapped = nullptr;
    return !g_failed;
}

int Shift(unsigned long mask) {
    int shift = 0;
    while (mask != 0 && (mask & 1) == 0) {
        mask >>= 1;
        ++shift;
    }
    return shift;
}

int Bits(unsigned long mask) {
    int bits = 0;
    for (; mask != 0; mask >>= 1)
        bits += static_cast<int>(mask & 1);
    return bits;
}

// One colour channel of a pixel value as 8 bits.
std::uint8_t Channel(unsigned long pixel, unsigned long mask) {
    const int bits = Bits(mask);
    if (bits == 0)
        return 0;
    const unsigned long value = (pixel & mask) >> Shift(mask);
    return static_cast<std::uint8_t>(bits >= 8 ? value >> (bits - 8) : value * 255 / ((1ul << bits) - 1));
}

} // namespace

struct ForeignWindows::Connection {
    Display* display = nullptr;
    Atom netWmName = None;
    Atom utf8String = None;
    Atom controlId = None;

    ~Connection() {
        if (display != nullptr)
            XCloseDisplay(display);
    }

    // A text property of the window in UTF-8; nothing when the window has none.
    std::optional<std::string> TextProperty(::Window window, Atom property) {
        std::optional<std::string> text;
        Trapped(display, [&] {
            XTextProperty value{};
            if (XGetTextProperty(display, window, &value, property) == 0 || value.value == nullptr)
                return;
            char** list = nullptr;
            int count = 0;
            if (value.encoding == utf8String) {
                text = std::string(reinterpret_cast<const char*>(value.value), value.nitems);
            } else if (Xutf8TextPropertyToTextList(display, &value, &list, &count) >= Success && count > 0 &&
                       list != nullptr) {
                text = std::string(list[0]);
            }
            if (list != nullptr)
                XFreeStringList(list);
            XFree(value.value);
        });
        return text;
    }

    std::vector<::Window> Children(::Window window) {
        std::vector<::Window> children;
        Trapped(display, [&] {
            ::Window root = 0, parent = 0;
            ::Window* list = nullptr;
            unsigned count = 0;
            if (XQueryTree(display, window, &root, &parent, &list, &count) == 0)
                return;
            children.assign(list, list + count);
            if (list != nullptr)
                XFree(list);
        });
        return children;
    }

    std::optional<XWindowAttributes> Attributes(::Window window) {
        XWindowAttributes attributes{};
        bool got = false;
        const bool ok =
            Trapped(display, [&] { got = XGetWindowAttributes(display, window, &attributes) != 0; });
        if (!ok || !got)
            return std::nullopt;
        return attributes;
    }
};

std::unique_ptr<ForeignWindows> ForeignWindows::Open() {
    auto connection = std::make_unique<Connection>();
    connection->display = XOpenDisplay(nullptr);
    if (connection->display == nullptr)
        return nullptr;
    connection->netWmName = XInternAtom(connection->display, "_NET_WM_NAME", False);
    connection->utf8String = XInternAtom(connection->display, "UTF8_STRING", False);
    connection->controlId = XInternAtom(connection->display, "_MX_CONTROL_ID", False);
    return std::unique_ptr<ForeignWindows>(new ForeignWindows(std::move(connection)));
}

ForeignWindows::ForeignWindows(std::unique_ptr<Connection> connection) : connection_(std::move(connection)) {}

ForeignWindows::~ForeignWindows() = default;

ForeignWindow ForeignWindows::FindByTitle(std::wstring_view title) {
    std::lock_guard lock(lock_);
    Connection& x = *connection_;
    const std::string wanted = WideToUtf8(title);
    const auto titled = [&](::Window window) {
        std::optional<std::string> name = x.TextProperty(window, x.netWmName);
        if (!name)
            name = x.TextProperty(window, XA_WM_NAME);
        return name && *name == wanted;
    };
    // Top-level windows are the screen's children, or, under a window manager, the children of its frames;
    // the controls inside them are not looked at.
    for (::Window window : x.Children(DefaultRootWindow(x.display))) {
        if (titled(window))
            return window;
        for (::Window framed : x.Children(window))
            if (titled(framed))
                return framed;
    }
    return 0;
}

std::vector<ForeignWindow> ForeignWindows::Descendants(ForeignWindow window) {
    std::lock_guard lock(lock_);
    std::vector<ForeignWindow> found;
    std::deque<::Window> queue{window};
    while (!queue.empty()) {
        const ::Window parent = queue.front();
        queue.pop_front();
        for (::Window child : connection_->Children(parent)) {
            found.push_back(child);
            queue.push_back(child);
        }
    }
    return found;
}

std::optional<long> ForeignWindows::ControlId(ForeignWindow window) {
    std::lock_guard lock(lock_);
    Connection& x = *connection_;
    std::optional<long> id;
    Trapped(x.display, [&] {
        Atom type = None;
        int format = 0;
        unsigned long count = 0, after = 0;
        unsigned char* data = nullptr;
        if (XGetWindowProperty(x.display, window, x.controlId, 0, 1, False, XA_CARDINAL, &type, &format,
                               &count, &after, &data) == Success &&
            type == XA_CARDINAL && format == 32 && count == 1 && data != nullptr)
            id = *reinterpret_cast<const long*>(data); // Xlib hands 32-bit items over as longs
        if (data != nullptr)
            XFree(data);
    });
    return id;
}

std::wstring ForeignWindows::Text(ForeignWindow window) {
    std::lock_guard lock(lock_);
    return Utf8ToWide(connection_->TextProperty(window, XA_WM_NAME).value_or(std::string()));
}

bool ForeignWindows::Exists(ForeignWindow window) {
    std::lock_guard lock(lock_);
    return window != 0 && connection_->Attributes(window).has_value();
}

RECT ForeignWindows::Rect(ForeignWindow window) {
    std::lock_guard lock(lock_);
    const std::optional<XWindowAttributes> attributes =
        window != 0 ? connection_->Attributes(window) : std::nullopt;
    if (!attributes)
        return {0, 0, 0, 0};
    return {0, 0, attributes->width, attributes->height};
}

bool ForeignWindows::Grab(ForeignWindow window, Image& picture) {
    picture.Destroy();
    std::lock_guard lock(lock_);
    Connection& x = *connection_;
    const std::optional<XWindowAttributes> attributes = window != 0 ? x.Attributes(window) : std::nullopt;
    if (!attributes || attributes->map_state != IsViewable || attributes->width <= 0 ||
        attributes->height <= 0)
        return false;
    XImage* image = nullptr;
    const bool ok = Trapped(x.display, [&] {
        image = XGetImage(x.display, window, 0, 0, static_cast<unsigned>(attributes->width),
                          static_cast<unsigned>(attributes->height), AllPlanes, ZPixmap);
    });
    if (!ok || image == nullptr) {
        if (image != nullptr)
            XDestroyImage(image);
        return false;
    }
    bool made = picture.Create(image->width, image->height, 32);
    const bool plain = image->bits_per_pixel == 32 && image->byte_order == LSBFirst &&
                       image->red_mask == 0xFF0000 && image->green_mask == 0xFF00 && image->blue_mask == 0xFF;
    for (int y = 0; made && y < image->height; ++y) {
        std::uint8_t* row = picture.Row(y);
        if (plain) {
            std::memcpy(row, image->data + static_cast<std::size_t>(y) * image->bytes_per_line,
                        static_cast<std::size_t>(image->width) * 4);
            for (int px = 0; px < image->width; ++px)
                row[4 * px + 3] = 0;
            continue;
        }
        for (int px = 0; px < image->width; ++px) {
            const unsigned long pixel = XGetPixel(image, px, y);
            row[4 * px + 0] = Channel(pixel, image->blue_mask);
            row[4 * px + 1] = Channel(pixel, image->green_mask);
            row[4 * px + 2] = Channel(pixel, image->red_mask);
            row[4 * px + 3] = 0;
        }
    }
    XDestroyImage(image);
    return made;
}

} // namespace mx
