// The Settings page's frame: the scrolling column, the cards in order, the
// journal-format card, the version card's frame and the help button.
#include "setup/settings_page.h"

#include "app/engine_loader.h"
#include "app/engine_hooks.h"
#include "app/format_hooks.h"
#include "app/omb_app.h"
#include "app/settings_keys.h"
#include "app/startup.h"
#include "engine/llm/ollama_client.h"
#include "engine/notes/omb_formats.h"
#include "lang/omb_lang.h"
#include "platform/log_sink.h"
#include "platform/url_opener.h"
#include "platform/utf8.h"
#include "setup/ollama_cli.h"
#include "setup/ollama_server.h"

#include <cstdlib>

namespace omb::setup {

namespace key = app::settings_key;
using tk::Font;

void GuiLink::post(std::function<void()> fn) {
    std::lock_guard lock(mutex_);
    if (tk_) tk_->post(std::move(fn));
}

void GuiLink::cut() {
    std::lock_guard lock(mutex_);
    tk_ = nullptr;
}

SettingsPage::SettingsPage(app::OmbrixApp& a, SettingsServices services, SettingsTimings timings)
    : Page(a), services_(std::move(services)), timings_(timings), gui_(std::make_shared<GuiLink>(&a.tk())) {
    if (!services_.find_ollama) services_.find_ollama = [] { return find_ollama(); };
    if (!services_.open_url)
        services_.open_url = [](const std::string& url, std::string* why) { return platform::open_url(url, why); };
    if (!services_.tiers) services_.tiers = [] { return wizard_models_for_language(app::APP_LANG); };
    if (!services_.show_info)
        services_.show_info = [this](const std::string& title, const std::string& message) {
            app.tk().call({"tk_messageBox", "-parent", app.root, "-type", "ok", "-icon", "info", "-title", title,
                           "-message", message});
        };
    // The window goes before this page: nothing may be posted to it after that.
    app.tk().attach(app.root, std::shared_ptr<void>(nullptr, [gui = gui_](void*) { gui->cut(); }));
}

SettingsPage::~SettingsPage() {
    gui_->cut();
    if (app::format_hooks().show_in_settings) app::format_hooks().show_in_settings = nullptr;
}

void SettingsPage::on_shown(app::Reached) { _upg_refresh_status(); }

void SettingsPage::after(int ms, std::function<void()> fn, const char* what) {
    app.tk().after(ms, std::move(fn), what);
}

std::optional<std::string> SettingsPage::find_runtime() { return services_.find_ollama(); }

std::function<std::string(const std::string&)> SettingsPage::ensure_fn() const {
    if (services_.ensure_server) return services_.ensure_server;
    return [](const std::string& ollama) {
        auto check = ensure_ollama_server(ollama);
        return check.state == ServerState::not_answering ? check.message : std::string();
    };
}

void SettingsPage::_build_uppgradering_tab(const std::string& frame) {
    tk::Interp& tk = app.tk();
    // The scrolling column.
    _settings_canvas = tk.widget("canvas", frame, {"-bg", app._t_bg, "-highlightthickness", 0});
    const std::string bar = tk.widget("ttk::scrollbar", frame, {"-orient", "vertical", "-command",
                                                                 _settings_canvas + " yview"});
    tk.configure(_settings_canvas, {"-yscrollcommand", bar + " set"});
    tk.call({"pack", bar, "-side", "right", "-fill", "y"});
    tk.call({"pack", _settings_canvas, "-side", "left", "-fill", "both", "-expand", 1});
    content = tk.widget("ttk::frame", _settings_canvas, {});
    const std::string window_id =
        tk.call({_settings_canvas, "create", "window", 0, 0, "-window", content, "-anchor", "nw"});
    tk.bind(content, "<Configure>", [this](const tk::Event&) {
        app.tk().call({_settings_canvas, "configure", "-scrollregion", app.tk().call({_settings_canvas, "bbox", "all"})});
        return false;
    }, tk::BindMode::replace, "settings content resized");
    tk.bind(_settings_canvas, "<Configure>", [this, window_id](const tk::Event& e) {
        app.tk().call({_settings_canvas, "itemconfigure", window_id, "-width", e.width});
        return false;
    }, tk::BindMode::replace, "settings canvas resized");
    // The wheel moves this page only while it is the one shown.
    auto scroll = [this](int units) {
        if (app.window().current_page() != ui::MainWindow::kSettingsPage || !app.tk().exists(_settings_canvas))
            return false;
        if (units != 0) app.tk().call({_settings_canvas, "yview", "scroll", units, "units"});
        return false;
    };
    tk.bind("all", "<MouseWheel>", [scroll](const tk::Event& e) { return scroll(-(e.delta / 120)); },
            tk::BindMode::append, "settings wheel");
    tk.bind("all", "<Button-4>", [scroll](const tk::Event&) { return scroll(-3); }, tk::BindMode::append,
            "settings wheel up");
    tk.bind("all", "<Button-5>", [scroll](const tk::Event&) { return scroll(3); }, tk::BindMode::append,
            "settings wheel down");

    auto card = [&](const std::string& text, const char* icon, const char* fallback) {
        ui::CardOptions o;
        o.header_icon_name = icon;
        o.header_fallback = fallback;
        o.card_bg = "#FFFFFF";
        o.shadow_bg = "#D4D0C8";
        o.border_color = "#E8E3DB";
        o.show_separator = false;
        ui::Card c = app._make_card(content, text, o);
        tk.call({"pack", c.outer, "-fill", "x", "-padx", 4, "-pady", std::vector<std::string>{"0", "8"}});
        cards.push_back(c.outer);
        return c;
    };
    build_processing_card(card(app._p("ai_section", "AI processing"), "brain", "🧠").body);
    if (app::HAS_FORMATS) build_format_card(card(app._p("fmt_section", "Journal format"), "clipboard", "📋").body);
    if (app::has_transcribe() && app::HAS_LANG) {
        // The transcription-language card is made here, in its place, by its owner.
        _upg_trans_lang_slot = tk.widget("frame", content, {"-bg", app._t_bg, "-bd", 0});
        tk.call({"pack", _upg_trans_lang_slot, "-fill", "x"});
        cards.push_back(_upg_trans_lang_slot);
        if (build_transcription_language_card) build_transcription_language_card(_upg_trans_lang_slot);
    }
    build_version_card(card(app._p("ver_section", "App version"), "info", "ℹ️").body);

    _upg_help_btn = tk.widget("button", content,
        {"-text", app._p("help_btn", "Help & guide"), "-bg", app._t_bg2, "-fg", app._t_fg, "-font",
         Font{"Segoe UI", 10}, "-relief", "flat", "-bd", 0, "-cursor", "hand2", "-command",
         tk.command([this](const std::vector<std::string>&) {
             _open_help();
             return std::string();
         }, "help button")});
    tk.call({"pack", _upg_help_btn, "-anchor", "w", "-padx", 4, "-pady", std::vector<std::string>{"4", "8"}});

    after(100, [this] {
        if (version_check) version_check(version_card);
    }, "settings version check");
    after(500, [this] { _upg_refresh_status(); }, "settings first status");
}

// ---- journal format ----

void SettingsPage::build_format_card(const std::string& body) {
    tk::Interp& tk = app.tk();
    std::string current = app.data().setting_text(key::journal_format);
    if (current.empty())
        current = app::engine_hooks().default_format ? app::engine_hooks().default_format(app::APP_LANG)
                                                     : engine::get_default_format(app::APP_LANG);
    tk.set_var(_upg_fmt_var, current);
    const std::string names_lang = app::APP_LANG == "sv" ? "sv" : "en";
    _upg_fmt_ids.clear();
    bool has_swedish = false;
    for (const auto& id : engine::get_format_ids()) {
        if (id == "swedish") has_swedish = true;
        else _upg_fmt_ids.push_back(id);
    }
    if (has_swedish) _upg_fmt_ids.push_back("swedish");
    _upg_fmt_names.clear();
    for (const auto& id : _upg_fmt_ids) _upg_fmt_names.push_back(engine::get_format_name(id, names_lang));

    _upg_fmt_combo = tk.widget("ttk::combobox", body,
                               {"-state", "readonly", "-width", 30, "-font", Font{"Segoe UI", 10}, "-values",
                                _upg_fmt_names});
    int pos = 0;
    for (std::size_t i = 0; i < _upg_fmt_ids.size(); ++i)
        if (_upg_fmt_ids[i] == current) pos = static_cast<int>(i);
    if (!_upg_fmt_ids.empty()) tk.call({_upg_fmt_combo, "current", pos});
    tk.call({"pack", _upg_fmt_combo, "-anchor", "w"});
    tk.bind(_upg_fmt_combo, "<<ComboboxSelected>>", [this](const tk::Event&) {
        const int i = std::stoi(app.tk().call({_upg_fmt_combo, "current"}));
        if (i >= 0 && i < static_cast<int>(_upg_fmt_ids.size())) {
            app.tk().set_var(_upg_fmt_var, _upg_fmt_ids[static_cast<std::size_t>(i)]);
            _upg_save_format();
        }
        return false;
    }, tk::BindMode::replace, "format chosen");

    _upg_fmt_preview = tk.widget("text", body,
        {"-height", 12, "-wrap", "word", "-bg", "#F8F6F2", "-fg", app._t_fg2, "-font", Font{"Consolas", 9},
         "-relief", "flat", "-bd", 0, "-highlightthickness", 1, "-highlightbackground", "#E8E3DB",
         "-state", "disabled"});
    tk.call({"pack", _upg_fmt_preview, "-fill", "x", "-pady", std::vector<std::string>{"8", "0"}});
    _upg_update_format_preview();
    app::format_hooks().show_in_settings = [this](const std::string& id) { follow_format(id); };
}

void SettingsPage::_upg_save_format() {
    const std::string id = app.tk().get_var(_upg_fmt_var);
    app._set_setting(key::journal_format, id);
    _upg_update_format_preview();
    if (app::format_hooks().show_in_consultation) app::format_hooks().show_in_consultation(id);
    if (app::has_transcribe() && app::engine_hooks().set_journal_format) app::engine_hooks().set_journal_format(id);
}

void SettingsPage::_upg_update_format_preview() {
    tk::Interp& tk = app.tk();
    if (_upg_fmt_preview.empty() || !tk.exists(_upg_fmt_preview)) return;
    tk.configure(_upg_fmt_preview, {"-state", "normal"});
    tk.call({_upg_fmt_preview, "delete", "1.0", "end"});
    tk.call({_upg_fmt_preview, "insert", "1.0", engine::get_format_example(tk.get_var(_upg_fmt_var))});
    tk.configure(_upg_fmt_preview, {"-state", "disabled"});
}

void SettingsPage::follow_format(const std::string& id) {
    if (_upg_fmt_combo.empty()) return;
    for (std::size_t i = 0; i < _upg_fmt_ids.size(); ++i)
        if (_upg_fmt_ids[i] == id) {
            app.tk().call({_upg_fmt_combo, "current", static_cast<int>(i)});
            app.tk().set_var(_upg_fmt_var, id);
        }
    _upg_update_format_preview();
}

// ---- version card ----

void SettingsPage::build_version_card(const std::string& body) {
    tk::Interp& tk = app.tk();
    version_card.status_var = "::omb_upg_ver_status";
    tk.set_var(version_card.status_var, app._p("ver_current", "Current version: {v}", {{"v", app::APP_VERSION}}));
    const std::string status = tk.widget("label", body,
        {"-textvariable", version_card.status_var, "-font", Font{"Segoe UI", 11}, "-fg", app._t_fg, "-bg",
         "#FFFFFF", "-anchor", "w", "-justify", "left"});
    tk.call({"pack", status, "-fill", "x"});
    version_card.button_row = tk.widget("frame", body, {"-bg", "#FFFFFF"});
    tk.call({"pack", version_card.button_row, "-fill", "x", "-pady", std::vector<std::string>{"6", "0"}});
    version_card.upgrade_btn = tk.widget("button", version_card.button_row,
        {"-text", "", "-font", Font{"Segoe UI", 10, true}, "-fg", "white", "-bg", "#C47B5A", "-activeforeground",
         "white", "-activebackground", "#C47B5A", "-relief", "flat", "-bd", 0, "-padx", 12, "-pady", 4,
         "-cursor", "hand2", "-command", tk.command([this](const std::vector<std::string>&) {
             if (start_upgrade) start_upgrade();
             return std::string();
         }, "upgrade button")});
}

// ---- help ----

std::optional<std::string> SettingsPage::help_url(std::string* problem) const {
    std::string url = app.data().setting_text(key::service_url);
    if (const char* over = std::getenv("OMBRIX_SERVICE_URL"); over && !utf8_strip(over).empty()) url = over;
    std::string base, why;
    if (utf8_strip(url).empty()) {
        if (problem) *problem = "No address of the Ombrix service is set, so the help page cannot be opened.";
        return std::nullopt;
    }
    if (!engine::service_base_url(url, base, why)) {
        if (problem) *problem = "The address of the Ombrix service must start with https:// (" + url + ").";
        return std::nullopt;
    }
    return base + "/en/help.html";
}

void SettingsPage::_open_help() {
    std::string problem;
    auto url = help_url(&problem);
    if (!url) {
        app._show_warning(app.root, app._p("help_btn", "Help & guide"), problem);
        return;
    }
    std::string why;
    if (!services_.open_url(*url, &why)) platform::log_line("  ⚠ Hjälpsidan kunde inte öppnas: " + why);
}

}  // namespace omb::setup
