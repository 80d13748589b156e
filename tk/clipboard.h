// The CLIPBOARD selection, served from C++ so that other programs get real
// UTF-8: Tk's own clipboard hands out its internal form (characters beyond
// the BMP as surrogate halves, NUL as c0 80). GUI thread only.
#pragma once

#include <string_view>

#include "tk/interp.h"

namespace omb::tk {

// Makes the program the owner of CLIPBOARD with `utf8` as its content: as
// UTF8_STRING to other programs byte for byte, as STRING in Latin-1, and to
// this program's own `clipboard get` as the same text.
void set_clipboard(Interp& tk, std::string_view utf8);

// True while the program owns CLIPBOARD (another program's copy ends it).
bool owns_clipboard(Interp& tk);

// When the program owns CLIPBOARD and a clipboard manager runs (an owner of
// CLIPBOARD_MANAGER), asks it to keep the content (SAVE_TARGETS) and serves
// its requests until it answers or `timeout_ms` pass. Returns whether it
// answered. Called before the window goes, so a copy survives the quit.
bool hand_clipboard_to_manager(Interp& tk, int timeout_ms = 2000);

}  // namespace omb::tk
