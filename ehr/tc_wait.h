// TCWaiter: waits that poll for the change an automation step waits for
// instead of sleeping a fixed time: the focus reaching an edit control of the
// EHR, the focus moving, the number of controls in the EHR window changing
// (a dialog came or went), a new top-level window. Every time-out and pause
// is on the services' clock (monotonic; virtual in tests). No operation throws.
#pragma once

#include <iosfwd>
#include <optional>
#include <set>
#include <string>

#include "ehr/tc_uia.h"

namespace omb::ehr {

// The focused control: an identity stable while it lives ("" for none), its
// class name and its text.
struct FocusInfo {
    std::string handle;
    std::string class_name;
    std::string text;
    bool operator==(const FocusInfo&) const = default;
};

class TCWaiter {
public:
    static constexpr const char* DYALOG_EDIT = "DyalogEdit";
    static constexpr const char* DYALOG_LIST = "DyalogList";

    // Creating it opens nothing: the services start on first use.
    explicit TCWaiter(UiaServicesFactory factory, double poll_interval = 0.15, bool verbose = true,
                      std::ostream* out = nullptr);
    TCWaiter(UiaServices services, double poll_interval = 0.15, bool verbose = true, std::ostream* out = nullptr);

    double poll_interval;
    bool verbose;

    FocusInfo get_focused_info();
    bool is_edit_focused();
    bool is_list_focused();
    // The first top-level window that looks like the EHR; else the one found earlier.
    ElementPtr find_tc_window();
    // Descendants of the EHR window (of `control_type` when given), or -1.
    int count_controls(const Opt& control_type = {});
    int count_edit_fields() { return count_controls(std::string(ct::Edit)); }

    bool wait_for_edit_field(double timeout = 10);
    bool wait_for_focus_change(double timeout = 10);
    bool wait_for_control_change(double timeout = 10, std::optional<int> initial_count = {});
    std::optional<std::string> wait_for_new_window(std::optional<std::set<std::string>> known_titles = {},
                                                   double timeout = 10);
    bool wait_for_dialog(double timeout = 10);
    bool wait_after_action(double timeout = 3, double settle_time = 0.3);

    // The non-empty titles of the top-level windows (empty when the listing fails).
    std::set<std::string> window_titles();
    ElementPtr cached_window() const { return _tc_window; }
    Clock& clock();
    // What the services lack ("display", ...), for the probe.
    const std::vector<std::string>& missing();

private:
    void log(const std::string& message) const;
    void start();
    ElementPtr search();
    Result<int> count_in(Element& window, const Opt& control_type);

    UiaServicesFactory factory_;
    bool started_ = false;
    UiaServices services_;
    std::ostream* out_;
    ElementPtr _tc_window;
};

// A tenth-of-a-second figure as the logs write it: "1.2s".
std::string seconds_text(double s);

}  // namespace omb::ehr
