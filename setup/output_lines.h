// Turning a program's progress output into clean lines for the screen: a
// line ends at LF or CR (progress bars redraw with CR), terminal escape
// sequences are dropped, and invalid UTF-8 becomes U+FFFD.
#pragma once

#include <functional>
#include <string>
#include <string_view>

namespace omb::setup {

class OutputLines {
public:
    // Each finished line, trimmed; empty lines are not passed on.
    explicit OutputLines(std::function<void(const std::string&)> on_line) : on_line_(std::move(on_line)) {}
    void feed(std::string_view bytes);
    // Passes on an unfinished last line.
    void finish();

private:
    void emit();
    std::function<void(const std::string&)> on_line_;
    std::string pending_;
};

// `text` without ANSI escape sequences (CSI "ESC [ ... final", OSC
// "ESC ] ... BEL|ESC \", and two-byte ESC sequences) and other control
// characters except tab.
std::string strip_terminal_codes(std::string_view text);

}  // namespace omb::setup
