#include "app/global_hotkeys.h"

#include <X11/XKBlib.h>
#include <X11/Xlib.h>
#include <X11/keysym.h>
#include <fcntl.h>
#include <poll.h>
#include <unistd.h>

#include <mutex>
#include <sstream>
#include <vector>

namespace omb::app {

namespace {

Display* dpy(void* d) { return static_cast<Display*>(d); }

// X reports a failed grab asynchronously; the handler is installed only
// around our own grab requests, which run on the GUI thread.
std::mutex g_error_mutex;
bool g_grab_failed = false;
int note_error(Display*, XErrorEvent* e) {
    if (e->error_code == BadAccess) g_grab_failed = true;
    return 0;
}

// NumLock and CapsLock must not stop a chord from matching.
const unsigned kLockMasks[] = {0, LockMask, Mod2Mask, LockMask | Mod2Mask};

std::string lower_trim(std::string s) {
    const auto b = s.find_first_not_of(" \t");
    const auto e = s.find_last_not_of(" \t");
    s = b == std::string::npos ? std::string() : s.substr(b, e - b + 1);
    for (auto& c : s) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return s;
}

}  // namespace

GlobalHotkeys::GlobalHotkeys() {
    display_ = XOpenDisplay(nullptr);
    if (!display_) reason_ = "no X display to register global keys on";
}

GlobalHotkeys::~GlobalHotkeys() {
    unhook_all();
    if (display_) XCloseDisplay(dpy(display_));
}

bool GlobalHotkeys::add_hotkey(const std::string& combo, std::function<void()> callback,
                               std::string* why) {
    auto fail = [&](const std::string& msg) {
        if (why) *why = msg;
        return false;
    };
    if (!display_) return fail(reason_);
    unsigned mods = 0;
    KeySym sym = NoSymbol;
    std::stringstream parts(lower_trim(combo));
    std::string part;
    while (std::getline(parts, part, '+')) {
        part = lower_trim(part);
        if (part == "ctrl") mods |= ControlMask;
        else if (part == "alt") mods |= Mod1Mask;
        else if (part == "shift") mods |= ShiftMask;
        else if (part == "cmd") mods |= Mod4Mask;
        else if (sym != NoSymbol) return fail("more than one key in " + combo);
        else sym = XStringToKeysym(part == "escape" ? "Escape" : part.c_str());
        if (sym == NoSymbol && part != "ctrl" && part != "alt" && part != "shift" && part != "cmd")
            return fail("unknown key \"" + part + "\" in " + combo);
    }
    if (sym == NoSymbol) return fail("no key in " + combo);
    const KeyCode code = XKeysymToKeycode(dpy(display_), sym);
    if (code == 0) return fail("the keyboard has no key for " + combo);

    stop_listener();
    const std::string key = lower_trim(combo);
    if (auto it = chords_.find(key); it != chords_.end()) {
        it->second.callback = std::move(callback);
        start_listener();
        return true;
    }
    const Window root = DefaultRootWindow(dpy(display_));
    bool failed;
    {
        std::lock_guard<std::mutex> lock(g_error_mutex);
        XSync(dpy(display_), False);
        g_grab_failed = false;
        auto old = XSetErrorHandler(note_error);
        for (unsigned extra : kLockMasks)
            XGrabKey(dpy(display_), code, mods | extra, root, False, GrabModeAsync, GrabModeAsync);
        XSync(dpy(display_), False);
        failed = g_grab_failed;
        if (failed)
            for (unsigned extra : kLockMasks) XUngrabKey(dpy(display_), code, mods | extra, root);
        XSync(dpy(display_), False);
        XSetErrorHandler(old);
    }
    if (failed) {
        start_listener();
        return fail(combo + " is held by another program");
    }
    chords_[key] = Chord{code, mods, std::move(callback)};
    start_listener();
    return true;
}

void GlobalHotkeys::unhook_all() {
    stop_listener();
    if (!display_) return;
    const Window root = DefaultRootWindow(dpy(display_));
    for (const auto& [name, c] : chords_)
        for (unsigned extra : kLockMasks) XUngrabKey(dpy(display_), c.keycode, c.modifiers | extra, root);
    XSync(dpy(display_), False);
    chords_.clear();
}

void GlobalHotkeys::start_listener() {
    if (!display_ || chords_.empty() || listener_.joinable()) return;
    if (::pipe2(wake_, O_CLOEXEC) != 0) return;
    listener_ = std::thread([this] { listen(); });
}

void GlobalHotkeys::stop_listener() {
    if (!listener_.joinable()) return;
    const char c = 'x';
    (void)!::write(wake_[1], &c, 1);
    listener_.join();
    ::close(wake_[0]);
    ::close(wake_[1]);
    wake_[0] = wake_[1] = -1;
}

// The display connection belongs to this thread while it runs; the GUI
// thread touches it only after joining it.
void GlobalHotkeys::listen() {
    Display* d = dpy(display_);
    const unsigned relevant = ControlMask | Mod1Mask | ShiftMask | Mod4Mask;
    for (;;) {
        while (XPending(d)) {
            XEvent ev;
            XNextEvent(d, &ev);
            if (ev.type != KeyPress) continue;
            for (const auto& [name, c] : chords_)
                if (ev.xkey.keycode == c.keycode && (ev.xkey.state & relevant) == c.modifiers) {
                    if (c.callback) c.callback();
                    break;
                }
        }
        pollfd fds[2] = {{ConnectionNumber(d), POLLIN, 0}, {wake_[0], POLLIN, 0}};
        if (::poll(fds, 2, -1) < 0) continue;
        if (fds[1].revents) return;
    }
}

}  // namespace omb::app
