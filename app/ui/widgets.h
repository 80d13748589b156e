// Recurring pieces of the pages: card, dropdown, microphone selector, tooltip.
// All on the GUI thread; the main window is the root ".".
#pragma once

#include <functional>
#include <map>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "app/ui/omb_icons.h"
#include "tk/interp.h"

namespace omb::ui {

struct CardOptions {
    std::string header_icon_name;   // empty: no icon, whatever the fallback
    std::string header_fallback;    // emoji shown when the icon has no image
    std::string header_color = "#2A231C";
    std::function<void(const std::string& header)> right_widgets_fn;
    std::string card_bg = "#FFFFFF";
    std::string shadow_bg = "#D4D0C8";
    std::string border_color = "#E0DDD5";
    int padx = 12, pady = 10;
    bool show_separator = true;
};

// Widget paths of a card; icon and sep are "" when absent.
struct Card {
    std::string outer, shadow, card, header, title, icon, body, sep;
};

// `icons` may be null (no icon lookups). The caller packs `outer`.
Card make_card(tk::Interp& tk, icons::IconStore* icons, const std::string& page_bg, const std::string& parent,
               const std::string& header_text, const CardOptions& opts = {});

// (value, display text) pairs; shared so that a caller may change the list in place.
using Choices = std::vector<std::pair<std::string, std::string>>;

// The list shown over the main window while a chooser is open.
class Overlay;

struct DropdownOptions {
    std::function<void(const std::string& value)> command;
    std::string bg = "#FFFFFF";
    std::string fg = "#4A4340";
    tk::Font font{"Segoe UI", 10};
};

class Dropdown {
public:
    const std::string& path() const { return path_; }
    std::shared_ptr<Choices> _dd_choices;
    std::string _dropdown_var;  // the Tcl variable shown
    // Opens the list (closing one already open).
    void _show_overlay();
    bool overlay_open() const;
    std::string overlay_path() const;
    void close_overlay();

private:
    friend std::shared_ptr<Dropdown> make_dropdown(tk::Interp&, const std::string&, const std::string&,
                                                   std::shared_ptr<Choices>, DropdownOptions);
    explicit Dropdown(tk::Interp& tk) : tk_(tk) {}
    tk::Interp& tk_;
    std::string path_;
    DropdownOptions opts_;
    std::shared_ptr<Overlay> overlay_;
};

std::shared_ptr<Dropdown> make_dropdown(tk::Interp& tk, const std::string& parent, const std::string& var,
                                        std::shared_ptr<Choices> choices, DropdownOptions opts = {});

// The microphone chooser. Its choice is the variable's text; the page fills
// the names from the engine's device listing with configure_values().
class MicSelector {
public:
    const std::string& path() const { return path_; }
    void configure_values(std::vector<std::string> names) { _values = std::move(names); }
    // "state": "disabled" disables, anything else enables; others go to the frame.
    void configure(const std::map<std::string, std::string>& opts);
    // Position of the variable's text among the names, -1 when absent.
    int current() const;
    void _show_overlay();
    bool overlay_open() const;
    std::string overlay_path() const;

    std::vector<std::string> _values;
    bool _disabled = false;
    std::function<void()> _on_change;
    std::string var, label, arrow, normal_fg;

private:
    friend std::shared_ptr<MicSelector> make_mic_selector(tk::Interp&, const std::string&, const std::string&,
                                                          const std::string&, const std::string&,
                                                          const std::string&);
    explicit MicSelector(tk::Interp& tk) : tk_(tk) {}
    tk::Interp& tk_;
    std::string path_;
    std::shared_ptr<Overlay> overlay_;
};

std::shared_ptr<MicSelector> make_mic_selector(tk::Interp& tk, const std::string& parent, const std::string& var,
                                               const std::string& bg = "#F5F0E8", const std::string& fg = "#4A4340",
                                               const std::string& muted = "#8A8278");

// Shows `text` in a borderless window beside the pointer while it is over
// `widget`; replaces the widget's own enter and leave bindings.
void add_tooltip(tk::Interp& tk, const std::string& widget, const std::string& text);
// The tip window open for `widget`, "" when none (for tests).
std::string tooltip_window(tk::Interp& tk, const std::string& widget);

}  // namespace omb::ui
