// The program's two logos as base64 PNG (RGBA): a 48x48 mark, the window icon,
// and a 272x40 mark with the name, shown at the top of dialogs.
#pragma once

#include <string>

#include "tk/interp.h"

namespace omb::ui {

struct LogoImages {
    std::string logo_48, logo_100;  // Tk image names; both "" when they cannot be made
};

// Makes both images and sets the 48x48 one as the default icon of every
// window. A failure leaves both empty and the toolkit's own icon.
LogoImages make_logo_images(tk::Interp& tk);

extern const char* const LOGO_48_PNG_B64;
extern const char* const LOGO_272_PNG_B64;

}  // namespace omb::ui
