#include "ehr/patient_bar.h"

#include <thread>

#include "platform/utf8.h"
#include "tk/interp.h"

namespace omb::ehr {

std::string patient_from_title(const std::string& title) {
    if (omb::utf8_lower(title).find("take care") == std::string::npos) return {};
    std::size_t cut = title.find(" - ");
    if (cut == std::string::npos) return {};
    std::string first = title.substr(0, cut);
    if (omb::utf8_lower(first).find("take care") != std::string::npos) return {};
    return omb::utf8_strip(first);
}

PatientBarView patient_bar_view(const std::optional<std::string>& title, const std::string& green) {
    std::string name = title ? patient_from_title(*title) : std::string();
    if (!name.empty()) return {"  " + name, green, true, true};
    return {title ? "  (no patient)" : "  (TC not found)", "#777", false, false};
}

void _update_patient_bar(tk::Interp& tk, PatientBar& bar, const std::optional<std::string>& tc_title,
                         const std::string& green) {
    if (bar._patient_label.empty()) return;
    PatientBarView v = patient_bar_view(tc_title, green);
    tk.configure(bar._patient_label, {"-text", v.text, "-foreground", v.colour});
    const char* state = v.buttons_enabled ? "normal" : "disabled";
    for (const std::string* b : {&bar._lab_btn, &bar._remiss_btn, &bar._bokn_btn})
        if (!b->empty()) tk.configure(*b, {"-state", state});
    bar._patient_detected = v.detected;
}

void _detect_patient(std::shared_ptr<TcControl> control, std::function<void(std::function<void()>)> post_gui,
                     std::function<void(std::optional<std::string>)> deliver) {
    std::thread([control, post_gui, deliver] {
        std::optional<std::string> title;
        try {
            title = control->_read_tc_title();
        } catch (...) {
        }
        post_gui([deliver, title] { deliver(title); });
    }).detach();
}

}  // namespace omb::ehr
