// Window titles as other programs read them. Tk writes _NET_WM_NAME in its
// internal form (characters beyond the BMP as surrogate halves, NUL as c0 80);
// this writes it again in real UTF-8. GUI thread only.
#pragma once

#include <string_view>

#include "tk/interp.h"

namespace omb::tk {

// `wm title` for the top-level window `path`, with _NET_WM_NAME in real UTF-8,
// now and whenever Tk maps the window (when it writes the title again).
void set_title(Interp& tk, std::string_view path, std::string_view utf8);

}  // namespace omb::tk
