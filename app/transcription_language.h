// The one transcription language of all four workspace pages: the switch that
// changes it (the speech model, the recogniser's language and the engine's
// note language together), the languages offered (those whose speech model is
// in the local cache), the pages' dropdowns and the shared preloaded model.
// GUI thread only, except where said.
#pragma once

#include <functional>
#include <map>
#include <memory>
#include <set>
#include <string>

#include <nlohmann/json.hpp>

#include "app/speech_preload.h"
#include "app/ui/widgets.h"

namespace omb::app {

class OmbrixApp;

// A page's language dropdown and the variable it shows.
struct LangDropdown {
    std::string var;
    std::shared_ptr<ui::Dropdown> dropdown;
};

struct TranscriptionLangState {
    TranscriptionLangState();
    ~TranscriptionLangState();
    // By page prefix ("trans", "journ", "dict", "meet").
    std::map<std::string, LangDropdown> dropdowns;
    // Selects the code in the Settings page's language box, when it has one.
    std::function<void(const std::string& code)> settings_select;
    // The shared speech model; started by the Consultation page's build.
    std::shared_ptr<SpeechPreload> preload;
    bool preload_started = false;
};
TranscriptionLangState& lang_state(OmbrixApp& app);

// The English name of a code, or the code itself when the name table lacks it.
std::string lang_display_name(const std::string& code);
// The engine settings a code stands for: `language`, and `model` when the
// code's own pack names a speech model. Read from the packs only when present.
nlohmann::ordered_json engine_language_keys(const std::string& code);

// (code, display name) of each language whose pack's speech model is
// installed, sorted by name ignoring case; else the saved language alone.
ui::Choices _get_supported_lang_choices(const OmbrixApp& app, const std::set<std::string>& installed);
ui::Choices _get_supported_lang_choices(const OmbrixApp& app);
// Every language of the index has its speech model installed.
bool _all_languages_installed(const std::set<std::string>& installed);
bool _all_languages_installed();

// The switch: saves the setting, shows the name in every page's dropdown and
// the Settings page, changes model and language of the engine settings in one
// step with the dropped preload, sets the engine's language, and starts a new
// preload when one was running.
void _switch_transcription_lang(OmbrixApp& app, const std::string& code);
// Puts the offered languages into every page dropdown's list, in place.
void _refresh_tab_lang_dropdowns(OmbrixApp& app);

}  // namespace omb::app
