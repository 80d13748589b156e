// The main window's frame: page container without its own tabs, the six page
// frames and the custom tab bar (titles, underline, progress fill, gear), and
// the window keys Tab and Space. OmbrixApp owns one and builds it in order.
#pragma once

#include <functional>
#include <string>
#include <vector>

#include "app/ui/omb_icons.h"
#include "app/ui/palette.h"
#include "tk/interp.h"

namespace omb::ui {

// One page's entry in the tab bar. The Settings page has no canvas.
struct CustomTab {
    bool is_settings = false;
    std::string canvas;
    std::string text_id, underline_id, progress_id;
    std::string progress_color;
    int width = 0, height = 0;
    int ul_x1 = 0, ul_x2 = 0;  // ends of the underline
};

// What the window asks of the rest of the program.
struct MainWindowHooks {
    std::function<void()> toggle_recording;  // Space on the Consultation page
    // The Tab key reached page `idx`: Phrases 50 ms later, Settings 100 ms
    // later; other pages are not told.
    std::function<void(int idx)> tab_reached;
};

class MainWindow {
public:
    static constexpr int kPages = 6;
    static constexpr int kTransPage = 0, kPhrasePage = 4, kSettingsPage = 5;

    // Titles of the Phrases and Settings pages come from the language pack.
    MainWindow(tk::Interp& tk, icons::IconStore* icons, std::string phrase_title, std::string settings_title,
               MainWindowHooks hooks);

    // Layout, tabless container, page frames, accents and the tab bar.
    void build();
    // Page-change notice, first mark, and the Tab and Space keys.
    void bind_page_change_and_keys();

    void _build_custom_tab_bar();
    void _select_custom_tab(int idx);
    void _set_tab_progress(int tab_idx, double pct);
    void _show_settings_tab();
    // Key handlers; true stops further handling of the key.
    bool _switch_tab(const tk::Event& ev);
    bool _on_space(const tk::Event& ev);
    bool _on_space_release(const tk::Event& ev);

    // The page shown, as an index into the page list.
    int current_page();
    void select_page(int idx);
    int settings_index() const;
    // The frame of page `idx` (page order).
    const std::string& page_frame(int idx) const;

    // Accent blended 60 % towards white, as "#rrggbb".
    static std::string progress_color(const std::string& accent);

    Palette palette;
    std::string _tab_bar, notebook;
    std::string trans_frame, journ_frame, dict_frame, meet_frame, phrase_frame, upg_frame;
    std::vector<std::string> _tab_defs;
    std::vector<std::string> _tab_accent;
    std::vector<CustomTab> _custom_tabs;
    std::string _tab_gear_btn, _gear_circle_id;
    std::string title_label;

private:
    // Whether the focused widget is a text field, or has a Space action of its own.
    std::string focus_class();

    tk::Interp& tk_;
    icons::IconStore* icons_;
    MainWindowHooks hooks_;
    std::string gear_image_;
    bool space_down_ = false;
    unsigned long space_release_time_ = 0;
};

}  // namespace omb::ui
