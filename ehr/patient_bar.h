// The open patient as the EHR's window title names it, and the patient bar
// that shows it (the window builds no bar yet: updating one without a label
// does nothing).
#pragma once

#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "ehr/tc_control.h"

namespace omb::tk {
class Interp;
}

namespace omb::ehr {

// The patient's name from a title "Name - ... Take Care ..."; "" when the
// title names none. Only "take care" with the blank counts here.
std::string patient_from_title(const std::string& title);

struct PatientBarView {
    std::string text;    // for the label
    std::string colour;  // the palette's green, or "#777"
    bool buttons_enabled = false;
    bool detected = false;
};
// `title` none: no EHR window was found.
PatientBarView patient_bar_view(const std::optional<std::string>& title, const std::string& green);

struct PatientBar {
    std::string _patient_label;  // "" while no bar is built
    std::string _lab_btn, _remiss_btn, _bokn_btn;  // _bokn_btn may be ""
    bool _patient_detected = false;
};

// GUI thread. Returns at once without a label.
void _update_patient_bar(tk::Interp& tk, PatientBar& bar, const std::optional<std::string>& tc_title,
                         const std::string& green);

// Reads the title on a thread of its own and hands it to `deliver` through
// `post_gui` (which runs it on the GUI thread).
void _detect_patient(std::shared_ptr<TcControl> control,
                     std::function<void(std::function<void()>)> post_gui,
                     std::function<void(std::optional<std::string>)> deliver);

}  // namespace omb::ehr
