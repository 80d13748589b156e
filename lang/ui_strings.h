// User-interface texts: looked up by key in the English pack's "ui" object,
// with the caller's fallback text when the pack lacks the key.
#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace omb {

// The language of every user-interface text, whatever the user chose.
inline constexpr std::string_view GUI_LANG = "en";

// One named value for `_p`.
struct PArg {
    std::string name;
    std::string value;
    PArg(std::string n, std::string v) : name(std::move(n)), value(std::move(v)) {}
    PArg(std::string n, const char* v) : name(std::move(n)), value(v) {}
    PArg(std::string n, std::string_view v) : name(std::move(n)), value(v) {}
    PArg(std::string n, int v) : name(std::move(n)), value(std::to_string(v)) {}
    PArg(std::string n, long v) : name(std::move(n)), value(std::to_string(v)) {}
    PArg(std::string n, long long v) : name(std::move(n)), value(std::to_string(v)) {}
    PArg(std::string n, unsigned long v) : name(std::move(n)), value(std::to_string(v)) {}
    PArg(std::string n, double v);
};

// The text of `key`, unchanged (placeholders stay in it).
std::string _s(std::string_view key, std::string_view fallback = "");
// The text of `key` from the English pack; with values, each {name} is
// replaced by its value and doubled braces become single ones. Never fails:
// an unknown placeholder stays as written and extra values are ignored.
std::string _p(std::string_view key, std::string_view fallback = "");
std::string _p(std::string_view key, std::string_view fallback, const std::vector<PArg>& values);

// The placeholder filling of `_p`, on any text.
std::string fill_placeholders(std::string_view text, const std::vector<PArg>& values);

}  // namespace omb
