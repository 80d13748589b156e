#include "app/omb_app.h"

#include "app/settings_keys.h"
#include "app/startup.h"

namespace omb::app {

OmbrixApp::OmbrixApp(const std::filesystem::path& data_file) {
    try {
        data_ = std::make_unique<DataManager>(data_file);
    } catch (...) {
        std::throw_with_nested(std::runtime_error("the data file " + data_file.string() +
                                                  " could not be loaded"));
    }
    _build_window();
}

OmbrixApp::OmbrixApp() : OmbrixApp(DATA_FILE) {}

OmbrixApp::~OmbrixApp() {
    // Widgets and their callbacks go before the objects they point at.
    tk_.reset();
}

void OmbrixApp::_tell_unreadable_data_file() {
    if (!data_->last_load_failed() || data_->load_failure_seen()) return;
    _show_error(_p("data_unreadable_title", "The data file could not be read"),
                _p("data_unreadable_msg",
                   "The data file\n{path}\ncould not be read: {error}\n\n"
                   "It has not been changed. Ombrix goes on without its phrases and settings. When something "
                   "is saved, the file is first moved to\n{aside}\nso that nothing in it is lost.",
                   {{"path", data_->filepath.string()},
                    {"error", data_->load_error()},
                    {"aside", data_->broken_file_aside().string()}}));
    // Only now may a save move the file aside and write a new one.
    data_->mark_load_failure_seen();
}

void OmbrixApp::_set_setting(std::string_view key, ojson value) {
    data_->set_setting(key, std::move(value));
}

std::string OmbrixApp::_get_ai_consent() const { return data_->setting_text(settings_key::ai_consent); }

void OmbrixApp::_set_ai_consent(std::string_view value) { _set_setting(settings_key::ai_consent, std::string(value)); }

}  // namespace omb::app
