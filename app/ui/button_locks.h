// Locks that grey out a workspace's other audio sources while one is busy.
// Locks are counted: each lock needs its own unlock, so one source finishing
// cannot free a button another source still holds.
#pragma once

#include <map>
#include <string>

#include "app/ui/color_button.h"

namespace omb::ui {

inline constexpr const char* LOCKED_BG = "#E8E3DB";

class ButtonLocks {
public:
    // Locks the button: disabled, default cursor, the padlock image (none
    // when `padlock` is empty; the text then shows on grey). The first lock
    // remembers the look to restore.
    void lock(ColorButton& button, const std::string& padlock);
    // Releases one lock. The last one restores the remembered image and
    // background, enables the button with the hand cursor and keeps the
    // button's current text (a count shown on it may have changed). A button
    // that is not locked is only enabled.
    void unlock(ColorButton& button);
    bool locked(const ColorButton& button) const { return held_.count(button.path()) != 0; }
    int count(const ColorButton& button) const;

private:
    struct Held {
        int count = 0;
        std::string image, bg;
    };
    std::map<std::string, Held> held_;  // by widget path
};

}  // namespace omb::ui
