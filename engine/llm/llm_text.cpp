#include "engine/llm/llm_text.h"

#include "platform/utf8.h"

#include <utf8proc.h>

namespace omb::engine {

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

}  // namespace omb::engine
