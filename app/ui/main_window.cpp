#include <array>
#include "app/ui/main_window.h"

#include <algorithm>
#include <cstdio>

#include "app/ui/glyphs.h"
#include "platform/utf8.h"

namespace omb::ui {

using tk::Arg;
using tk::Font;

namespace {

const char* const kAccents[MainWindow::kPages] = {"#9B7BB8", "#5B8EC4", "#B8909A", "#6EA87A", "#6BC5A0", "#8A8278"};
const char* const kMuted = "#8A8278";

// Widget classes whose own bindings use Space or Tab.
bool is_text_field(const std::string& cls) {
    return cls == "Text" || cls == "Entry" || cls == "TEntry" || cls == "Spinbox" || cls == "TSpinbox" ||
           cls == "TCombobox";
}
bool has_space_action(const std::string& cls) {
    return cls == "Button" || cls == "TButton" || cls == "Checkbutton" || cls == "TCheckbutton" ||
           cls == "Radiobutton" || cls == "TRadiobutton" || cls == "TCombobox" || cls == "Listbox" ||
           cls == "Treeview" || cls == "Menubutton" || cls == "TMenubutton";
}

}  // namespace

MainWindow::MainWindow(tk::Interp& tk, icons::IconStore* icons, std::string phrase_title,
                       std::string settings_title, MainWindowHooks hooks)
    : tk_(tk), icons_(icons), hooks_(std::move(hooks)) {
    _tab_defs = {"Consultation", "Interview", "Dictation", "Meetings", std::move(phrase_title),
                 std::move(settings_title)};
}

std::string MainWindow::progress_color(const std::string& accent) {
    unsigned r = 0, g = 0, b = 0;
    if (std::sscanf(accent.c_str(), "#%02x%02x%02x", &r, &g, &b) != 3) return accent;
    auto blend = [](unsigned c) { return std::min(255u, c + static_cast<unsigned>((255 - c) * 0.6)); };
    char out[8];
    std::snprintf(out, sizeof out, "#%02x%02x%02x", blend(r), blend(g), blend(b));
    return out;
}

void MainWindow::build() {
    const char* bg = palette.t_bg;
    // Outer frame, container, the tab bar across the top, the pages below.
    std::string outer = tk_.widget("frame", ".", {"-bg", bg, "-bd", 0, "-highlightthickness", 0});
    tk_.call({"pack", outer, "-fill", "both", "-expand", 1});
    std::string container = tk_.widget("frame", outer, {"-bg", bg, "-bd", 0});
    tk_.call({"pack", container, "-fill", "both", "-expand", 1});
    _tab_bar = tk_.widget("frame", container, {"-bg", bg});
    tk_.call({"pack", _tab_bar, "-side", "top", "-fill", "x"});

    // The container draws no tabs of its own; the tab bar stands in for them.
    tk_.call({"ttk::style", "layout", "Tabless.TNotebook.Tab", "null"});
    tk_.call({"ttk::style", "configure", "Tabless.TNotebook", "-tabmargins", 0, "-borderwidth", 0,
              "-highlightthickness", 0, "-padding", 0, "-background", bg, "-bordercolor", bg, "-lightcolor", bg,
              "-darkcolor", bg});
    tk_.call({"ttk::style", "layout", "Tabless.TNotebook", "Tabless.TNotebook.client -sticky nswe -border 0"});
    notebook = tk_.widget("ttk::notebook", container, {"-style", "Tabless.TNotebook"});
    tk_.try_call({notebook, "configure", "-padding", 0});
    tk_.call({"pack", notebook, "-fill", "both", "-expand", 1});

    std::string* frames[kPages] = {&trans_frame, &journ_frame, &dict_frame, &meet_frame, &phrase_frame, &upg_frame};
    for (int i = 0; i < kPages; ++i) {
        *frames[i] = tk_.widget("ttk::frame", notebook, {"-padding", 8});
        tk_.call({notebook, "add", *frames[i], "-text", _tab_defs[i]});
    }
    _tab_accent.assign(std::begin(kAccents), std::end(kAccents));
    _build_custom_tab_bar();
}

void MainWindow::_build_custom_tab_bar() {
    const char* bg = palette.t_bg;
    title_label = tk_.widget("label", _tab_bar,
                             {"-text", "Ombrix", "-font", Font{"Segoe UI", 13, true}, "-fg", "#2A231C", "-bg", bg,
                              "-cursor", "arrow"});
    tk_.call({"pack", title_label, "-side", "left", "-padx", std::vector<std::string>{"8", "20"}});

    // The gear stands for the Settings page.
    _tab_gear_btn = tk_.widget("canvas", _tab_bar,
                               {"-width", 28, "-height", 28, "-bg", bg, "-bd", 0, "-highlightthickness", 0,
                                "-cursor", "hand2"});
    tk_.call({"pack", _tab_gear_btn, "-side", "right", "-padx", std::vector<std::string>{"0", "8"}});
    _gear_circle_id = tk_.call({_tab_gear_btn, "create", "oval", 2, 2, 26, 26, "-fill", "#F0C850", "-outline",
                                "#E0B840", "-width", 0, "-state", "hidden"});
    if (icons_) gear_image_ = icons_->icon("gear_settings", 20);
    if (gear_image_.empty() && icons_) gear_image_ = icons_->icon("info", 18);
    if (!gear_image_.empty())
        tk_.call({_tab_gear_btn, "create", "image", 14, 14, "-image", gear_image_});
    else
        tk_.call({_tab_gear_btn, "create", "text", 14, 14, "-text", glyph("gear"), "-fill", kMuted, "-font",
                  Font{"Segoe UI", 14}});
    tk_.bind(_tab_gear_btn, "<Button-1>", [this](const tk::Event&) {
        int idx = settings_index();
        select_page(idx);
        _select_custom_tab(idx);
        return false;
    }, tk::BindMode::replace, "gear click");

    std::string tabs = tk_.widget("frame", _tab_bar, {"-bg", bg});
    tk_.call({"pack", tabs, "-side", "left", "-fill", "x", "-expand", 1});
    _custom_tabs.clear();
    for (int i = 0; i < kPages; ++i) {
        CustomTab t;
        if (i == kSettingsPage) {
            t.is_settings = true;
            _custom_tabs.push_back(t);
            continue;
        }
        const std::string& title = _tab_defs[i];
        t.width = std::stoi(tk_.call({"font", "measure", Font{"Segoe UI", 11, true}, title})) + 18;
        t.height = 30;
        t.canvas = tk_.widget("canvas", tabs,
                              {"-width", t.width, "-height", t.height, "-bg", bg, "-bd", 0, "-highlightthickness", 0,
                               "-cursor", "hand2"});
        tk_.call({"pack", t.canvas, "-side", "left", "-padx", std::vector<std::string>{"0", "4"}, "-pady",
                  std::vector<std::string>{"6", "0"}});
        t.progress_color = progress_color(_tab_accent[i]);
        // Created first, so it lies behind the underline and the title.
        t.progress_id = tk_.call({t.canvas, "create", "rectangle", 4, 0, 4, 28, "-fill", t.progress_color,
                                  "-outline", "", "-state", "hidden"});
        t.ul_x1 = 4;
        t.ul_x2 = t.width - 4;
        t.underline_id = tk_.call({t.canvas, "create", "rectangle", 4, 28, t.width - 4, 30, "-fill", bg,
                                   "-outline", ""});
        t.text_id = tk_.call({t.canvas, "create", "text", t.width / 2, static_cast<int>(30 * 0.35), "-text", title,
                              "-fill", kMuted, "-font", Font{"Segoe UI", 11}});
        tk_.bind(t.canvas, "<Button-1>", [this, i](const tk::Event&) {
            select_page(i);
            _select_custom_tab(i);
            return false;
        }, tk::BindMode::replace, "tab click");
        _custom_tabs.push_back(t);
    }
}

int MainWindow::settings_index() const {
    for (int i = 0; i < static_cast<int>(_tab_defs.size()); ++i) {
        std::string t = omb::utf8_lower(_tab_defs[i]);
        if (t == "settings" || t == "inst\xC3\xa4llningar") return i;
    }
    return static_cast<int>(_tab_defs.size()) - 1;
}

void MainWindow::_select_custom_tab(int idx) {
    if (idx < 0 || idx >= static_cast<int>(_custom_tabs.size())) return;
    const std::string& accent = _tab_accent[idx];
    tk_.call({_tab_gear_btn, "itemconfigure", _gear_circle_id, "-state",
              _custom_tabs[idx].is_settings ? "normal" : "hidden"});
    for (int i = 0; i < static_cast<int>(_custom_tabs.size()); ++i) {
        const CustomTab& t = _custom_tabs[i];
        if (t.is_settings) continue;
        bool on = i == idx;
        tk_.call({t.canvas, "itemconfigure", t.text_id, "-fill", on ? accent : std::string(kMuted), "-font",
                  Font{"Segoe UI", 11, on}});
        tk_.call({t.canvas, "itemconfigure", t.underline_id, "-fill", on ? accent : std::string(palette.t_bg)});
    }
}

void MainWindow::_set_tab_progress(int tab_idx, double pct) {
    if (tab_idx < 0 || tab_idx >= static_cast<int>(_custom_tabs.size())) return;
    const CustomTab& t = _custom_tabs[tab_idx];
    if (t.is_settings) return;
    if (pct <= 0) {
        tk_.call({t.canvas, "itemconfigure", t.progress_id, "-state", "hidden"});
        return;
    }
    double f = std::min(std::max(pct, 0.0), 100.0) / 100.0;
    int x2 = 4 + static_cast<int>((t.width - 8) * f);
    tk_.call({t.canvas, "coords", t.progress_id, 4, 0, x2, 28});
    tk_.call({t.canvas, "itemconfigure", t.progress_id, "-state", "normal"});
}

void MainWindow::_show_settings_tab() {
    select_page(kPages - 1);
    _select_custom_tab(kPages - 1);
    std::string state = tk_.call({"wm", "state", "."});
    if (state == "withdrawn" || state == "iconic") tk_.call({"wm", "deiconify", "."});
    tk_.call({"raise", "."});
}

int MainWindow::current_page() {
    std::string cur = tk_.call({notebook, "select"});
    if (cur.empty()) return -1;
    return std::stoi(tk_.call({notebook, "index", cur}));
}

const std::string& MainWindow::page_frame(int idx) const {
    const std::array<const std::string*, kPages> frames = {&trans_frame, &journ_frame, &dict_frame,
                                                           &meet_frame,  &phrase_frame, &upg_frame};
    return *frames.at(static_cast<std::size_t>(idx));
}

void MainWindow::select_page(int idx) { tk_.call({notebook, "select", idx}); }

std::string MainWindow::focus_class() {
    std::string w = tk_.call({"focus"});
    if (w.empty() || !tk_.exists(w)) return {};
    return tk_.call({"winfo", "class", w});
}

bool MainWindow::_switch_tab(const tk::Event&) {
    if (focus_class() == "Text") return false;  // the text widget keeps its Tab
    int next = (current_page() + 1) % kPages;
    select_page(next);
    const int delay = next == kPhrasePage ? 50 : next == kSettingsPage ? 100 : -1;
    if (delay >= 0 && hooks_.tab_reached)
        tk_.after(delay, [reached = hooks_.tab_reached, next] { reached(next); }, "page reached by Tab");
    return true;  // no focus traversal
}

bool MainWindow::_on_space(const tk::Event& ev) {
    // Key auto-repeat sends a release and a press with the same time stamp;
    // only a fresh press counts.
    bool repeat = space_down_ || (space_release_time_ != 0 && ev.time == space_release_time_);
    space_down_ = true;
    std::string cls = focus_class();
    if (is_text_field(cls) || has_space_action(cls)) return false;
    if (current_page() != kTransPage) return false;
    if (!repeat && hooks_.toggle_recording) hooks_.toggle_recording();
    return true;
}

bool MainWindow::_on_space_release(const tk::Event& ev) {
    space_down_ = false;
    space_release_time_ = ev.time;
    return false;
}

void MainWindow::bind_page_change_and_keys() {
    // Every selection of a page, by any caller, moves the mark with it.
    tk_.bind(notebook, "<<NotebookTabChanged>>", [this](const tk::Event&) {
        try {
            _select_custom_tab(current_page());
        } catch (const std::exception&) {
        }
        return false;
    }, tk::BindMode::replace, "page change");
    _select_custom_tab(0);
    tk_.bind(".", "<Tab>", [this](const tk::Event& ev) { return _switch_tab(ev); }, tk::BindMode::replace,
             "Tab key");
    tk_.bind(".", "<KeyPress-space>", [this](const tk::Event& ev) { return _on_space(ev); },
             tk::BindMode::replace, "Space key");
    tk_.bind(".", "<KeyRelease-space>", [this](const tk::Event& ev) { return _on_space_release(ev); },
             tk::BindMode::replace, "Space key release");
}

}  // namespace omb::ui
