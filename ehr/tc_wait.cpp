#include "ehr/tc_wait.h"

#include <cstdio>
#include <iostream>

#include "platform/utf8.h"

namespace omb::ehr {

namespace {

bool contains_folded(const std::string& hay, const char* needle) {
    return omb::utf8_lower(hay).find(needle) != std::string::npos;
}

std::string number_text(double v) {
    char buf[32];
    std::snprintf(buf, sizeof buf, "%g", v);
    return buf;
}

}  // namespace

std::string seconds_text(double s) {
    char buf[32];
    std::snprintf(buf, sizeof buf, "%.1fs", s);
    return buf;
}

TCWaiter::TCWaiter(UiaServicesFactory factory, double poll, bool verbose_, std::ostream* out)
    : poll_interval(poll), verbose(verbose_), factory_(std::move(factory)), out_(out ? out : &std::cout) {}

TCWaiter::TCWaiter(UiaServices services, double poll, bool verbose_, std::ostream* out)
    : poll_interval(poll), verbose(verbose_), started_(true), services_(std::move(services)),
      out_(out ? out : &std::cout) {
    if (!services_.clock) services_.clock = std::make_shared<SteadyClock>();
}

void TCWaiter::log(const std::string& message) const {
    if (verbose) *out_ << "    [wait] " << message << "\n" << std::flush;
}

void TCWaiter::start() {
    if (started_) return;
    started_ = true;
    services_ = open_services(factory_);
}

Clock& TCWaiter::clock() {
    start();
    return *services_.clock;
}

const std::vector<std::string>& TCWaiter::missing() {
    start();
    return services_.missing;
}

FocusInfo TCWaiter::get_focused_info() {
    start();
    if (!services_.desktop) return {};
    auto f = services_.desktop->focused_control();
    if (!f) {
        if (!f.error().empty()) *out_ << "  ⚠ get_focused_info: " << f.error() << "\n" << std::flush;
        return {};
    }
    if (f->identity.empty()) return {};
    return {f->identity, f->class_name, f->text};
}

bool TCWaiter::is_edit_focused() { return get_focused_info().class_name.find(DYALOG_EDIT) != std::string::npos; }

bool TCWaiter::is_list_focused() { return get_focused_info().class_name.find(DYALOG_LIST) != std::string::npos; }

ElementPtr TCWaiter::search() {
    start();
    if (!services_.desktop) return nullptr;
    auto windows = services_.desktop->top_level_windows();
    if (!windows) return nullptr;
    for (const ElementPtr& w : *windows) {
        auto cls = w->class_name();
        auto title = w->name();
        if ((cls && contains_folded(*cls, "dyalog")) ||
            (title && (contains_folded(*title, "takecare") || contains_folded(*title, "profdoc"))))
            return w;
    }
    return nullptr;
}

ElementPtr TCWaiter::find_tc_window() {
    if (ElementPtr w = search()) _tc_window = w;
    return _tc_window;
}

Result<int> TCWaiter::count_in(Element& window, const Opt& control_type) {
    int n = 0;
    Status walked = window.walk_descendants([&](const ElementPtr& e) {
        if (!control_type) {
            ++n;
        } else if (auto t = e->control_type(); t && *t == *control_type) {
            ++n;
        }
        return true;
    });
    if (!walked) return walked.err();
    return n;
}

int TCWaiter::count_controls(const Opt& control_type) {
    ElementPtr w = _tc_window ? _tc_window : find_tc_window();
    if (!w) return -1;
    if (auto n = count_in(*w, control_type)) return *n;
    // The window went (the EHR was restarted, say): forget it and look once
    // more, or every later count would stay -1.
    _tc_window.reset();
    w = find_tc_window();
    if (!w) return -1;
    auto n = count_in(*w, control_type);
    return n ? *n : -1;
}

std::set<std::string> TCWaiter::window_titles() {
    start();
    std::set<std::string> out;
    if (!services_.desktop) return out;
    auto windows = services_.desktop->top_level_windows();
    if (!windows) return out;
    for (const ElementPtr& w : *windows)
        if (auto t = w->name(); t && !t->empty()) out.insert(*t);
    return out;
}

bool TCWaiter::wait_for_edit_field(double timeout) {
    Clock& c = clock();
    auto t0 = c.now();
    while (c.seconds_since(t0) < timeout) {
        if (is_edit_focused()) {
            log("Edit-fält fokuserat efter " + seconds_text(c.seconds_since(t0)));
            return true;
        }
        c.sleep_seconds(poll_interval);
    }
    log("TIMEOUT (" + number_text(timeout) + "s) — inget Edit-fält");
    return false;
}

bool TCWaiter::wait_for_focus_change(double timeout) {
    Clock& c = clock();
    FocusInfo first = get_focused_info();
    auto t0 = c.now();
    while (c.seconds_since(t0) < timeout) {
        FocusInfo now = get_focused_info();
        if (!now.handle.empty() && now.handle != first.handle) {
            log("Fokus ändrat efter " + seconds_text(c.seconds_since(t0)) + ": " + first.class_name + " → " +
                now.class_name);
            return true;
        }
        c.sleep_seconds(poll_interval);
    }
    log("TIMEOUT (" + number_text(timeout) + "s) — fokus oförändrat");
    return false;
}

bool TCWaiter::wait_for_control_change(double timeout, std::optional<int> initial_count) {
    Clock& c = clock();
    int first = initial_count ? *initial_count : count_controls();
    auto t0 = c.now();
    while (c.seconds_since(t0) < timeout) {
        int n = count_controls();
        if (n >= 0 && n != first) {
            log("Kontroller ändrades efter " + seconds_text(c.seconds_since(t0)) + ": " + std::to_string(first) +
                " → " + std::to_string(n));
            return true;
        }
        c.sleep_seconds(2 * poll_interval);
    }
    log("TIMEOUT (" + number_text(timeout) + "s) — kontrollantal oförändrat (" + std::to_string(first) + ")");
    return false;
}

std::optional<std::string> TCWaiter::wait_for_new_window(std::optional<std::set<std::string>> known_titles,
                                                         double timeout) {
    Clock& c = clock();
    std::set<std::string> known = known_titles ? *known_titles : window_titles();
    auto t0 = c.now();
    while (c.seconds_since(t0) < timeout) {
        for (const std::string& t : window_titles()) {
            if (known.count(t)) continue;
            // The title itself may be a patient's name: only its length is logged.
            log("Nytt fönster efter " + seconds_text(c.seconds_since(t0)) + " (titel " +
                std::to_string(omb::utf8_length(t)) + " tecken)");
            return t;
        }
        c.sleep_seconds(poll_interval);
    }
    log("TIMEOUT (" + number_text(timeout) + "s) — inget nytt fönster");
    return std::nullopt;
}

bool TCWaiter::wait_for_dialog(double timeout) {
    Clock& c = clock();
    std::string first_focus = get_focused_info().handle;
    int first_count = count_controls();
    auto t0 = c.now();
    int poll = 0;
    while (c.seconds_since(t0) < timeout) {
        std::string focus = get_focused_info().handle;
        if (!focus.empty() && focus != first_focus) {
            log("Dialog detekterad (fokus) efter " + seconds_text(c.seconds_since(t0)));
            return true;
        }
        // The control count is the dear check: every third poll only.
        if (++poll % 3 == 0) {
            int n = count_controls();
            if (n >= 0 && n != first_count) {
                log("Dialog detekterad (UIA) efter " + seconds_text(c.seconds_since(t0)));
                return true;
            }
        }
        c.sleep_seconds(poll_interval);
    }
    log("TIMEOUT (" + number_text(timeout) + "s) — ingen dialog");
    return false;
}

bool TCWaiter::wait_after_action(double timeout, double settle_time) {
    Clock& c = clock();
    std::string first = get_focused_info().handle;
    auto t0 = c.now();
    while (c.seconds_since(t0) < timeout) {
        std::string now = get_focused_info().handle;
        if (!now.empty() && now != first) {
            c.sleep_seconds(settle_time);
            return true;
        }
        c.sleep_seconds(poll_interval);
    }
    return false;
}

}  // namespace omb::ehr
