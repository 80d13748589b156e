// The fixed colours of the light theme: the theme's styles, the window and
// the page builders all take them from here.
#pragma once

namespace omb::ui {

struct Palette {
    const char* t_bg = "#F5F0E8";   // window and bar background
    const char* t_bg2 = "#EBE6DE";
    const char* t_card = "#FFFFFF";
    const char* t_fg = "#2A231C";
    const char* t_fg2 = "#4A4340";
    const char* t_fg3 = "#8A8278";
    const char* t_grn = "#5A8A5A";
    const char* t_blu = "#3A7ABF";
    const char* t_btn_go = "#5A8A5A";
};

inline constexpr Palette light_palette{};

}  // namespace omb::ui
