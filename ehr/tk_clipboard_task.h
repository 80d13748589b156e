// Setting Tk's clipboard from a worker thread: a task posted to the GUI
// thread sets it, and the worker waits for it to report done. Tk keeps
// serving the clipboard while the window is hidden.
#pragma once

#include "ehr/x11_tc_control.h"

namespace omb::tk {
class Interp;
}

namespace omb::ehr {

// The worker waits at most `timeout_seconds`; called on the GUI thread
// itself it would wait that long and fail, so it never runs the task inline.
ClipboardSetter tk_clipboard_setter(tk::Interp& tk, double timeout_seconds = 3.0);

}  // namespace omb::ehr
