// Saving a workspace's result text as a Word document.
#include <ctime>

#include "app/docx_writer.h"
#include "app/omb_app.h"

namespace omb::app {

std::string OmbrixApp::_ask_save_docx_path(const std::string& initial_file) {
    return tk_->call({"tk_getSaveFile", "-parent", root, "-title", "Save as Word document",
                      "-defaultextension", ".docx",
                      "-filetypes", std::vector<std::string>{"{Word-dokument} {*.docx}"},
                      "-initialfile", initial_file});
}

void OmbrixApp::_show_error(const std::string& title, const std::string& message) {
    tk_->call({"tk_messageBox", "-parent", root, "-icon", "error", "-type", "ok", "-title", title,
               "-message", message});
}

void OmbrixApp::_save_text_to_docx(const std::string& text_widget, const std::string& base_name) {
    std::string text = tk_->call({text_widget, "get", "1.0", "end-1c"});
    const char* ws = " \t\r\n\f\v";
    const auto b = text.find_first_not_of(ws);
    if (b == std::string::npos) return;
    text = text.substr(b, text.find_last_not_of(ws) - b + 1);

    char date[16];
    const std::time_t now = std::time(nullptr);
    std::tm local{};
    localtime_r(&now, &local);
    std::strftime(date, sizeof date, "%Y-%m-%d", &local);
    const std::string path = _ask_save_docx_path(base_name + "_" + date + ".docx");
    if (path.empty()) return;
    try {
        save_docx(path, note_to_docx_blocks(text));
    } catch (const std::exception& e) {
        _show_error("Error", std::string("Could not save:\n") + e.what());
    }
}

}  // namespace omb::app
