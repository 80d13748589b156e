#include "engine/llm/llm_text.h"

#include "platform/utf8.h"

#include <utf8proc.h>

namespace omb::engine {

namespace {

// The code point that starts at s[i], and its length.
char32_t decode_at(std::string_view s, std::size_t i, std::size_t* len) {
    utf8proc_int32_t cp = 0;
    auto n = utf8proc_iterate(reinterpret_cast<const utf8proc_uint8_t*>(s.data() + i),
                              static_cast<utf8proc_ssize_t>(s.size() - i), &cp);
    if (n <= 0) {
        *len = 1;
        return 0xFFFD;
    }
    *len = static_cast<std::size_t>(n);
    return static_cast<char32_t>(cp);
}

// The code point that ends just before s[i].
char32_t decode_before(std::string_view s, std::size_t i) {
    std::size_t start = i - 1;
    while (start > 0 && (static_cast<unsigned char>(s[start]) & 0xC0) == 0x80 && i - start < 4)
        --start;
    std::size_t len = 0;
    return decode_at(s, start, &len);
}

bool is_word_char(char32_t c) {
    auto cat = utf8proc_category(static_cast<utf8proc_int32_t>(c));
    return cat >= UTF8PROC_CATEGORY_LU && cat <= UTF8PROC_CATEGORY_NO;  // letters, marks, digits
}

// Scripts written without spaces between words.
bool is_unspaced_script(char32_t c) {
    return (c >= 0x0E00 && c <= 0x0EFF) ||                       // Thai, Lao
           (c >= 0x1000 && c <= 0x109F) ||                       // Myanmar
           (c >= 0x1780 && c <= 0x17FF) ||                       // Khmer
           (c >= 0x3040 && c <= 0x30FF) || (c >= 0x31F0 && c <= 0x31FF) ||  // kana
           (c >= 0x3400 && c <= 0x4DBF) || (c >= 0x4E00 && c <= 0x9FFF) ||  // Han
           (c >= 0xF900 && c <= 0xFAFF) || (c >= 0xFF66 && c <= 0xFF9F) ||
           (c >= 0x20000 && c <= 0x3FFFF);
}

}  // namespace

std::vector<std::string> split_lines(std::string_view s) {
    std::vector<std::string> out;
    std::size_t start = 0;
    while (true) {
        std::size_t nl = s.find('\n', start);
        if (nl == std::string_view::npos) {
            out.emplace_back(s.substr(start));
            return out;
        }
        out.emplace_back(s.substr(start, nl - start));
        start = nl + 1;
    }
}

std::string join(const std::vector<std::string>& parts, std::string_view sep) {
    std::string out;
    for (std::size_t i = 0; i < parts.size(); ++i) {
        if (i) out.append(sep);
        out.append(parts[i]);
    }
    return out;
}

std::string strip_chars(std::string_view s, std::string_view chars) {
    auto cps = utf8_decode(s);
    auto set = utf8_decode(chars);
    std::size_t b = 0, e = cps.size();
    while (b < e && set.find(cps[b]) != std::u32string::npos) ++b;
    while (e > b && set.find(cps[e - 1]) != std::u32string::npos) --e;
    return utf8_encode(std::u32string_view(cps).substr(b, e - b));
}

std::string rstrip_chars(std::string_view s, std::string_view chars) {
    auto cps = utf8_decode(s);
    auto set = utf8_decode(chars);
    std::size_t e = cps.size();
    while (e > 0 && set.find(cps[e - 1]) != std::u32string::npos) --e;
    return utf8_encode(std::u32string_view(cps).substr(0, e));
}

std::string rstrip_space(std::string_view s) {
    auto cps = utf8_decode(s);
    std::size_t e = cps.size();
    while (e > 0 && utf8_is_space(cps[e - 1])) --e;
    return utf8_encode(std::u32string_view(cps).substr(0, e));
}

std::vector<std::string> split_words(std::string_view s) {
    std::vector<std::string> out;
    std::u32string cur;
    for (char32_t c : utf8_decode(s)) {
        if (utf8_is_space(c)) {
            if (!cur.empty()) out.push_back(utf8_encode(cur));
            cur.clear();
        } else {
            cur.push_back(c);
        }
    }
    if (!cur.empty()) out.push_back(utf8_encode(cur));
    return out;
}

std::string capitalize(std::string_view s) {
    auto cps = utf8_decode(s);
    for (std::size_t i = 0; i < cps.size(); ++i) {
        auto c = static_cast<utf8proc_int32_t>(cps[i]);
        cps[i] = static_cast<char32_t>(i == 0 ? utf8proc_toupper(c) : utf8proc_tolower(c));
    }
    return utf8_encode(cps);
}

bool contains(std::string_view hay, std::string_view needle) {
    return hay.find(needle) != std::string_view::npos;
}

std::vector<std::size_t> word_start_matches(std::string_view hay, std::string_view needle) {
    std::vector<std::size_t> out;
    if (needle.empty()) return out;
    std::size_t first_len = 0;
    const bool needle_unspaced = is_unspaced_script(decode_at(needle, 0, &first_len));
    for (std::size_t pos = hay.find(needle); pos != std::string_view::npos;
         pos = hay.find(needle, pos + 1)) {
        if (pos == 0 || needle_unspaced) {
            out.push_back(pos);
            continue;
        }
        char32_t before = decode_before(hay, pos);
        if (!is_word_char(before) || is_unspaced_script(before)) out.push_back(pos);
    }
    return out;
}

bool contains_at_word_start(std::string_view hay, std::string_view needle) {
    return !word_start_matches(hay, needle).empty();
}

}  // namespace omb::engine
