// OmbrixApp's window: the root, theme, icons, tab bar and pages, built in the
// order the constructor needs; and the widget factories the pages call.
#include <iostream>

#include "app/omb_app.h"
#include "app/ui/dialogs.h"
#include "app/ui/logos.h"
#include "app/ui/theme.h"

namespace omb::app {

void OmbrixApp::_build_window() {
    // 2. The root window, hidden from creation until run shows it.
    tk_ = std::make_unique<tk::Interp>();
    tk_->call({"wm", "withdraw", root});
    tk_->call({"wm", "title", root, "Ombrix"});
    ui::LogoImages logos = ui::make_logo_images(*tk_);
    _logo_48_img = logos.logo_48;
    _logo_100_img = logos.logo_100;
    // 3.
    tk_->call({"wm", "geometry", root, "800x850"});
    tk_->call({"wm", "minsize", root, 700, 600});
    // 4.
    _bg_whisper_download = BgWhisperDownload{};
    // 5. The close button quits.
    tk_->call({"wm", "protocol", root, "WM_DELETE_WINDOW",
               tk_->command([this](const std::vector<std::string>&) {
                   _quit();
                   return std::string();
               }, "window close button")});
    // 6. Theme, then the light icons.
    theme_ = ui::apply_light_theme(*tk_);
    icons_ = std::make_unique<icons::IconStore>(*tk_);
    icons_->preload_icons(true);
    // 7-12. Palette, layout, tabless container, pages, accents, tab bar.
    ui::MainWindowHooks hooks;
    hooks.toggle_recording = [this] { _trans_toggle_recording(); };
    hooks.focus_phrase_search = [this] {
        if (!search_entry.empty() && tk_->exists(search_entry)) tk_->call({"focus", search_entry});
    };
    hooks.refresh_settings_status = [this] { _upg_refresh_status(); };
    window_ = std::make_unique<ui::MainWindow>(*tk_, icons_.get(), _p("phrase_tab", "Phrases"),
                                               omb::_s("settings", "Settings"), hooks);
    const ui::Palette& pal = window_->palette;
    _t_bg = pal.t_bg;
    _t_bg2 = pal.t_bg2;
    _t_card = pal.t_card;
    _t_fg = pal.t_fg;
    _t_fg2 = pal.t_fg2;
    _t_fg3 = pal.t_fg3;
    _t_grn = pal.t_grn;
    _t_blu = pal.t_blu;
    _t_btn_go = pal.t_btn_go;
    window_->build();
    _deferred_tab_builders = {
        [this] { _build_trans_tab(); },     [this] { _build_journalism_tab(); },
        [this] { _build_dictation_tab(); }, [this] { _build_meeting_tab(); },
        [this] { _build_phrase_tab(); },    [this] { _build_uppgradering_tab(); },
    };
    // 13. The EHR automation objects come with the EHR layer; until then the
    // slots stay empty, which every user of them allows.
    _abort = false;
    _waiter.reset();
    _uia.reset();
    // 14-15. Page-change notice, first mark; 16. the window keys.
    window_->bind_page_change_and_keys();
    tk_->bind(root, "<Escape>", [this](const tk::Event&) {
        _hide();
        return false;
    }, tk::BindMode::append, "Escape key");
    for (const char* seq : {"<Control-q>", "<Control-Q>"})
        tk_->bind(root, seq, [this](const tk::Event&) {
            _quit();
            return true;
        }, tk::BindMode::replace, "Ctrl+Q");
}

// Pages are built by their own subsystems; until they land a page stays empty.
void OmbrixApp::_build_trans_tab() {}
void OmbrixApp::_build_journalism_tab() {}
void OmbrixApp::_build_dictation_tab() {}
void OmbrixApp::_build_meeting_tab() {}
void OmbrixApp::_build_uppgradering_tab() {}
void OmbrixApp::_trans_toggle_recording() {}
void OmbrixApp::_upg_refresh_status() {}

void OmbrixApp::_set_tab_progress(int tab_idx, double pct) { window_->_set_tab_progress(tab_idx, pct); }
void OmbrixApp::_show_settings_tab() { window_->_show_settings_tab(); }
void OmbrixApp::_select_custom_tab(int idx) { window_->_select_custom_tab(idx); }

std::string OmbrixApp::_icon(const std::string& name, int size) { return icons_->icon(name, size); }
std::string OmbrixApp::_get_lock_icon(int size) { return icons_->get_lock_icon(size); }

ui::Card OmbrixApp::_make_card(const std::string& parent, const std::string& header_text,
                               const ui::CardOptions& opts) {
    return ui::make_card(*tk_, icons_.get(), _t_bg, parent, header_text, opts);
}

std::shared_ptr<ui::Dropdown> OmbrixApp::_make_dropdown(const std::string& parent, const std::string& var,
                                                        std::shared_ptr<ui::Choices> choices,
                                                        ui::DropdownOptions opts) {
    return ui::make_dropdown(*tk_, parent, var, std::move(choices), std::move(opts));
}

std::shared_ptr<ui::MicSelector> OmbrixApp::_make_mic_selector(const std::string& parent, const std::string& var) {
    return ui::make_mic_selector(*tk_, parent, var, _t_bg);
}

void OmbrixApp::_add_tooltip(const std::string& widget, const std::string& text) {
    ui::add_tooltip(*tk_, widget, text);
}

void OmbrixApp::_show_window() {
    tk_->call({"wm", "deiconify", root});
    window_->select_page(0);
    tk_->call({"raise", root});
}

}  // namespace omb::app
