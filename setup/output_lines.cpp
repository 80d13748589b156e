#include "setup/output_lines.h"

#include "platform/utf8.h"

namespace omb::setup {

std::string strip_terminal_codes(std::string_view s) {
    std::string out;
    out.reserve(s.size());
    for (std::size_t i = 0; i < s.size(); ++i) {
        unsigned char c = static_cast<unsigned char>(s[i]);
        if (c == 0x1b) {
            if (i + 1 >= s.size()) break;
            char kind = s[i + 1];
            if (kind == '[') {
                std::size_t j = i + 2;
                while (j < s.size() && !(s[j] >= 0x40 && s[j] <= 0x7e)) ++j;
                i = j;
            } else if (kind == ']') {
                std::size_t j = i + 2;
                while (j < s.size() && s[j] != '\a' && !(s[j] == 0x1b && j + 1 < s.size() && s[j + 1] == '\\')) ++j;
                i = (j < s.size() && s[j] == 0x1b) ? j + 1 : j;
            } else {
                i += 1;
            }
            continue;
        }
        if ((c < 0x20 && c != '\t') || c == 0x7f) continue;
        out += static_cast<char>(c);
    }
    return out;
}

void OutputLines::feed(std::string_view bytes) {
    for (char c : bytes) {
        if (c == '\n' || c == '\r') {
            emit();
        } else {
            pending_ += c;
        }
    }
}

void OutputLines::finish() { emit(); }

void OutputLines::emit() {
    // An escape sequence is never split by CR or LF, so each piece is whole.
    std::string line = utf8_strip(strip_terminal_codes(utf8_sanitize(pending_)));
    pending_.clear();
    if (!line.empty() && on_line_) on_line_(line);
}

}  // namespace omb::setup
