#include "lang/ui_strings.h"

#include <charconv>

#include "lang/omb_lang.h"

namespace omb {

PArg::PArg(std::string n, double v) : name(std::move(n)) {
    char buf[64];
    auto res = std::to_chars(buf, buf + sizeof buf, v);
    value.assign(buf, res.ptr);
}

std::string _s(std::string_view key, std::string_view fallback) {
    return lang::get_ui_string(GUI_LANG, key, fallback);
}

std::string _p(std::string_view key, std::string_view fallback) {
    return lang::get_ui_string("en", key, fallback);
}

std::string _p(std::string_view key, std::string_view fallback, const std::vector<PArg>& values) {
    std::string text = lang::get_ui_string("en", key, fallback);
    if (values.empty()) return text;  // without values the text is returned as it stands
    return fill_placeholders(text, values);
}

std::string fill_placeholders(std::string_view text, const std::vector<PArg>& values) {
    std::string out;
    out.reserve(text.size());
    std::size_t i = 0;
    while (i < text.size()) {
        char c = text[i];
        if (c == '{' && i + 1 < text.size() && text[i + 1] == '{') {
            out += '{';
            i += 2;
            continue;
        }
        if (c == '}' && i + 1 < text.size() && text[i + 1] == '}') {
            out += '}';
            i += 2;
            continue;
        }
        if (c == '{') {
            std::size_t close = text.find('}', i + 1);
            if (close != std::string_view::npos) {
                std::string_view field = text.substr(i + 1, close - i - 1);
                // "{n:>3}" and "{n!r}" name the value n; what follows the name is ignored.
                std::string_view name = field.substr(0, field.find_first_of(":!"));
                for (const auto& v : values) {
                    if (v.name == name && !name.empty()) {
                        out += v.value;
                        i = close + 1;
                        goto next;
                    }
                }
            }
        }
        out += c;
        ++i;
    next:;
    }
    return out;
}

}  // namespace omb
