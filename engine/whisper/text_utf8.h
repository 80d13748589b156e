// Small UTF-8 helpers for the tokenizer (the library stays free of app code).
#pragma once

#include <string>
#include <string_view>

namespace whisper::detail {

// Appends the UTF-8 form of code point `cp`.
void append_utf8(std::string& out, char32_t cp);

// Replaces every invalid sequence by U+FFFD, one per maximal invalid subpart
// (the usual "lossy" rule: a truncated lead+continuation run counts once, a
// stray continuation byte counts on its own).
std::string utf8_lossy(std::string_view bytes);

// Decodes `s` into code points; returns false on invalid UTF-8.
bool utf8_decode(std::string_view s, std::u32string& out);

}  // namespace whisper::detail
