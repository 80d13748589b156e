#include "platform/global_hotkeys.h"

#include <X11/XKBlib.h>
#include <X11/Xlib.h>
#include <X11/extensions/XTest.h>
#include <X11/keysym.h>
#include <fcntl.h>
#include <poll.h>
#include <unistd.h>

#include <mutex>
#include <sstream>
#include <vector>

namespace omb::platform {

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

std::vector<std::string> split_plus(std::string_view combo) {
    std::vector<std::string> parts;
    std::stringstream in{std::string(combo)};
    for (std::string part; std::getline(in, part, '+');) parts.push_back(lower_trim(part));
    return parts;
}

// A key of a chord in the listener's notation; NoSymbol when unknown.
KeySym key_of(const std::string& part) {
    if (part == "<esc>") return XK_Escape;
    KeySym sym = XStringToKeysym(part.c_str());
    if (sym == NoSymbol && !part.empty()) {
        // Named keys are capitalised in X ("f1" -> F1, "tab" -> Tab).
        std::string named = part;
        named[0] = static_cast<char>(std::toupper(static_cast<unsigned char>(named[0])));
        sym = XStringToKeysym(named.c_str());
    }
    return sym;
}

unsigned modifier_of(const std::string& part) {
    if (part == "<ctrl>") return ControlMask;
    if (part == "<alt>") return Mod1Mask;
    if (part == "<shift>") return ShiftMask;
    if (part == "<cmd>") return Mod4Mask;
    return 0;
}

}  // namespace

InputProbe probe_input(const std::string& display_name) {
    InputProbe p;
    Display* d = XOpenDisplay(display_name.empty() ? nullptr : display_name.c_str());
    if (!d) return p;
    p.hotkey_hook = true;
    int event_base, error_base, major, minor;
    p.synthetic_input = XTestQueryExtension(d, &event_base, &error_base, &major, &minor);
    XCloseDisplay(d);
    return p;
}

std::string to_listener_chord(std::string_view combo) {
    std::string out;
    for (const std::string& part : split_plus(lower_trim(std::string(combo)))) {
        if (!out.empty()) out += '+';
        if (part == "ctrl" || part == "alt" || part == "shift" || part == "cmd") out += "<" + part + ">";
        else if (part == "escape") out += "<esc>";
        else out += part;
    }
    return out;
}

GlobalHotkeys::GlobalHotkeys(const std::string& display_name) : display_name_(display_name) {
    display_ = XOpenDisplay(display_name_.empty() ? nullptr : display_name_.c_str());
    if (!display_) reason_ = "no X display to register global keys on";
}

GlobalHotkeys::~GlobalHotkeys() {
    unhook_all();
    if (display_) XCloseDisplay(dpy(display_));
}

std::string GlobalHotkeys::add_hotkey(const std::string& combo, std::function<void()> callback,
                                      std::string* why, bool suppress) {
    auto fail = [&](const std::string& msg) {
        if (why) *why = msg;
        return std::string();
    };
    if (!display_) return fail(reason_);
    const std::string handle = to_listener_chord(combo);
    unsigned mods = 0;
    KeySym sym = NoSymbol;
    for (const std::string& part : split_plus(handle)) {
        if (const unsigned m = modifier_of(part)) {
            mods |= m;
            continue;
        }
        if (sym != NoSymbol) return fail("more than one key in " + combo);
        sym = key_of(part);
        if (sym == NoSymbol) return fail("unknown key \"" + part + "\" in " + combo);
    }
    if (sym == NoSymbol) return fail("no key in " + combo);
    const KeyCode code = XKeysymToKeycode(dpy(display_), sym);
    if (code == 0) return fail("the keyboard has no key for " + combo);

    if (!suppress) {
        if (!watch_) {
            auto w = std::make_unique<KeyWatch>(display_name_, [this](unsigned k, unsigned st) { on_watched_key(k, st); });
            if (!w->ok()) return fail(w->error());
            watch_ = std::move(w);
        }
        std::lock_guard<std::mutex> lock(passive_mutex_);
        passive_[handle] = Chord{code, mods, std::move(callback)};
        return handle;
    }

    stop_listener();
    if (auto it = chords_.find(handle); it != chords_.end()) {
        it->second.callback = std::move(callback);
        start_listener();
        return handle;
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
    chords_[handle] = Chord{code, mods, std::move(callback)};
    start_listener();
    return handle;
}

void GlobalHotkeys::on_watched_key(unsigned keycode, unsigned state) {
    const unsigned relevant = ControlMask | Mod1Mask | ShiftMask | Mod4Mask;
    std::function<void()> callback;
    {
        std::lock_guard<std::mutex> lock(passive_mutex_);
        for (const auto& [name, c] : passive_)
            if (keycode == c.keycode && (state & relevant) == c.modifiers) callback = c.callback;
    }
    if (callback) callback();
}

void GlobalHotkeys::remove_hotkey(const std::string& handle) {
    bool watched = false, none_left = false;
    {
        std::lock_guard<std::mutex> lock(passive_mutex_);
        watched = passive_.erase(handle) > 0;
        none_left = passive_.empty();
    }
    if (watched) {
        if (none_left) watch_.reset();
        return;
    }
    auto it = chords_.find(handle);
    if (it == chords_.end()) return;
    stop_listener();
    const Window root = DefaultRootWindow(dpy(display_));
    for (unsigned extra : kLockMasks)
        XUngrabKey(dpy(display_), it->second.keycode, it->second.modifiers | extra, root);
    XSync(dpy(display_), False);
    chords_.erase(it);
    start_listener();
}

void GlobalHotkeys::send(const std::string& combo) {
    // Modifiers are pressed as their left-hand keys, in the chord's order.
    std::vector<KeySym> syms;
    for (std::string part : split_plus(combo)) {
        if (part.size() > 2 && part.front() == '<' && part.back() == '>') part = part.substr(1, part.size() - 2);
        if (part == "ctrl") syms.push_back(XK_Control_L);
        else if (part == "alt") syms.push_back(XK_Alt_L);
        else if (part == "shift") syms.push_back(XK_Shift_L);
        else if (part == "cmd") syms.push_back(XK_Super_L);
        else if (part == "escape" || part == "esc") syms.push_back(XK_Escape);
        else syms.push_back(key_of(part));
        if (syms.back() == NoSymbol) return;
    }
    if (syms.empty()) return;
    Display* d = XOpenDisplay(display_name_.empty() ? nullptr : display_name_.c_str());
    if (!d) return;
    int event_base, error_base, major, minor;
    std::vector<KeyCode> codes;
    if (XTestQueryExtension(d, &event_base, &error_base, &major, &minor)) {
        for (KeySym s : syms) {
            const KeyCode c = XKeysymToKeycode(d, s);
            if (c == 0) {
                codes.clear();
                break;
            }
            codes.push_back(c);
        }
    }
    for (KeyCode c : codes) XTestFakeKeyEvent(d, c, True, CurrentTime);
    for (auto it = codes.rbegin(); it != codes.rend(); ++it) XTestFakeKeyEvent(d, *it, False, CurrentTime);
    XSync(d, False);
    XCloseDisplay(d);
}

void GlobalHotkeys::unhook_all() {
    watch_.reset();
    {
        std::lock_guard<std::mutex> lock(passive_mutex_);
        passive_.clear();
    }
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

}  // namespace omb::platform
