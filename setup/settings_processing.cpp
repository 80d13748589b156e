// The Settings page's processing card: the cloud and local panels, their
// painting and clicks, the choice handler, and the status refresh that
// restyles the card from what the runtime has installed.
#include "setup/settings_page.h"

#include "app/engine_loader.h"
#include "app/model_row_hooks.h"
#include "app/omb_app.h"
#include "app/settings_keys.h"
#include "app/startup.h"
#include "app/ui/color_button.h"
#include "lang/omb_lang.h"
#include "setup/ollama_cli.h"
#include "tk/fonts.h"

#include <thread>

namespace omb::setup {

namespace {

using tk::Font;

constexpr const char* kPanelBg = "#FFFFFF";
constexpr const char* kHoverBg = "#FAFAF7";
constexpr const char* kChosenBg = "#F8F6F2";
constexpr const char* kChosenBorder = "#C49A5A";
constexpr const char* kPlainBorder = "#E8E3DB";
constexpr const char* kSelectColor = "#0078d4";
constexpr const char* kPanelText = "#2A231C";
constexpr const char* kActiveGreen = "#6EBF5A";
constexpr const char* kMuted = "#8A8278";  // the Consultation page's _t_muted

// The children of `w`; the program's widget paths hold no blanks.
std::vector<std::string> children_of(tk::Interp& tk, const std::string& w) {
    std::vector<std::string> out;
    const std::string all = tk.call({"winfo", "children", w});
    std::size_t at = 0;
    while (at < all.size()) {
        std::size_t end = all.find(' ', at);
        if (end == std::string::npos) end = all.size();
        if (end > at) out.push_back(all.substr(at, end - at));
        at = end + 1;
    }
    return out;
}

}  // namespace

std::string SettingsPage::ai_choice() { return app.tk().get_var(_upg_ai_var); }

std::string SettingsPage::make_panel(const std::string& body, const std::string& value, int top_pad) {
    tk::Interp& tk = app.tk();
    const std::string panel = tk.widget("frame", body,
        {"-bg", kPanelBg, "-padx", 14, "-pady", 12, "-highlightthickness", 1, "-highlightbackground", kPlainBorder,
         "-highlightcolor", kPlainBorder, "-cursor", "hand2"});
    tk.call({"pack", panel, "-fill", "x", "-padx", 12, "-pady", std::vector<std::string>{std::to_string(top_pad), "0"}});
    bind_panel_hover(panel, value);
    return panel;
}

void SettingsPage::build_processing_card(const std::string& body) {
    tk::Interp& tk = app.tk();
    // The recommended local model: the start-up language's, else the default.
    _upg_rec_model = std::string(kDefaultPrimaryModel);
    if (app::HAS_LANG)
        if (auto pack = lang::get_language(app::APP_LANG)) {
            auto it = pack->find("ollama_model");
            if (it != pack->end() && it->is_string() && !it->get<std::string>().empty()) _upg_rec_model = *it;
        }
    std::string saved = app._get_ai_consent();
    if (saved != "local") saved = "cloud";
    tk.set_var(_upg_ai_var, saved);
    last_choice_ = saved;

    auto radio = [&](const std::string& parent, const std::string& text, const std::string& value, const char* fg) {
        return tk.widget("radiobutton", parent,
            {"-text", text, "-variable", _upg_ai_var, "-value", value, "-font", Font{"Segoe UI", 12, true}, "-fg", fg,
             "-bg", kPanelBg, "-activebackground", kPanelBg, "-selectcolor", kSelectColor, "-disabledforeground", kMuted,
             "-bd", 0, "-highlightthickness", 0, "-anchor", "w"});
    };
    auto active_label = [&](const std::string& parent) {
        return tk.widget("label", parent, {"-text", "Active", "-font", Font{"Segoe UI", 12, true}, "-fg",
                                           kActiveGreen, "-bg", kPanelBg});
    };
    auto bullet = [&](const std::string& box, const std::string& text) {
        const std::string l = tk.widget("label", box, {"-text", "•  " + text, "-font", Font{"Segoe UI", 9}, "-fg",
                                                       kPanelText, "-bg", kPanelBg, "-anchor", "w", "-justify", "left"});
        tk.call({"pack", l, "-fill", "x"});
        return l;
    };

    // Cloud panel, complete.
    _upg_cloud_panel = make_panel(body, "cloud", 12);
    const std::string cloud_row = tk.widget("frame", _upg_cloud_panel, {"-bg", kPanelBg});
    tk.call({"pack", cloud_row, "-fill", "x"});
    _upg_cloud_radio = radio(cloud_row, "Anthropic AI (fastest, best quality)", "cloud", "#C47B5A");
    tk.call({"pack", _upg_cloud_radio, "-side", "left"});
    _upg_cloud_active_lbl = active_label(cloud_row);
    const std::string cloud_box = tk.widget("frame", _upg_cloud_panel, {"-bg", kPanelBg});
    tk.call({"pack", cloud_box, "-fill", "x", "-padx", std::vector<std::string>{"22", "0"}});
    bullet(cloud_box, "Best journal quality, fastest (~5s)");
    bullet(cloud_box, "Text sent to Anthropic (USA) — user responsible for GDPR/HIPAA compliance");
    _upg_cloud_panel_children = {cloud_row, cloud_box};

    // Local panel: its radio row and a still empty box.
    _upg_local_panel = make_panel(body, "local", 8);
    const std::string local_row = tk.widget("frame", _upg_local_panel, {"-bg", kPanelBg});
    tk.call({"pack", local_row, "-fill", "x"});
    _upg_local_radio = radio(local_row, "Local AI", "local", kPanelText);
    tk.call({"pack", _upg_local_radio, "-side", "left"});
    _upg_local_active_lbl = active_label(local_row);
    _upg_local_missing_lbl = tk.widget("label", local_row,
        {"-text", app._p("ai_local_missing", "installation missing"), "-font", Font{"Segoe UI", 10}, "-fg", kMuted,
         "-bg", kPanelBg});
    tk.try_call({"font", "create", "omb_upg_link"});
    tk.call({"font", "configure", "omb_upg_link", "-family", tk::resolve_family("Segoe UI"), "-size", 10,
             "-underline", 1});
    _upg_local_install_link = tk.widget("label", local_row,
        {"-text", app._p("ai_local_install_link", "Install"), "-font", "omb_upg_link", "-fg", "#5B8EC4", "-bg",
         kPanelBg, "-cursor", "hand2"});
    tk.bind(_upg_local_install_link, "<Button-1>", [this](const tk::Event&) {
        _upg_install_local_ai();
        return false;
    }, tk::BindMode::append, "install link");
    _upg_local_box = tk.widget("frame", _upg_local_panel, {"-bg", kPanelBg});
    tk.call({"pack", _upg_local_box, "-fill", "x", "-padx", std::vector<std::string>{"22", "0"}});
    _upg_local_panel_children = {local_row, _upg_local_box};

    // Clicks choose a panel: bound now, so what the local box gets later does not react.
    bind_panel_click(_upg_cloud_panel, "cloud");
    bind_panel_click(_upg_local_panel, "local");
    // The handler runs on every write; creating the variable did not run it.
    tk.call({"trace", "add", "variable", _upg_ai_var, "write", tk.command([this](const std::vector<std::string>&) {
        _on_ai_choice();
        return std::string();
    }, "processing choice")});

    bullet(_upg_local_box, "No internet connection required");
    bullet(_upg_local_box, "All data stays on your computer");
    _upg_extra_models_frame = tk.widget("frame", _upg_local_box, {"-bg", kPanelBg});
    build_tier_block(_upg_local_box);

    const std::string disclaimer = tk.widget("label", body,
        {"-text", app._p("ai_disclaimer",
                         "Ombrix is not a medical device and does not provide medical advice. The user is solely "
                         "responsible for ensuring compliance with applicable privacy and data protection "
                         "regulations. Ombrix is not affiliated with any EHR system."),
         "-font", Font{"Segoe UI", 8}, "-fg", kMuted, "-bg", "#FFFFFF", "-wraplength", 400, "-justify", "left",
         "-anchor", "w"});
    tk.call({"pack", disclaimer, "-fill", "x", "-padx", 12, "-pady", std::vector<std::string>{"10", "0"}});
    _upg_progress_frame = tk.widget("frame", body, {"-bg", "#FFFFFF"});
    const std::string status = tk.widget("label", _upg_progress_frame,
        {"-textvariable", _upg_status_msg, "-font", Font{"Segoe UI", 9}, "-fg", app._t_fg2, "-bg", "#FFFFFF",
         "-anchor", "w", "-justify", "left"});
    tk.call({"pack", status, "-fill", "x"});
    _upg_progress_bar = tk.widget("ttk::progressbar", _upg_progress_frame, {"-mode", "indeterminate", "-maximum", 100});

    _ai_panel_style(_upg_cloud_panel, _upg_cloud_panel_children, saved == "cloud");
    _ai_panel_style(_upg_local_panel, _upg_local_panel_children, saved == "local");
}

void SettingsPage::paint(const std::string& w, const std::string& bg) {
    tk::Interp& tk = app.tk();
    if (paint_skip_.count(w)) return;
    const std::string cls = tk.call({"winfo", "class", w});
    tk.try_call({w, "configure", "-bg", bg});
    if (cls == "Radiobutton") tk.try_call({w, "configure", "-activebackground", bg, "-selectcolor", kSelectColor});
    for (const auto& child : children_of(tk, w)) paint(child, bg);
}

void SettingsPage::_ai_panel_style(const std::string& panel, const std::vector<std::string>& children, bool chosen) {
    tk::Interp& tk = app.tk();
    const std::string bg = chosen ? kChosenBg : kPanelBg;
    tk.configure(panel, {"-bg", bg, "-highlightthickness", chosen ? 2 : 1, "-highlightbackground",
                         chosen ? kChosenBorder : kPlainBorder, "-highlightcolor", chosen ? kChosenBorder : kPlainBorder});
    for (const auto& c : children) paint(c, bg);
}

void SettingsPage::bind_panel_hover(const std::string& panel, const std::string& value) {
    tk::Interp& tk = app.tk();
    auto children = [this, value]() -> const std::vector<std::string>& {
        return value == "cloud" ? _upg_cloud_panel_children : _upg_local_panel_children;
    };
    tk.bind(panel, "<Enter>", [this, panel, value, children](const tk::Event&) {
        if (ai_choice() == value || hovered_ == panel) return false;
        hovered_ = panel;
        app.tk().configure(panel, {"-bg", kHoverBg});
        for (const auto& c : children()) paint(c, kHoverBg);
        return false;
    }, tk::BindMode::append, "panel hover");
    tk.bind(panel, "<Leave>", [this, panel, value, children](const tk::Event& e) {
        // Moving onto a widget inside the panel is not leaving it.
        std::string under;
        app.tk().try_call({"winfo", "containing", e.root_x, e.root_y}, &under);
        if (!under.empty() && (under == panel || under.rfind(panel + ".", 0) == 0)) return false;
        if (hovered_ != panel) return false;
        hovered_.clear();
        if (ai_choice() == value) return false;
        app.tk().configure(panel, {"-bg", kPanelBg});
        for (const auto& c : children()) paint(c, kPanelBg);
        return false;
    }, tk::BindMode::append, "panel leave");
}

void SettingsPage::bind_panel_click(const std::string& w, const std::string& value) {
    tk::Interp& tk = app.tk();
    if (paint_skip_.count(w)) return;
    tk.bind(w, "<Button-1>", [this, value](const tk::Event&) {
        app.tk().set_var(_upg_ai_var, value);
        return false;
    }, tk::BindMode::append, "panel click");
    for (const auto& child : children_of(tk, w)) bind_panel_click(child, value);
}

void SettingsPage::_on_ai_choice() {
    tk::Interp& tk = app.tk();
    const std::string value = ai_choice();
    app._set_ai_consent(value);
    hovered_.clear();
    _ai_panel_style(_upg_cloud_panel, _upg_cloud_panel_children, value == "cloud");
    _ai_panel_style(_upg_local_panel, _upg_local_panel_children, value == "local");
    if (value == "cloud") {
        tk.call({"pack", _upg_cloud_active_lbl, "-side", "left", "-padx", std::vector<std::string>{"10", "0"}});
        tk.call({"pack", "forget", _upg_local_active_lbl});
    } else {
        tk.call({"pack", "forget", _upg_cloud_active_lbl});
        tk.call({"pack", _upg_local_active_lbl, "-side", "left", "-padx", std::vector<std::string>{"10", "0"},
                 "-after", _upg_local_radio});
    }
    // A radio click writes twice (its own variable and the panel's click):
    // only a change lists and installs.
    if (value == last_choice_) return;
    last_choice_ = value;
    refresh_model_row(100);
    if (value != "local") return;
    try {
        auto ollama = find_runtime();
        if (!ollama) return;
        ListResult l = ollama_list(*ollama);
        if (!l.ran) return;
        if (!is_model_installed(l.models, _upg_rec_model)) _upg_install_local_ai();
    } catch (...) {
        // The choice is saved; the status refresh shows what is there.
    }
}

void SettingsPage::refresh_model_row(int delay_ms) {
    after(delay_ms, [] {
        if (app::model_row_hooks().refresh_model_row) app::model_row_hooks().refresh_model_row();
    }, "model row refresh");
}

// ---- status ----

void SettingsPage::_upg_refresh_status() {
    if (_settings_canvas.empty()) return;
    if (_ollama_poll_id) {
        app.tk().cancel(*_ollama_poll_id);
        _ollama_poll_id.reset();
    }
    auto find = services_.find_ollama;
    auto ensure = ensure_fn();
    std::thread([gui = gui_, this, find, ensure, rec = _upg_rec_model] {
        StatusResult r;
        try {
            if (auto ollama = find()) {
                r.runtime = true;
                ensure(*ollama);
                ListResult l = ollama_list(*ollama);
                if (l.ran && l.exit_code == 0) {
                    r.models = l.models;
                    r.ready = is_model_installed(r.models, rec);
                }
            }
        } catch (...) {
            r.models.clear();
            r.ready = false;
        }
        gui->post([this, r] { restyle(r); });
        gui->post([this, runtime = r.runtime] {
            after(50, [this, runtime] { schedule_poll(runtime); }, "settings poll scheduling");
        });
    }).detach();
}

void SettingsPage::schedule_poll(bool runtime) {
    ++status_polls_scheduled;
    if (_ollama_poll_id) {
        app.tk().cancel(*_ollama_poll_id);
        _ollama_poll_id.reset();
    }
    if (!runtime)
        _ollama_poll_id = app.tk().after(timings_.status_poll_ms, [this] {
            _ollama_poll_id.reset();
            _upg_refresh_status();
        }, "settings status poll");
}

void SettingsPage::restyle(const StatusResult& r) {
    tk::Interp& tk = app.tk();
    // A failure stays readable; a finished success goes.
    if (!progress_bar_shown && !status_kept) tk.call({"pack", "forget", _upg_progress_frame});
    const std::string choice = ai_choice();
    _ai_panel_style(_upg_cloud_panel, _upg_cloud_panel_children, choice == "cloud");
    _ai_panel_style(_upg_local_panel, _upg_local_panel_children, choice == "local");
    if (choice == "cloud")
        tk.call({"pack", _upg_cloud_active_lbl, "-side", "left", "-padx", std::vector<std::string>{"10", "0"}});
    else
        tk.call({"pack", "forget", _upg_cloud_active_lbl});
    if (r.runtime) {
        tk.configure(_upg_local_radio, {"-state", "normal"});
        tk.call({"pack", "forget", _upg_local_missing_lbl});
        tk.call({"pack", "forget", _upg_local_install_link});
        if (choice == "local" && r.ready)
            tk.call({"pack", _upg_local_active_lbl, "-side", "left", "-padx", std::vector<std::string>{"10", "0"},
                     "-after", _upg_local_radio});
        else
            tk.call({"pack", "forget", _upg_local_active_lbl});
    } else {
        tk.configure(_upg_local_radio, {"-state", "disabled"});
        tk.call({"pack", "forget", _upg_local_active_lbl});
        tk.call({"pack", _upg_local_missing_lbl, "-side", "left", "-padx", std::vector<std::string>{"10", "0"}});
        tk.call({"pack", _upg_local_install_link, "-side", "left", "-padx", std::vector<std::string>{"6", "0"}});
    }
    // The tiers: highlight by the active model, marks by exact presence.
    const std::string active = active_model();
    paint_tiers();
    for (const auto& t : _upg_tier_panels) {
        if (t.model_id.empty() || !_upg_tier_status.count(t.model_id)) continue;
        const std::string& lbl = _upg_tier_status.at(t.model_id);
        if (pull_running && t.model_id == pulling_model) continue;  // says "Downloading…"
        if (!t.available) continue;
        if (is_model_installed(r.models, t.model_id))
            tk.configure(lbl, {"-text", t.model_id == active ? "Active" : "Installed", "-fg", _upg_tier_ycheck});
        else
            tk.configure(lbl, {"-text", r.runtime ? "Download required" : "Requires Ollama", "-fg", _upg_tier_ytxt});
    }
    // Clean-up only when something of another family is installed.
    bool other_family = false;
    for (const auto& m : r.models) other_family = other_family || model_family(m) != model_family(active);
    if (other_family)
        tk.call({"pack", _upg_cleanup_btn->path(), "-anchor", "e", "-pady", std::vector<std::string>{"8", "0"}});
    else
        tk.call({"pack", "forget", _upg_cleanup_btn->path()});
    tk.call({"pack", "forget", _upg_extra_models_frame});
}

}  // namespace omb::setup
