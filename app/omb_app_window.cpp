// OmbrixApp's window: the root, theme, icons, tab bar and pages, built in the
// order the constructor needs; and the widget factories the pages call.
#include <iostream>
#include <stdexcept>

#include "app/ehr_hooks.h"
#include "app/omb_app.h"
#include "app/startup.h"
#include "app/ui/dialogs.h"
#include "app/ui/logos.h"
#include "app/ui/theme.h"
#include "tk/window_title.h"

namespace omb::app {

void OmbrixApp::_build_window() {
    // The root window, hidden from creation until run shows it.
    tk_ = std::make_unique<tk::Interp>("ombrix");
    tk_->call({"wm", "withdraw", root});
    tk::set_title(*tk_, root, "Ombrix");
    ui::LogoImages logos = ui::make_logo_images(*tk_);
    _logo_48_img = logos.logo_48;
    _logo_100_img = logos.logo_100;
    // Size and smallest size.
    tk_->call({"wm", "geometry", root, "800x850"});
    tk_->call({"wm", "minsize", root, 700, 600});
    // No wizard download is running yet.
    _bg_whisper_download = BgWhisperDownload{};
    // The close button quits.
    tk_->call({"wm", "protocol", root, "WM_DELETE_WINDOW",
               tk_->command([this](const std::vector<std::string>&) {
                   _quit();
                   return std::string();
               }, "window close button")});
    // Theme, then the light icons.
    theme_ = ui::apply_light_theme(*tk_);
    icons_ = std::make_unique<icons::IconStore>(*tk_);
    icons_->preload_icons(true);
    // Palette, layout, tabless container, pages, accents, tab bar.
    ui::MainWindowHooks hooks;
    hooks.toggle_recording = [this] {
        if (Page* p = page(ui::MainWindow::kTransPage)) p->on_space();
    };
    hooks.tab_reached = [this](int idx) {
        if (Page* p = page(idx)) p->on_shown(Reached::tab_key);
    };
    window_ = std::make_unique<ui::MainWindow>(*tk_, icons_.get(), _p("phrase_tab", "Phrases"),
                                               omb::_s("settings", "Settings"), hooks);
    window_->build();
    // One builder per page, in page order: each builds the page set at its
    // place by then (the program sets them between construction and run).
    _deferred_tab_builders.clear();
    for (int i = 0; i < ui::MainWindow::kPages; ++i)
        _deferred_tab_builders.push_back([this, i] {
            if (Page* p = page(i)) p->build(window_->page_frame(i));
        });
    auto phrases = std::make_unique<PhrasesPage>(*this);
    phrases_ = phrases.get();
    set_page(ui::MainWindow::kPhrasePage, std::move(phrases));
    // The EHR automation objects come with the EHR layer; a slot stays
    // empty without it, which every user of them allows. Creating the layer
    // searches nothing and opens no connection.
    _abort = false;
    _waiter.reset();
    _uia.reset();
    if (HAS_TC_WAIT && ehr_hooks().make_waiter) _waiter = ehr_hooks().make_waiter();
    if (HAS_TC_UIA && ehr_hooks().make_uia) _uia = ehr_hooks().make_uia();
    // Page-change notice, the first page's mark, and the window keys.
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

void OmbrixApp::set_page(int idx, std::unique_ptr<Page> page) {
    if (idx < 0 || idx >= ui::MainWindow::kPages) throw std::out_of_range("no page " + std::to_string(idx));
    if (idx == ui::MainWindow::kPhrasePage && page.get() != phrases_)
        throw std::invalid_argument("the Phrases page is the app's own");
    pages_[static_cast<std::size_t>(idx)] = std::move(page);
}

Page* OmbrixApp::page(int idx) {
    return idx >= 0 && idx < ui::MainWindow::kPages ? pages_[static_cast<std::size_t>(idx)].get() : nullptr;
}

bool OmbrixApp::_ask_yes_no(const std::string& parent, const std::string& title, const std::string& message) {
    return tk_->call({"tk_messageBox", "-parent", parent, "-type", "yesno", "-icon", "question", "-title", title,
                      "-message", message}) == "yes";
}

void OmbrixApp::_show_warning(const std::string& parent, const std::string& title, const std::string& message) {
    tk_->call({"tk_messageBox", "-parent", parent, "-type", "ok", "-icon", "warning", "-title", title,
               "-message", message});
}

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
