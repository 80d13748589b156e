// The program's one look: a warm light theme on the themed widgets.
#pragma once

#include <string>
#include <vector>

#include "tk/interp.h"

namespace omb::ui {

// What apply_light_theme leaves behind for the widget builders.
struct ThemeInfo {
    bool light_theme = false;                     // always true once applied
    std::vector<std::string> tab_accent_colors;   // of the rounded tab styles
    std::vector<std::string> rounded_tab_styles;  // "" where a style failed
    std::vector<std::string> rounded_tab_images;  // kept alive for Tk
};

// Sets the root background, switches to "clam" and configures the named
// styles and the workspace progress-bar styles. Call once, before any page.
ThemeInfo apply_light_theme(tk::Interp& tk);

}  // namespace omb::ui
