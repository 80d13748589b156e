// Font families and glyph coverage.
#pragma once

#include <string>
#include <string_view>

namespace omb::tk {

// The installed family for a family name the program uses: "Segoe UI" is
// DejaVu Sans here, "Consolas" DejaVu Sans Mono; other names pass unchanged.
std::string resolve_family(std::string_view family);

// Whether every character of `utf8` can be drawn by some installed font
// (spaces and variation selectors need none). Tk draws a box otherwise.
bool glyphs_available(std::string_view utf8);

// `text` when it can be drawn, else `fallback`.
std::string drawable_or(std::string_view text, std::string_view fallback);

}  // namespace omb::tk
