// The emoji and symbols that stand in for icons, each with a plain-text
// stand-in for when no installed font can draw it.
#pragma once

#include <string>
#include <vector>

namespace omb::ui {

struct FallbackGlyph {
    std::string name;   // what it stands for
    std::string glyph;  // the emoji or symbol
    std::string text;   // shown when the glyph cannot be drawn
};

const std::vector<FallbackGlyph>& fallback_glyphs();

// The glyph of `name` when it can be drawn, else its text stand-in; `name`
// unknown: "".
std::string glyph(const std::string& name);

}  // namespace omb::ui
