// The canvas buttons of the workspace rows: their looks, and the label of a
// button whose icon may be missing.
#pragma once

#include <functional>
#include <string>

#include "app/ui/color_button.h"
#include "app/ui/glyphs.h"

namespace omb::workspaces {

struct ButtonLook {
    const char* bg;
    const char* fg;
    const char* hover;  // "" for none
    int size;
    bool bold;
    int padx, pady;
};

inline constexpr ButtonLook kPlainRowLook{"#E8E3DB", "#4A4340", "#DDD8D0", 11, false, 16, 6};   // Import, toggle
inline constexpr ButtonLook kPlainSmallLook{"#E8E3DB", "#4A4340", "#DDD8D0", 10, false, 14, 5}; // Copy, Clear all
inline constexpr ButtonLook kSaveLook{"#5A8A5A", "#FFFFFF", "", 10, true, 14, 5};
inline constexpr ButtonLook kWebcertLook{"#5B8EC4", "#FFFFFF", "", 10, true, 12, 4};

inline ui::ColorButtonOptions button_options(const ButtonLook& look, std::string text, std::string image,
                                             std::function<void()> command) {
    ui::ColorButtonOptions o;
    o.text = std::move(text);
    o.image = std::move(image);
    o.bg = look.bg;
    o.fg = look.fg;
    o.activebackground = look.hover;
    o.font = tk::Font{"Segoe UI", look.size, look.bold};
    o.padx = look.padx;
    o.pady = look.pady;
    o.command = std::move(command);
    return o;
}

// " text" beside an icon; without the icon, its glyph (or stand-in) first.
inline std::string icon_label(const std::string& image, const std::string& glyph_name, const std::string& text) {
    return image.empty() ? ui::glyph(glyph_name) + " " + text : " " + text;
}

}  // namespace omb::workspaces
