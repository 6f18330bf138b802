// A program of another maker as the tests see it: a top-level X window with a title and child controls
// that carry their numbers in "_MX_CONTROL_ID" and their texts in WM_NAME, one of them painted in four
// coloured quarters. It prints "ready" once its windows are shown and painted, takes "text <id> <text>" lines
// on its standard input (a control shows a new text) and ends when its input ends.
//
//   mx_foreign_window_program <title> <id>=<text> ... [paint=<id>] [old-title]
//
// With old-title the title is only in WM_NAME, as older toolkits keep it; otherwise _NET_WM_NAME holds it and
// WM_NAME another text.
#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <poll.h>
#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <iostream>
#include <map>
#include <sstream>
#include <string>

namespace {

constexpr int kWidth = 80;
constexpr int kHeight = 60;

void SetUtf8Property(Display* display, Window window, const char* property, const std::string& text) {
    XChangeProperty(display, window, XInternAtom(display, property, False),
                    XInternAtom(display, "UTF8_STRING", False), 8, PropModeReplace,
                    reinterpret_cast<const unsigned char*>(text.data()), static_cast<int>(text.size()));
}

// The quarters: top left red, top right green, bottom left blue, bottom right white.
void Paint(Display* display, Window window) {
    const unsigned long colours[4] = {0xFF0000, 0x00FF00, 0x0000FF, 0xFFFFFF};
    GC gc = XCreateGC(display, window, 0, nullptr);
    for (int quarter = 0; quarter < 4; ++quarter) {
        XSetForeground(display, gc, colours[quarter]);
        XFillRectangle(display, window, gc, (quarter % 2) * kWidth / 2, (quarter / 2) * kHeight / 2,
                       kWidth / 2, kHeight / 2);
    }
    XFreeGC(display, gc);
}

} // namespace

int main(int argc, char** argv) {
    if (argc < 2)
        return 2;
    Display* display = XOpenDisplay(nullptr);
    if (display == nullptr)
        return 3;
    const int screen = DefaultScreen(display);
    const Window top = XCreateSimpleWindow(display, RootWindow(display, screen), 100, 100, 400, 300, 0, 0,
                                           WhitePixel(display, screen));
    bool oldTitle = false;
    for (int i = 2; i < argc; ++i)
        oldTitle = oldTitle || std::strcmp(argv[i], "old-title") == 0;
    if (oldTitle) {
        XStoreName(display, top, argv[1]);
    } else {
        SetUtf8Property(display, top, "_NET_WM_NAME", argv[1]);
        XStoreName(display, top, "another title");
    }
    const Atom controlId = XInternAtom(display, "_MX_CONTROL_ID", False);
    std::map<long, Window> controls;
    long painted = 0;
    int x = 10;
    for (int i = 2; i < argc; ++i) {
        const std::string argument = argv[i];
        if (argument == "old-title")
            continue;
        if (argument.rfind("paint=", 0) == 0) {
            painted = std::stol(argument.substr(6));
            continue;
        }
        const std::size_t equals = argument.find('=');
        const long id = std::stol(argument.substr(0, equals));
        // The controls sit in a panel, as toolkits nest them.
        const Window panel = XCreateSimpleWindow(display, top, x, 10, kWidth + 20, kHeight + 20, 0, 0,
                                                 WhitePixel(display, screen));
        const Window control =
            XCreateSimpleWindow(display, panel, 10, 10, kWidth, kHeight, 0, 0, BlackPixel(display, screen));
        const unsigned long number = static_cast<unsigned long>(id);
        XChangeProperty(display, control, controlId, XA_CARDINAL, 32, PropModeReplace,
                        reinterpret_cast<const unsigned char*>(&number), 1);
        XStoreName(display, control, equals == std::string::npos ? "" : argument.substr(equals + 1).c_str());
        XSelectInput(display, control, ExposureMask);
        XMapWindow(display, control);
        controls[id] = control;
        x += kWidth + 30;
    }
    XMapSubwindows(display, top);
    XSelectInput(display, top, StructureNotifyMask);
    XMapWindow(display, top);
    bool ready = false;
    std::string input;
    while (true) {
        while (XPending(display) > 0) {
            XEvent event;
            XNextEvent(display, &event);
            if (event.type == Expose && painted != 0 && event.xexpose.window == controls[painted])
                Paint(display, controls[painted]);
            if (event.type == MapNotify && event.xmap.window == top && !ready) {
                if (painted != 0)
                    Paint(display, controls[painted]);
                XSync(display, False);
                ready = true;
                std::cout << "ready" << std::endl;
            }
        }
        pollfd fds[2] = {{ConnectionNumber(display), POLLIN, 0}, {STDIN_FILENO, POLLIN, 0}};
        if (poll(fds, 2, 100) < 0)
            continue;
        if ((fds[1].revents & (POLLIN | POLLHUP)) != 0) {
            char buffer[256];
            const ssize_t got = read(STDIN_FILENO, buffer, sizeof buffer);
            if (got <= 0)
                break;
            input.append(buffer, static_cast<std::size_t>(got));
            std::size_t end;
            while ((end = input.find('\n')) != std::string::npos) {
                std::istringstream line(input.substr(0, end));
                input.erase(0, end + 1);
                std::string command, text;
                long id = 0;
                line >> command >> id;
                std::getline(line >> std::ws, text);
                if (command == "text" && controls.count(id) != 0)
                    XStoreName(display, controls[id], text.c_str());
                XSync(display, False);
                std::cout << "done" << std::endl;
            }
        }
    }
    XCloseDisplay(display);
    return 0;
}
