// Text helpers that work by code point, as the user sees characters.
// All input is UTF-8; invalid bytes are treated as U+FFFD.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace omb {

// Replaces every invalid UTF-8 sequence by U+FFFD.
std::string utf8_sanitize(std::string_view s);
// Number of code points.
std::size_t utf8_length(std::string_view s);
// Up to `count` code points starting at code point `start`.
std::string utf8_substr(std::string_view s, std::size_t start,
                        std::size_t count = std::string_view::npos);
// Full Unicode lower-casing (Å -> å, Σ -> σ).
std::string utf8_lower(std::string_view s);
// Unicode whitespace removed from both ends (like Python's str.strip()).
std::string utf8_strip(std::string_view s);
bool utf8_is_space(char32_t c);
// Appends the UTF-8 encoding of code point `cp`.
void utf8_append(std::string& out, char32_t cp);
// The code points of s (an invalid byte gives one U+FFFD), and back to UTF-8.
std::u32string utf8_decode(std::string_view s);
std::string utf8_encode(std::u32string_view cps);

}  // namespace omb
