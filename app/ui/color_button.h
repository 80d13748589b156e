// A canvas-drawn button with rounded corners. Its size is worked out from its
// text, image and padding; a longer text set later makes it grow.
#pragma once

#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>

#include "tk/interp.h"

namespace omb::ui {

struct ColorButtonOptions {
    std::string text;
    std::function<void()> command;
    std::string bg = "#888";
    std::string fg = "#fff";
    std::optional<tk::Font> font;        // none: Segoe UI 10
    int padx = 6, pady = 2;
    std::string activebackground;        // empty: the background
    std::string cursor = "hand2";
    std::string image;                   // Tk image name; empty: none
    std::string compound = "left";       // kept; the image is always left of the text
    std::string state = "normal";
};

class ColorButton {
public:
    // Creates the canvas as a child of `parent`. The object lives as long as
    // the canvas; the pointer must not be kept past its destruction.
    static std::shared_ptr<ColorButton> create(tk::Interp& tk, const std::string& parent,
                                               ColorButtonOptions opts = {});

    const std::string& path() const { return path_; }

    // text, fg, bg, image (redraw); activebackground, compound (stored);
    // state ("disabled" disables, anything else enables); any other option
    // goes to the canvas.
    void configure(const std::map<std::string, std::string>& opts);
    void set_font(const tk::Font& f);
    void set_command(std::function<void()> fn) { command_ = std::move(fn); }
    // text, fg, bg and state from the button; other keys from the canvas.
    std::string cget(const std::string& key);

    bool disabled() const { return disabled_; }
    int width() const { return width_; }
    int height() const { return height_; }
    int radius() const;
    // Canvas item of the rounded shape (recoloured on hover).
    const std::string& background_item() const { return bg_item_; }

    void _set_disabled(bool disabled);
    void _draw_all();
    std::pair<int, int> _calc_size();

private:
    ColorButton(tk::Interp& tk, ColorButtonOptions opts);
    int text_width();
    void grow_to_fit();

    tk::Interp& tk_;
    std::string path_;
    std::string text_, bg_, fg_, active_bg_, image_, compound_, cursor_;
    tk::Font font_;
    std::function<void()> command_;
    int padx_, pady_;
    int width_ = 0, height_ = 0;
    bool disabled_ = false;
    bool drawing_ = false;
    std::string bg_item_;
};

}  // namespace omb::ui
