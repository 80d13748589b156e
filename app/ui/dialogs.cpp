#include "app/ui/dialogs.h"

namespace omb::ui {

bool make_transient(tk::Interp& tk, const std::string& dialog) {
    if (tk.call({"wm", "state", "."}) != "normal") return false;
    tk.call({"wm", "transient", dialog, "."});
    return true;
}

}  // namespace omb::ui
