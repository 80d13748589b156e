#include "setup/verify_setup.h"

#include "app/engine_loader.h"
#include "app/omb_app.h"
#include "app/settings_keys.h"
#include "app/startup.h"
#include "engine/whisper/hf_hub.h"
#include "lang/omb_lang.h"
#include "platform/log_sink.h"
#include "setup/health_check.h"
#include "setup/model_tiers.h"
#include "setup/recovery_dialog.h"

namespace omb::setup {

namespace {

std::string ui_text(std::string_view key, std::string_view fallback) {
    return lang::get_ui_string("en", key, fallback);
}

void say(const std::string& line) { platform::log_line(line); }

}  // namespace

bool verify_setup(app::OmbrixApp& app) {
    HealthSeams hs;
    hs.ai_consent = app._get_ai_consent();
    hs.find_ollama = [] { return find_ollama(); };
    hs.ensure_server = [](const std::string& ollama) { return ensure_ollama_server(ollama); };
    hs.list = [](const std::string& ollama) { return ollama_list(ollama); };
    hs.engine_loaded = app::has_transcribe();
    if (hs.engine_loaded) {
        const auto model = app::TRANSCRIBE_CONFIG().get("model", "");
        if (model.is_string()) hs.speech_model = model.get<std::string>();
    }
    hs.cache_root = whisper::hf::default_cache_dir();
    hs.text = ui_text;
    hs.log = say;
    const std::vector<Issue> issues = find_setup_issues(hs);
    if (issues.empty()) {
        say("[verify_setup] Allt OK — startar appen");
        return true;
    }
    say("[verify_setup] Öppnar recovery-dialog");

    std::string small_model(kDefaultSmallModel);
    for (const auto& i : issues)
        if (i.kind != IssueKind::whisper_missing) {
            // The Small tier of the start-up language; asked only when a local model may be needed.
            const auto tiers = wizard_models_for_language(app::APP_LANG);
            if (!tiers.empty() && !tiers.front().model_id.empty()) small_model = tiers.front().model_id;
            break;
        }
    RecoveryDialogSeams ds;
    ds.text = ui_text;
    ds.log = say;
    ds.icon = [&app](const std::string& name, int size) { return app._icon(name, size); };
    ds.logo_48 = app._logo_48_img;
    ds.logo_100 = app._logo_100_img;
    ds.fixers = std::make_shared<const FixerSeams>(
        real_fixer_seams(ui_text, small_model, hs.speech_model, hs.cache_root));
    switch (show_recovery_dialog(app.tk(), issues, std::move(ds))) {
        case RecoveryResult::continue_on:
            say("[recovery_dialog] Fortsätt");
            return true;
        case RecoveryResult::back:
            say("[recovery_dialog] Tillbaka till guiden");
            app._set_setting(app::settings_key::setup_complete, false);
            if (!app._show_setup_wizard(2)) return false;
            return verify_setup(app);
        case RecoveryResult::quit:
            break;
    }
    say("[recovery_dialog] Avslutar");
    return false;
}

}  // namespace omb::setup
