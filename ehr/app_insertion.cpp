#include "ehr/app_insertion.h"

#include "app/omb_app.h"
#include "ehr/tk_clipboard_task.h"
#include "ehr/x11_tc_control.h"
#include "tk/clipboard.h"

namespace omb::ehr {

std::shared_ptr<TcInsertion> make_app_insertion(app::OmbrixApp& app, app::ConsultationNote& page) {
    InsertionSeams s;
    s.ask_yes_no = [&app](const std::string& title, const std::string& message) {
        return app._ask_yes_no(app.root, title, message);
    };
    s.show_info = [&app](const std::string& title, const std::string& message) {
        app.tk().call({"tk_messageBox", "-icon", "info", "-type", "ok", "-title", title, "-message", message});
    };
    s.show_error = [&app](const std::string& title, const std::string& message) { app._show_error(title, message); };
    s.hide = [&app] { app._hide(); };
    s.watch_escape = [&app](std::function<void()> on_escape) {
        // Watched, not grabbed: the EHR still gets the key.
        return app.hotkeys() && !app.hotkeys()->add_hotkey("escape", std::move(on_escape), nullptr, false).empty();
    };
    s.unwatch_escape = [&app] {
        if (app.hotkeys()) app.hotkeys()->remove_hotkey("<esc>");
    };
    s.post_gui = [&app](std::function<void()> fn) { app.tk().post(std::move(fn)); };
    s.set_clipboard = [&app](const std::string& text) { tk::set_clipboard(app.tk(), text); };
    auto control = std::make_shared<X11TcControl>("", tk_clipboard_setter(app.tk()));
    return std::make_shared<TcInsertion>(page, control, app._uia, nullptr, app._abort, std::move(s));
}

}  // namespace omb::ehr
