// The EHR window over the X11 services: found by its class or title,
// brought to the front (the window manager first, then a window whose
// process looks like the EHR's, then Alt+Tab), keys through XTest, text
// pasted from the clipboard. Log lines carry sizes and lengths, never a
// title or the text.
#pragma once

#include <functional>
#include <iosfwd>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "ehr/tc_control.h"
#include "ehr/uia_clock.h"

namespace omb::platform {
class X11Windows;
class X11Input;
}  // namespace omb::platform

namespace omb::ehr {

// A window activation and the title reader take for the EHR's: its class
// holds "dyalog", or its title "takecare" or "profdoc" (all in lower case).
// Wider than the automation layer's is_ehr_window, which leaves "profdoc" out.
bool is_tc_window(const std::string& class_name, const std::string& title);
// The process-name and title rule of the second activation method.
bool is_ehr_process(const std::string& process_name, const std::string& title);

// The 13 modifier key names released after a run, in order.
const std::vector<std::string>& modifier_keys();

// Sets the clipboard to the text; true when done. Called on a worker thread.
using ClipboardSetter = std::function<bool(const std::string& text)>;

class X11TcControl : public TcControl {
public:
    X11TcControl(const std::string& display, ClipboardSetter clipboard, std::shared_ptr<Clock> clock = {},
                 std::ostream* out = nullptr);
    ~X11TcControl() override;

    bool ok() const;  // a display and XTest
    bool _activate_tc_window() override;
    Status _tc_paste_text(const std::string& text) override;
    Status press(const std::string& chord) override;
    void _release_all_modifiers() override;
    std::optional<std::string> _read_tc_title() override;

    // How long activation waits for the window to be reported in front.
    double front_wait_seconds = 1.5;

private:
    struct Found {
        std::uint32_t id;
        std::string title, class_name;
        int width, height;
    };
    std::vector<Found> ehr_windows();  // largest first; equal areas keep listing order
    bool in_front(std::uint32_t id);
    bool front_is_ehr();
    void log(const std::string& line);

    std::unique_ptr<platform::X11Windows> windows_;
    std::unique_ptr<platform::X11Input> input_;
    ClipboardSetter clipboard_;
    std::shared_ptr<Clock> clock_;
    std::ostream* out_;
};

}  // namespace omb::ehr
