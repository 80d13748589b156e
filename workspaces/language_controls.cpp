#include "workspaces/language_controls.h"

#include "app/omb_app.h"
#include "app/settings_keys.h"
#include "app/startup.h"
#include "app/transcription_language.h"
#include "engine/installed_speech_models.h"
#include "engine/llm/writer_prompts.h"
#include "tk/fonts.h"

namespace omb::workspaces {

namespace {
constexpr const char* kMuted = "#8A8278";
}

void build_language_controls(app::OmbrixApp& app, const std::string& prefix, const std::string& header) {
    tk::Interp& tk = app.tk();
    const auto installed = engine::_list_installed_whisper_models();
    if (app::_all_languages_installed(installed)) return;
    // From the right edge leftwards: gear, label, dropdown.
    const std::string img = app._icon("gear_settings", 14);
    const std::string gear = img.empty()
        ? tk.widget("label", header, {"-text", "⚙", "-fg", kMuted, "-bg", app._t_card, "-cursor", "hand2"})
        : tk.widget("label", header, {"-image", img, "-bg", app._t_card, "-cursor", "hand2"});
    tk.bind(gear, "<Button-1>", [&app](const tk::Event&) {
        app._show_settings_tab();
        return true;
    }, tk::BindMode::replace, "language gear");
    tk.call({"pack", gear, "-side", "right"});
    const std::string label = tk.widget("label", header,
        {"-text", app._p("lang_add_label", "add language:"), "-font", tk::Font{"Segoe UI", 8}, "-fg", kMuted,
         "-bg", app._t_card});
    tk.call({"pack", label, "-side", "right", "-padx", std::vector<std::string>{"6", "2"}});
    app::LangDropdown d;
    d.var = "::omb_" + prefix + "_lang_var";
    const std::string saved = app.data().setting_text(app::settings_key::transcription_language, app::APP_LANG);
    tk.set_var(d.var, engine::writers::journ_lang_name(saved));
    ui::DropdownOptions o;
    o.command = [&app](const std::string& code) { app::_switch_transcription_lang(app, code); };
    o.font = tk::Font{"Segoe UI", 9};
    d.dropdown = app._make_dropdown(header, d.var,
                                    std::make_shared<ui::Choices>(app::_get_supported_lang_choices(app, installed)), o);
    tk.call({"pack", d.dropdown->path(), "-side", "right"});
    app::lang_state(app).dropdowns[prefix] = std::move(d);
}

}  // namespace omb::workspaces
