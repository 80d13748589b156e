// The Settings page's transcription-language card: the languages with their
// installed marks, the download of a language's speech model (the language
// switches only once it is in the cache), the installed models with their
// Uninstall, and the mirror of the first-run wizard's download. GUI thread.
#pragma once

#include <filesystem>
#include <functional>
#include <string>

#include "app/omb_app.h"

namespace omb::setup {

class SettingsPage;

struct TransLangCardSeams {
    // Empty: the hub client's cache root.
    std::filesystem::path cache_root;
    // Worker thread, blocking: the model's files into the cache; throws on
    // failure. Default: the hub client's checked, resumed download.
    std::function<void(const std::filesystem::path& root, const std::string& repo)> download;
    // The yes/no box; true for yes. Default: a Tk message box.
    std::function<bool(const std::string& title, const std::string& message)> confirm;
};

// The card's widgets and text variables, for the language switch and tests.
struct TransLangCardView {
    std::string combo, download_btn, installed_lbl, status_var, warning_var, installed_list;
};

// Builds the card into `slot` (a frame in the page's card order). The card
// lives as long as the slot.
TransLangCardView build_trans_lang_card(app::OmbrixApp& app, const std::string& slot, TransLangCardSeams seams = {});

// Sets the page's builder and the language switch's hook into the card's list.
void install_trans_lang_card(app::OmbrixApp& app, SettingsPage& page, TransLangCardSeams seams = {});

}  // namespace omb::setup
