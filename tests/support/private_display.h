// A private X display for one test: its own Xvfb, and a way to close the
// program's main window through its close button (WM_DELETE_WINDOW).
#pragma once

#include <atomic>
#include <chrono>
#include <csignal>
#include <cstring>
#include <string>
#include <thread>

#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <fcntl.h>
#include <poll.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

extern char** environ;

namespace omb::test {

class PrivateDisplay {
public:
    PrivateDisplay() {
        int fds[2];
        if (::pipe(fds) != 0) return;
        posix_spawn_file_actions_t fa;
        posix_spawn_file_actions_init(&fa);
        posix_spawn_file_actions_adddup2(&fa, fds[1], 3);
        posix_spawn_file_actions_addopen(&fa, 1, "/dev/null", O_WRONLY, 0);
        posix_spawn_file_actions_addopen(&fa, 2, "/dev/null", O_WRONLY, 0);
        const char* argv[] = {"Xvfb", "-displayfd", "3", "-screen", "0", "1024x900x24", "-nolisten", "tcp", nullptr};
        if (posix_spawnp(&pid_, "Xvfb", &fa, nullptr, const_cast<char**>(argv), environ) != 0) pid_ = -1;
        posix_spawn_file_actions_destroy(&fa);
        ::close(fds[1]);
        std::string num;
        pollfd p{fds[0], POLLIN, 0};
        char c;
        while (pid_ > 0 && ::poll(&p, 1, 10000) > 0 && ::read(fds[0], &c, 1) == 1 && c != '\n') num += c;
        ::close(fds[0]);
        if (!num.empty()) name_ = ":" + num;
    }
    ~PrivateDisplay() {
        if (pid_ > 0) {
            ::kill(pid_, SIGTERM);
            ::waitpid(pid_, nullptr, 0);
        }
    }
    const std::string& name() const { return name_; }

private:
    pid_t pid_ = -1;
    std::string name_;
};

// Presses the close button of every top-level window titled `title` on
// `display` until stopped; the program under test then quits by itself.
class WindowCloser {
public:
    WindowCloser(std::string display, std::string title)
        : thread_([this, display = std::move(display), title = std::move(title)] { loop(display, title); }) {}
    ~WindowCloser() {
        stop_ = true;
        thread_.join();
    }
    bool closed_one() const { return closed_; }

private:
    void loop(const std::string& display, const std::string& title) {
        Display* d = nullptr;
        while (!stop_ && !(d = XOpenDisplay(display.c_str()))) std::this_thread::sleep_for(std::chrono::milliseconds(50));
        if (!d) return;
        // A window may go away between listing and reading it: not a failure
        // (the default handler would end the test process).
        XSetErrorHandler([](Display*, XErrorEvent*) { return 0; });
        Atom protocols = XInternAtom(d, "WM_PROTOCOLS", False);
        Atom del = XInternAtom(d, "WM_DELETE_WINDOW", False);
        while (!stop_) {
            Window root_ret, parent;
            Window* kids = nullptr;
            unsigned n = 0;
            if (XQueryTree(d, DefaultRootWindow(d), &root_ret, &parent, &kids, &n)) {
                for (unsigned i = 0; i < n; ++i) {
                    char* name = nullptr;
                    XWindowAttributes a;
                    const bool titled = (XFetchName(d, kids[i], &name) && name && title == name) ||
                                        utf8_name(d, kids[i]) == title;
                    if (titled && XGetWindowAttributes(d, kids[i], &a) && a.map_state == IsViewable) {
                        XEvent ev;
                        std::memset(&ev, 0, sizeof ev);
                        ev.xclient.type = ClientMessage;
                        ev.xclient.window = kids[i];
                        ev.xclient.message_type = protocols;
                        ev.xclient.format = 32;
                        ev.xclient.data.l[0] = static_cast<long>(del);
                        ev.xclient.data.l[1] = CurrentTime;
                        XSendEvent(d, kids[i], False, NoEventMask, &ev);
                        closed_ = true;
                    }
                    if (name) XFree(name);
                }
                if (kids) XFree(kids);
            }
            XFlush(d);
            std::this_thread::sleep_for(std::chrono::milliseconds(200));
        }
        XCloseDisplay(d);
    }

    // The UTF-8 title (_NET_WM_NAME), which a title outside Latin-1 needs.
    static std::string utf8_name(Display* d, Window w) {
        Atom net_name = XInternAtom(d, "_NET_WM_NAME", False), utf8 = XInternAtom(d, "UTF8_STRING", False);
        Atom type;
        int format;
        unsigned long count, after;
        unsigned char* data = nullptr;
        std::string out;
        if (XGetWindowProperty(d, w, net_name, 0, 1024, False, utf8, &type, &format, &count, &after, &data) ==
                Success && data) {
            if (type == utf8 && format == 8) out.assign(reinterpret_cast<char*>(data), count);
            XFree(data);
        }
        return out;
    }

    std::atomic<bool> stop_{false};
    std::atomic<bool> closed_{false};
    std::thread thread_;
};

}  // namespace omb::test
