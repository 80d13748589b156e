// OmbrixApp::run: from the hidden window to a running program; and the ways
// the program is hidden, shown again and ended.
#include <chrono>
#include <cstdio>

#include "app/debug_log.h"
#include "app/engine_hooks.h"
#include "app/engine_loader.h"
#include "app/omb_app.h"
#include "app/settings_keys.h"
#include "app/startup.h"
#include "app/transcription_language.h"
#include "lang/omb_lang.h"
#include "platform/global_hotkeys.h"
#include "platform/log_sink.h"
#include "tk/clipboard.h"

namespace omb::app {

EngineHooks& engine_hooks() {
    static EngineHooks hooks;
    return hooks;
}

namespace {

void say(const std::string& line) { platform::log_line(line); }

}  // namespace

bool OmbrixApp::_show_setup_wizard(int start_step) {
    if (run_steps.show_setup_wizard) return run_steps.show_setup_wizard(start_step);
    say("  ⚠ Första start-guiden finns inte i den här versionen (steg " + std::to_string(start_step) +
        ") — fortsätter utan den");
    return true;
}

void OmbrixApp::_apply_remote_model_config() {
    if (run_steps.apply_remote_model_config) run_steps.apply_remote_model_config();
}

bool OmbrixApp::_verify_setup() { return !run_steps.verify_setup || run_steps.verify_setup(); }

void OmbrixApp::_check_version_async() {
    if (run_steps.check_version_async) run_steps.check_version_async();
}

void OmbrixApp::_cleanup_leftover_files() {
    if (run_steps.cleanup_leftover_files) run_steps.cleanup_leftover_files();
}

void OmbrixApp::_build_deferred_tabs() {
    if (_deferred_tab_builders.empty()) return;
    const auto t0 = std::chrono::steady_clock::now();
    auto builders = std::move(_deferred_tab_builders);
    _deferred_tab_builders.clear();
    for (auto& build : builders) build();
    const double s = std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
    char buf[64];
    std::snprintf(buf, sizeof buf, "  Flikar byggda på %.2fs", s);
    say(buf);
}

void OmbrixApp::_apply_engine_language() {
    const std::string code = data_->setting_text(settings_key::transcription_language, APP_LANG);
    if (code != "sv") {
        // Model and language in one step, by the same pack rule as the switch.
        const ojson keys = engine_language_keys(code);
        if (keys.contains("model")) say("  🌍 Whisper: " + keys["model"].get<std::string>());
        TRANSCRIBE_CONFIG().update(keys);
    } else if (APP_LANG != "sv") {
        TRANSCRIBE_CONFIG().set("language", "sv");
    }
    // The engine's own language state follows every saved language, Swedish
    // included, so its prompts and fall-back model match the recogniser's.
    if (engine_hooks().set_language) engine_hooks().set_language(code);
}

void OmbrixApp::_apply_saved_llm_model() {
    // The tier chosen on the Settings page writes the notes, over the remote default.
    const std::string model = data_->setting_text(settings_key::llm_model);
    if (!model.empty() && has_transcribe()) TRANSCRIBE_CONFIG().set("llm_model", model);
}

void OmbrixApp::_register_global_hotkeys() {
    hotkeys_ = std::make_unique<platform::GlobalHotkeys>();
    if (!hotkeys_->available()) {
        say("  ⚠ Global kortkommando-modul saknas (" + hotkeys_->unavailable_reason() + ")");
        say("  ⚠ Globala kortkommandon (Ctrl+Alt+Q, Ctrl+Alt+F) fungerar inte utan den");
        hotkeys_.reset();
        return;
    }
    // The callbacks run on the listener's thread: they only post the action.
    std::string why;
    quit_chord_ = !hotkeys_->add_hotkey("ctrl+alt+q", [this] { tk_->post([this] { _quit(); }); }, &why).empty();
    if (!quit_chord_) say("  ⚠ Ctrl+Alt+Q kunde inte registreras: " + why);
    show_chord_ = !hotkeys_->add_hotkey("ctrl+alt+f", [this] { tk_->post([this] { _show(); }); }, &why).empty();
    if (!show_chord_) say("  ⚠ Ctrl+Alt+F kunde inte registreras: " + why);
    if (quit_chord_ || show_chord_)
        say(std::string("  Globala kortkommandon:") + (quit_chord_ ? " Ctrl+Alt+Q = avsluta" : "") +
            (show_chord_ ? " Ctrl+Alt+F = visa" : ""));
}

void OmbrixApp::run() {
    // Probed only now that the window holds its own connection to the display.
    {
        const platform::InputProbe input = platform::probe_input();
        HAS_KEYBOARD = input.hotkey_hook;
        HAS_SYNTHETIC_INPUT = input.synthetic_input;
    }
    // Before anything can be saved over it.
    _tell_unreadable_data_file();
    // Setup: a saved language and processing choice count as done; else the wizard, whose closing ends the program.
    {
        const bool complete = data_->setting_bool(settings_key::setup_complete);
        const std::string language = data_->setting_text(settings_key::language);
        if (!complete) {
            if (!language.empty() && !_get_ai_consent().empty()) {
                _set_setting(settings_key::setup_complete, true);
            } else if (!_show_setup_wizard(language.empty() ? 1 : 2)) {
                tk_->destroy(root);
                return;
            }
        } else if (_get_ai_consent().empty()) {
            say("  ⚠ ai_consent saknas — kör wizard för AI-val");
            _set_setting(settings_key::setup_complete, false);
            if (!_show_setup_wizard(1)) {
                tk_->destroy(root);
                return;
            }
        }
    }
    // Wait for the engine's background load.
    const bool engine = _ensure_transcribe(30.0);
    if (!engine) say("  ⚠ Transkriptionsmotorn är inte laddad — programmet körs utan transkription");
    // Build every page, in page order.
    _build_deferred_tabs();
    // The saved transcription language goes to the engine.
    if (engine) _apply_engine_language();
    // Remote model configuration, then the health check (which may end start-up).
    _apply_remote_model_config();
    _apply_saved_llm_model();
    // The preloaded speech model may now copy the settings as they stand.
    lang_state(*this).preload->settings_ready();
    if (!_verify_setup()) {
        tk_->destroy(root);
        return;
    }
    // The saved journal format, else the language's default.
    if (engine && HAS_FORMATS && engine_hooks().set_journal_format) {
        std::string id = data_->setting_text(settings_key::journal_format);
        if (id.empty() && engine_hooks().default_format) id = engine_hooks().default_format(APP_LANG);
        if (!id.empty()) engine_hooks().set_journal_format(id);
    }
    // The start-up banner in the console and the debug log.
    const std::string rule(55, '=');
    say("");
    say(rule);
    say("  Ombrix");
    say("  Language: " + APP_LANG);
    std::error_code ec;
    if (std::filesystem::exists(CONFIG_FILE, ec)) say("  Config: " + CONFIG_FILE.string());
    say("  Data: " + DATA_FILE.string());
    say(std::string("  Version: ") + APP_VERSION);
    say("");
    // The version check runs in the background.
    _check_version_async();
    // The global quit and show chords.
    _register_global_hotkeys();
    // What is there and what is missing, one status line each.
    say(HAS_SYNTHETIC_INPUT ? "  Syntetisk inmatning: OK" : "  ⚠ Syntetisk inmatning saknas");
    say(HAS_TC_WAIT ? "  tc_wait: OK" : "  tc_wait: saknas — fasta väntetider");
    if (engine) {
        ojson m = TRANSCRIBE_CONFIG().get("model", "");
        std::string model = m.is_string() ? m.get<std::string>() : std::string();
        if (auto slash = model.rfind('/'); slash != std::string::npos) model = model.substr(slash + 1);
        say("  transkription: OK (" + model + ")");
    } else {
        say("  ⚠ transkription: ej tillgänglig");
    }
    say("");
    say("  Escape = göm fönstret / avbryt automation");
    say(rule);
    // Files earlier runs left behind.
    _cleanup_leftover_files();
    // Show the window on the Consultation page.
    tk_->call({"wm", "geometry", root, "800x850"});
    tk_->update();
    _show_window();
    // The event loop; the hotkeys are released when it ends.
    tk_->mainloop();
    if (hotkeys_) {
        try {
            hotkeys_->unhook_all();
            say("  Hotkeys avregistrerade.");
        } catch (...) {
        }
    }
}

void OmbrixApp::_hide() {
    if (Page* p = page(window_->current_page())) p->on_hidden();
    tk_->try_call({"wm", "attributes", root, "-topmost", 0});
    tk_->update();
    tk_->call({"wm", "withdraw", root});
    say(show_chord_ ? "  Fönstret gömt. Ctrl+Alt+F för att visa igen."
                    : "  Fönstret gömt. Starta om för att visa.");
}

void OmbrixApp::_show(int tab) {
    // A change that failed to save lives only in memory: reloading the file
    // would throw it away.
    if (!data_->has_unsaved_changes()) data_->load();
    for (auto& p : pages_)
        if (p) p->on_window_shown();
    _tell_unreadable_data_file();
    tk_->call({"wm", "deiconify", root});
    tk_->call({"raise", root});
    tk_->try_call({"focus", "-force", root});
    window_->select_page(tab);
    if (Page* p = page(tab)) p->on_shown(Reached::window_shown);
}

void OmbrixApp::_quit() {
    say("");
    say("  Avslutar Ombrix.");
    // Each page stops what it runs; one that fails does not keep the others running.
    for (auto& p : pages_) {
        try {
            if (p) p->on_quit();
        } catch (...) {
        }
    }
    if (hotkeys_) {
        try {
            hotkeys_->unhook_all();
        } catch (...) {
        }
    }
    // A copied phrase outlives the window when a clipboard manager keeps it.
    try {
        if (tk::hand_clipboard_to_manager(*tk_)) say("  Urklippet lämnat till urklippshanteraren.");
    } catch (...) {
    }
    try {
        tk_->destroy(root);
    } catch (...) {
    }
    _end_process(0);
}

void OmbrixApp::_end_process(int code) { exit_process(code); }

}  // namespace omb::app
