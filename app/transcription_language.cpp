#include "app/transcription_language.h"

#include <algorithm>

#include "app/engine_hooks.h"
#include "app/engine_loader.h"
#include "app/omb_app.h"
#include "app/settings_keys.h"
#include "app/startup.h"
#include "engine/installed_speech_models.h"
#include "engine/llm/writer_prompts.h"
#include "lang/omb_lang.h"
#include "platform/log_sink.h"
#include "platform/utf8.h"

namespace omb::app {

using ojson = nlohmann::ordered_json;

TranscriptionLangState::TranscriptionLangState() : preload(std::make_shared<SpeechPreload>()) {}

// A preload still waiting for the start-up settings will never need them.
TranscriptionLangState::~TranscriptionLangState() { preload->cancel(); }

TranscriptionLangState& lang_state(OmbrixApp& app) {
    if (!app._lang_state) app._lang_state = std::make_shared<TranscriptionLangState>();
    return *app._lang_state;
}

namespace {

// The code's own pack's speech model; "" without one (no Swedish fall-back:
// another language's model would listen for the wrong language).
std::string pack_whisper_model(const std::string& code) {
    if (!HAS_LANG) return {};
    try {
        lang::Pack pack = lang::LANGUAGES().get(code);
        if (!pack) return {};
        auto it = pack->find("whisper_model");
        return it != pack->end() && it->is_string() ? it->get<std::string>() : std::string();
    } catch (const std::exception&) {
        return {};
    }
}

std::string saved_language(const OmbrixApp& app) {
    return app.data().setting_text(settings_key::transcription_language, APP_LANG);
}

}  // namespace

std::string lang_display_name(const std::string& code) {
    const std::string name = engine::writers::journ_lang_name(code);
    return name == "English" && code != "en" ? code : name;  // the table answers "English" for what it lacks
}

ojson engine_language_keys(const std::string& code) {
    ojson keys = ojson::object();
    const std::string model = pack_whisper_model(code);
    if (!model.empty()) keys["model"] = model;
    keys["language"] = code;
    return keys;
}

ui::Choices _get_supported_lang_choices(const OmbrixApp& app, const std::set<std::string>& installed) {
    ui::Choices out;
    if (HAS_LANG) {
        for (const lang::LanguageEntry& l : lang::get_available_languages()) {
            const std::string model = pack_whisper_model(l.code);
            if (model.empty() || !installed.count(model)) continue;
            const std::string name = engine::writers::journ_lang_name(l.code);
            out.emplace_back(l.code, name == "English" && l.code != "en" ? l.name : name);
        }
        std::stable_sort(out.begin(), out.end(), [](const auto& a, const auto& b) {
            return utf8_lower(a.second) < utf8_lower(b.second);
        });
    }
    if (out.empty()) {
        const std::string code = saved_language(app);
        out.emplace_back(code, lang_display_name(code));
    }
    return out;
}

ui::Choices _get_supported_lang_choices(const OmbrixApp& app) {
    return _get_supported_lang_choices(app, engine::_list_installed_whisper_models());
}

bool _all_languages_installed(const std::set<std::string>& installed) {
    if (installed.empty() || !HAS_LANG) return false;
    for (const lang::LanguageEntry& l : lang::get_available_languages()) {
        const std::string model = pack_whisper_model(l.code);
        if (model.empty() || !installed.count(model)) return false;
    }
    return true;
}

bool _all_languages_installed() { return _all_languages_installed(engine::_list_installed_whisper_models()); }

void _switch_transcription_lang(OmbrixApp& app, const std::string& code) {
    TranscriptionLangState& st = lang_state(app);
    app._set_setting(settings_key::transcription_language, code);
    const std::string name = lang_display_name(code);
    for (auto& [prefix, d] : st.dropdowns) app.tk().set_var(d.var, name);
    if (st.settings_select) {
        try {
            st.settings_select(code);
        } catch (...) {
            // The Settings box only mirrors the choice.
        }
    }
    // Model and language change together, and together with the preload's
    // generation: a worker copying the settings gets the old pair or the new.
    const ojson keys = engine_language_keys(code);
    st.preload->drop([&] { TRANSCRIBE_CONFIG().update(keys); });
    if (has_transcribe() && engine_hooks().set_language) engine_hooks().set_language(code);
    const ojson model = TRANSCRIBE_CONFIG().get("model", "");
    platform::log_line("  🌍 Transkriptionsspråk: " + name + " (" + (model.is_string() ? model.get<std::string>() : "") +
                       ")");
    // The next recording, import or watched file finds the new model loaded.
    if (st.preload_started) st.preload->start();
}

void _refresh_tab_lang_dropdowns(OmbrixApp& app) {
    const ui::Choices choices = _get_supported_lang_choices(app);
    for (auto& [prefix, d] : lang_state(app).dropdowns)
        if (d.dropdown && d.dropdown->_dd_choices) *d.dropdown->_dd_choices = choices;
}

}  // namespace omb::app
