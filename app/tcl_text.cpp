#include "app/tcl_text.h"

#include "platform/utf8.h"

namespace omb::app {
namespace {

// A 3-byte encoded surrogate half at s[i]: returns its value, or 0.
unsigned surrogate_at(std::string_view s, std::size_t i) {
    if (i + 2 >= s.size()) return 0;
    auto b0 = static_cast<unsigned char>(s[i]);
    auto b1 = static_cast<unsigned char>(s[i + 1]);
    auto b2 = static_cast<unsigned char>(s[i + 2]);
    if (b0 != 0xED || b1 < 0xA0 || b1 > 0xBF || (b2 & 0xC0) != 0x80) return 0;
    return 0xD000u | ((b1 & 0x3Fu) << 6) | (b2 & 0x3Fu);
}

}  // namespace

std::string utf8_from_tcl(std::string_view s) {
    std::string joined;
    joined.reserve(s.size());
    for (std::size_t i = 0; i < s.size();) {
        unsigned hi = surrogate_at(s, i);
        if (hi >= 0xD800 && hi <= 0xDBFF) {
            unsigned lo = surrogate_at(s, i + 3);
            if (lo >= 0xDC00 && lo <= 0xDFFF) {
                utf8_append(joined, 0x10000 + ((hi - 0xD800) << 10) + (lo - 0xDC00));
                i += 6;
                continue;
            }
        }
        if (static_cast<unsigned char>(s[i]) == 0xC0 && i + 1 < s.size() &&
            static_cast<unsigned char>(s[i + 1]) == 0x80) {
            joined += '\0';
            i += 2;
            continue;
        }
        joined += s[i];
        ++i;
    }
    return utf8_sanitize(joined);
}

}  // namespace omb::app
