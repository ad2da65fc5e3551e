// An X server of a test's or benchmark's own, and what they ask of it: the
// window a process made and the pixels of a part of a window as the server
// shows them. Include after the program's own headers: the X headers name
// things (Window, Cursor, None) the program's headers use too.
#pragma once

#include <X11/Xatom.h>
#include <X11/Xlib.h>

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdint>
#include <string>
#include <vector>

namespace xtest {

// Xvfb on the first free display (named through -displayfd), listening on
// no TCP port, 1024 × 768 at 24 bits; the connection to it. A window that
// goes while it is looked at is no failure: its errors are ignored, and
// asking about it again finds it gone.
class XServer {
public:
    XServer() {
        int pipe[2];
        if (::pipe(pipe) != 0) return;
        pid_ = fork();
        if (pid_ == 0) {
            close(pipe[0]);
            int null = open("/dev/null", O_WRONLY);
            dup2(null, 1);
            dup2(null, 2);
            std::string fd = std::to_string(pipe[1]);
            execlp("Xvfb", "Xvfb", "-displayfd", fd.c_str(), "-nolisten", "tcp", "-screen", "0", "1024x768x24",
                   static_cast<char*>(nullptr));
            _exit(127);
        }
        close(pipe[1]);
        std::string number;
        pollfd wait{pipe[0], POLLIN, 0};
        char c;
        while (poll(&wait, 1, 30000) > 0 && read(pipe[0], &c, 1) == 1 && c != '\n') number += c;
        close(pipe[0]);
        if (number.empty()) return;
        name_ = ":" + number;
        display_ = XOpenDisplay(name_.c_str());
        XSetErrorHandler([](Display*, XErrorEvent*) { return 0; });
    }
    ~XServer() {
        if (display_) XCloseDisplay(display_);
        if (pid_ > 0) {
            kill(pid_, SIGTERM);
            waitpid(pid_, nullptr, 0);
        }
    }
    XServer(const XServer&) = delete;
    XServer& operator=(const XServer&) = delete;
    Display* display() const { return display_; }
    const std::string& name() const { return name_; }

private:
    pid_t pid_ = -1;
    std::string name_;
    Display* display_ = nullptr;
};

// The mapped top-level window the process made (its _NET_WM_PID), or 0.
inline ::Window WindowOfProcess(Display* display, pid_t pid) {
    const Atom property = XInternAtom(display, "_NET_WM_PID", True);
    if (property == None) return 0;
    ::Window root, parent, *children = nullptr, found = 0;
    unsigned count = 0;
    if (!XQueryTree(display, DefaultRootWindow(display), &root, &parent, &children, &count)) return 0;
    for (unsigned i = 0; i < count && !found; ++i) {
        Atom type;
        int format;
        unsigned long items, after;
        unsigned char* data = nullptr;
        if (XGetWindowProperty(display, children[i], property, 0, 1, False, XA_CARDINAL, &type, &format, &items,
                               &after, &data) == Success && data && items == 1 &&
            pid_t(*reinterpret_cast<unsigned long*>(data)) == pid) {
            XWindowAttributes attributes;
            if (XGetWindowAttributes(display, children[i], &attributes) && attributes.map_state == IsViewable)
                found = children[i];
        }
        if (data) XFree(data);
    }
    if (children) XFree(children);
    return found;
}

// The pixels (0x00RRGGBB, rows top down) of a part of a window; empty when
// the window is gone or not shown.
inline std::vector<uint32_t> Pixels(Display* display, ::Window window, int x, int y, int width, int height) {
    std::vector<uint32_t> out;
    XImage* image = XGetImage(display, window, x, y, unsigned(width), unsigned(height), AllPlanes, ZPixmap);
    if (!image) return out;
    out.reserve(size_t(width) * size_t(height));
    for (int row = 0; row < height; ++row)
        for (int column = 0; column < width; ++column)
            out.push_back(uint32_t(image->f.get_pixel(image, column, row)) & 0xFFFFFF);
    image->f.destroy_image(image);
    return out;
}

// The window's size when it is shown (0 × 0 when not).
inline void ShownSize(Display* display, ::Window window, int* width, int* height) {
    XWindowAttributes attributes;
    const bool shown = window && XGetWindowAttributes(display, window, &attributes) && attributes.map_state == IsViewable;
    *width = shown ? attributes.width : 0;
    *height = shown ? attributes.height : 0;
}

} // namespace xtest
