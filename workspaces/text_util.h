// Small text helpers of the workspace pages.
#pragma once

#include <string>
#include <string_view>

#include "engine/pipeline/segment.h"

namespace omb::workspaces {

inline std::string strip(std::string_view s) {
    constexpr std::string_view ws = " \t\r\n\f\v";
    const auto b = s.find_first_not_of(ws);
    if (b == std::string_view::npos) return {};
    return std::string(s.substr(b, s.find_last_not_of(ws) - b + 1));
}

// The segments' texts, one a line, stripped.
inline std::string joined_transcript(const engine::Segments& segs) {
    std::string s;
    for (const auto& seg : segs) s += (s.empty() ? "" : "\n") + seg.text;
    return strip(s);
}

// The first `n` code points of UTF-8 text.
inline std::string first_code_points(std::string_view s, std::size_t n) {
    std::size_t i = 0, seen = 0;
    for (; i < s.size(); ++i) {
        if ((static_cast<unsigned char>(s[i]) & 0xC0) != 0x80) {
            if (seen == n) break;
            ++seen;
        }
    }
    return std::string(s.substr(0, i));
}

}  // namespace omb::workspaces
