// Helpers for dialog windows over the main window.
#pragma once

#include <string>

#include "tk/interp.h"

namespace omb::ui {

// Makes `dialog` transient to the main window only while the main window is
// shown: a dialog transient to a withdrawn root would never be mapped.
// Returns whether it was made transient.
bool make_transient(tk::Interp& tk, const std::string& dialog);

}  // namespace omb::ui
