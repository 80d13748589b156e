// Synthetic keyboard and pointer input through XTest, on a connection of its
// own. Every action first checks the fail-safe: with the pointer in a corner
// of the screen the action is refused (an error with fail_safe set), so a
// user can stop a run of synthetic input by throwing the mouse into a corner.
// After each action it pauses (0.05 s), giving the receiving program time.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "platform/x11_windows.h"

namespace omb::platform {

class X11Input {
public:
    explicit X11Input(const std::string& display = "");
    ~X11Input();
    X11Input(const X11Input&) = delete;
    X11Input& operator=(const X11Input&) = delete;

    // False without a display or without the XTest extension (see open_error).
    bool ok() const;
    const std::string& open_error() const;

    double pause_seconds = 0.05;
    bool fail_safe = true;

    XStatus move(int x, int y);
    XStatus click(int x, int y, int button = 1);
    XStatus double_click(int x, int y, int button = 1);
    // Keys by name: "ctrl", "alt", "shift", "enter", "tab", "esc", "f5",
    // "a", ... pressed in order and released in reverse.
    XStatus chord(const std::vector<std::string>& keys);
    XStatus key_up(const std::string& key);
    // Types UTF-8 text, character by character.
    XStatus type_text(const std::string& text);

    XResult<std::pair<int, int>> pointer();

private:
    XStatus check_fail_safe();
    XStatus check_point(int x, int y);
    void pause();
    XStatus fake(std::uint8_t type, std::uint8_t detail, int x = 0, int y = 0);
    XStatus sync();

    struct Keys;
    std::unique_ptr<X11Connection> c_;
    std::unique_ptr<Keys> keys_;
    std::string open_error_;
};

// The keysym of a key name as above (0 when unknown).
unsigned long keysym_of_name(const std::string& name);

}  // namespace omb::platform
