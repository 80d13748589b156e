#include "platform/utf8.h"

#include <utf8proc.h>

#include <vector>

namespace omb {
namespace {

constexpr utf8proc_int32_t kReplacement = 0xFFFD;

// Decodes s into code points, invalid bytes becoming U+FFFD (one per byte).
std::vector<utf8proc_int32_t> decode(std::string_view s) {
    std::vector<utf8proc_int32_t> out;
    out.reserve(s.size());
    auto p = reinterpret_cast<const utf8proc_uint8_t*>(s.data());
    utf8proc_ssize_t left = static_cast<utf8proc_ssize_t>(s.size());
    while (left > 0) {
        utf8proc_int32_t cp = 0;
        utf8proc_ssize_t n = utf8proc_iterate(p, left, &cp);
        if (n <= 0) {
            out.push_back(kReplacement);
            n = 1;
        } else {
            out.push_back(cp);
        }
        p += n;
        left -= n;
    }
    return out;
}

void append(std::string& out, utf8proc_int32_t cp) {
    utf8proc_uint8_t buf[4];
    utf8proc_ssize_t n = utf8proc_encode_char(cp, buf);
    out.append(reinterpret_cast<const char*>(buf), static_cast<std::size_t>(n));
}

std::string encode(const std::vector<utf8proc_int32_t>& cps, std::size_t from, std::size_t to) {
    std::string out;
    out.reserve(to - from);
    for (std::size_t i = from; i < to; ++i) append(out, cps[i]);
    return out;
}

}  // namespace

void utf8_append(std::string& out, char32_t cp) { append(out, static_cast<utf8proc_int32_t>(cp)); }

std::u32string utf8_decode(std::string_view s) {
    auto cps = decode(s);
    std::u32string out;
    out.reserve(cps.size());
    for (auto cp : cps) out.push_back(static_cast<char32_t>(cp));
    return out;
}

std::string utf8_encode(std::u32string_view cps) {
    std::string out;
    out.reserve(cps.size());
    for (char32_t c : cps) utf8_append(out, c);
    return out;
}

std::string utf8_sanitize(std::string_view s) {
    auto cps = decode(s);
    return encode(cps, 0, cps.size());
}

std::size_t utf8_length(std::string_view s) { return decode(s).size(); }

std::string utf8_substr(std::string_view s, std::size_t start, std::size_t count) {
    auto cps = decode(s);
    if (start >= cps.size()) return {};
    std::size_t end = count >= cps.size() - start ? cps.size() : start + count;
    return encode(cps, start, end);
}

std::string utf8_lower(std::string_view s) {
    auto cps = decode(s);
    std::string out;
    out.reserve(s.size());
    for (auto cp : cps) append(out, utf8proc_tolower(cp));
    return out;
}

bool utf8_is_space(char32_t c) {
    // The characters Python's str.isspace() accepts.
    switch (c) {
        case 0x09: case 0x0A: case 0x0B: case 0x0C: case 0x0D:
        case 0x1C: case 0x1D: case 0x1E: case 0x1F: case 0x20:
        case 0x85: case 0xA0: case 0x1680: case 0x2028: case 0x2029:
        case 0x202F: case 0x205F: case 0x3000:
            return true;
        default:
            return c >= 0x2000 && c <= 0x200A;
    }
}

std::string utf8_strip(std::string_view s) {
    auto cps = decode(s);
    std::size_t b = 0, e = cps.size();
    while (b < e && utf8_is_space(static_cast<char32_t>(cps[b]))) ++b;
    while (e > b && utf8_is_space(static_cast<char32_t>(cps[e - 1]))) --e;
    return encode(cps, b, e);
}

}  // namespace omb
