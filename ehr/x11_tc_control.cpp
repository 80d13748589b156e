#include "ehr/x11_tc_control.h"

#include <dirent.h>

#include <algorithm>
#include <fstream>
#include <iostream>
#include <sstream>

#include "platform/utf8.h"
#include "platform/x11_input.h"
#include "platform/x11_windows.h"

namespace omb::ehr {

namespace {

bool has(const std::string& lower, const char* needle) { return lower.find(needle) != std::string::npos; }

std::vector<std::string> split_chord(const std::string& chord) {
    std::vector<std::string> out;
    std::stringstream in(chord);
    for (std::string part; std::getline(in, part, '+');)
        if (!part.empty()) out.push_back(part);
    return out;
}

Status status_of(const platform::XStatus& s) {
    if (s) return {};
    return Error{s.error, s.fail_safe ? ErrorKind::fail_safe : ErrorKind::failed};
}

// The process's own name from /proc, read directly (no shell, no ps).
std::string process_name(std::uint32_t pid) {
    std::ifstream in("/proc/" + std::to_string(pid) + "/comm");
    std::string name;
    std::getline(in, name);
    return name;
}

}  // namespace

bool is_tc_window(const std::string& class_name, const std::string& title) {
    std::string c = omb::utf8_lower(class_name), t = omb::utf8_lower(title);
    return has(c, "dyalog") || has(t, "takecare") || has(t, "profdoc");
}

bool is_ehr_process(const std::string& process_name, const std::string& title) {
    // "APL" is left out of the title pattern: it matches ordinary titles ("Application", "April").
    std::string p = omb::utf8_lower(process_name), t = omb::utf8_lower(title);
    return has(p, "takecare") || has(p, "dyalog") || has(p, "profdoc") || has(t, "takecare") ||
           has(t, "dyalog") || has(t, "profdochsa");
}

const std::vector<std::string>& modifier_keys() {
    static const std::vector<std::string> keys = {"ctrl",       "shift",     "alt",       "win",      "altgr",
                                                  "ctrlleft",   "ctrlright", "shiftleft", "shiftright",
                                                  "altleft",    "altright",  "winleft",   "winright"};
    return keys;
}

X11TcControl::X11TcControl(const std::string& display, ClipboardSetter clipboard, std::shared_ptr<Clock> clock,
                           std::ostream* out)
    : windows_(std::make_unique<platform::X11Windows>(display)),
      input_(std::make_unique<platform::X11Input>(display)), clipboard_(std::move(clipboard)),
      clock_(clock ? std::move(clock) : std::make_shared<SteadyClock>()), out_(out ? out : &std::cout) {}

X11TcControl::~X11TcControl() = default;

bool X11TcControl::ok() const { return windows_->ok() && input_->ok(); }

void X11TcControl::log(const std::string& line) { *out_ << line << "\n" << std::flush; }

std::vector<X11TcControl::Found> X11TcControl::ehr_windows() {
    std::vector<Found> out;
    if (!windows_->ok()) return out;
    auto ids = windows_->list();
    if (!ids) return out;
    for (std::uint32_t id : *ids) {
        auto vis = windows_->visible(id);
        if (!vis || !*vis) continue;
        auto title = windows_->title(id);
        auto cls = windows_->wm_class(id);
        std::string t = title ? *title : std::string(), c = cls ? cls->class_name : std::string();
        if (!is_tc_window(c, t)) continue;
        auto g = windows_->geometry(id);
        out.push_back({id, t, c, g ? g->width : 0, g ? g->height : 0});
    }
    std::stable_sort(out.begin(), out.end(), [](const Found& a, const Found& b) {
        return static_cast<long long>(a.width) * a.height > static_cast<long long>(b.width) * b.height;
    });
    return out;
}

bool X11TcControl::in_front(std::uint32_t id) {
    auto start = clock_->now();
    for (;;) {
        if (auto f = windows_->front_window(); f && *f == id) return true;
        if (clock_->seconds_since(start) >= front_wait_seconds) return false;
        clock_->sleep_seconds(0.05);
    }
}

bool X11TcControl::front_is_ehr() {
    auto f = windows_->front_window();
    if (!f || *f == 0) return false;
    auto t = windows_->title(*f);
    auto c = windows_->wm_class(*f);
    return is_tc_window(c ? c->class_name : "", t ? *t : "") ||
           is_ehr_process(process_name(windows_->pid(*f) ? *windows_->pid(*f) : 0), t ? *t : "");
}

bool X11TcControl::_activate_tc_window() {
    if (!windows_->ok()) {
        log("    Inget fönstersystem: " + windows_->open_error());
        return false;
    }
    // 1. The window manager, on the largest EHR window.
    std::vector<Found> found = ehr_windows();
    if (!found.empty()) {
        log("    Hittade " + std::to_string(found.size()) + " TC-fönster:");
        for (std::size_t i = 0; i < found.size(); ++i)
            log("      [" + std::to_string(i) + "] " + std::to_string(found[i].width) + "x" +
                std::to_string(found[i].height) + " (titel " + std::to_string(omb::utf8_length(found[i].title)) +
                " tecken) (" + omb::utf8_substr(found[i].class_name, 0, 20) + ")" + (i == 0 ? " ← HUVUD" : ""));
        const Found& main = found[0];
        if (auto m = windows_->minimised(main.id); m && *m) log("    (fönstret är minimerat — återställer)");
        if (auto z = windows_->maximised(main.id); z && *z) log("    (fönstret är maximerat — bevarar tillstånd)");
        // Activation maps a minimised window again and leaves a maximised one as it is.
        auto a = windows_->activate(main.id);
        if (a && in_front(main.id)) {
            log("    Aktiverat huvudfönster (" + std::to_string(main.width) + "x" + std::to_string(main.height) + ")");
            return true;
        }
        log("    Huvudfönstret kom inte fram" + (a ? std::string() : ": " + a.error));
    } else {
        log("    Inget TC-fönster bland fönstren.");
    }

    // 2. A window whose process looks like the EHR's (its name from /proc).
    bool any_candidate = !found.empty();
    if (auto ids = windows_->list()) {
        for (std::uint32_t id : *ids) {
            auto t = windows_->title(id);
            if (!t || t->empty()) continue;
            auto pid = windows_->pid(id);
            std::string name = pid ? process_name(*pid) : std::string();
            if (!is_ehr_process(name, *t)) continue;
            any_candidate = true;
            if (windows_->activate(id) && in_front(id)) {
                log("    TC-fönster aktiverat via process " + name);
                return true;
            }
        }
    }
    if (!any_candidate) {
        // Alt+Tab would only bring some other program forward.
        log("    Inget TC-fönster via processlistan — inget aktiveras.");
        return false;
    }
    log("    Inget TC-fönster via processlistan.");

    // 3. Alt+Tab, as a user would.
    log("    Fallback: Alt+Tab...");
    if (!input_->ok()) return false;
    if (!input_->chord({"alt", "tab"})) return false;
    clock_->sleep_seconds(0.5);
    return front_is_ehr();
}

Status X11TcControl::_tc_paste_text(const std::string& text) {
    std::string size = std::to_string(omb::utf8_length(text)) + " tecken";
    bool set = false;
    try {
        set = clipboard_ && clipboard_(text);
    } catch (const std::exception& e) {
        log(std::string("    Clipboard (Tk) misslyckades: ") + e.what());
    }
    if (!set) {
        log("    *** VARNING: Kunde inte sätta clipboard! ***");
        return fail("the clipboard could not be set");
    }
    log("    Clipboard (Tk): " + size);
    clock_->sleep_seconds(0.2);
    Status s = status_of(input_->chord({"ctrl", "v"}));
    clock_->sleep_seconds(0.3);
    return s;
}

Status X11TcControl::press(const std::string& chord) {
    if (!input_->ok()) return fail(input_->open_error());
    return status_of(input_->chord(split_chord(chord)));
}

void X11TcControl::_release_all_modifiers() {
    if (!input_->ok()) return;
    // A key-up must get through even with the pointer in a corner.
    bool guard = input_->fail_safe;
    input_->fail_safe = false;
    for (const std::string& k : modifier_keys()) (void)input_->key_up(k);  // one missing key stops nothing
    input_->fail_safe = guard;
}

std::optional<std::string> X11TcControl::_read_tc_title() {
    try {
        std::vector<Found> found = ehr_windows();
        if (found.empty()) return std::nullopt;
        return found[0].title;
    } catch (...) {
        return std::nullopt;
    }
}

}  // namespace omb::ehr
