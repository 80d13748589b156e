// The EHR window from outside the automation layer: bringing it to the
// front, keys and pasted text into whatever has its focus, its title, and
// releasing every modifier after a run. Blocking; meant for worker threads.
#pragma once

#include <optional>
#include <string>

#include "ehr/uia_result.h"

namespace omb::ehr {

class TcControl {
public:
    virtual ~TcControl() = default;
    // True only when the chosen EHR window is in front afterwards.
    virtual bool _activate_tc_window() = 0;
    // Puts `text` on the clipboard and presses Ctrl+V; a failure to set the
    // clipboard presses nothing.
    virtual Status _tc_paste_text(const std::string& text) = 0;
    // A chord such as "ctrl+a" or a single key such as "delete".
    virtual Status press(const std::string& chord) = 0;
    // A key-up for every modifier; one that fails does not stop the rest.
    virtual void _release_all_modifiers() = 0;
    // The title of the largest EHR window; none when there is none.
    virtual std::optional<std::string> _read_tc_title() = 0;
};

}  // namespace omb::ehr
