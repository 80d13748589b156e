#include "app/ui/color_button.h"

#include <algorithm>

#include "platform/utf8.h"

namespace omb::ui {

using tk::Arg;

ColorButton::ColorButton(tk::Interp& tk, ColorButtonOptions o)
    : tk_(tk),
      text_(std::move(o.text)),
      bg_(o.bg),
      fg_(o.fg),
      active_bg_(o.activebackground.empty() ? o.bg : o.activebackground),
      image_(std::move(o.image)),
      compound_(std::move(o.compound)),
      cursor_(o.cursor),
      font_(o.font.value_or(tk::Font{"Segoe UI", 10})),
      command_(std::move(o.command)),
      padx_(o.padx),
      pady_(o.pady) {}

std::shared_ptr<ColorButton> ColorButton::create(tk::Interp& tk, const std::string& parent,
                                                 ColorButtonOptions opts) {
    const std::string state = opts.state;
    std::shared_ptr<ColorButton> b(new ColorButton(tk, std::move(opts)));
    // The corners outside the rounded shape show the parent's colour.
    std::string parent_bg;
    if (!tk.try_call({parent, "cget", "-bg"}, &parent_bg)) parent_bg = "#f0f0f0";
    auto [w, h] = b->_calc_size();
    b->width_ = w;
    b->height_ = h;
    b->path_ = tk.widget("canvas", parent,
                         {"-width", w, "-height", h, "-highlightthickness", 0, "-bd", 0, "-background", parent_bg,
                          "-cursor", b->cursor_});
    tk.attach(b->path_, b);
    b->_draw_all();
    ColorButton* self = b.get();  // the canvas owns the object; bindings go with it
    tk.bind(b->path_, "<Button-1>", [self](const tk::Event&) {
        if (!self->disabled_ && self->command_) {
            auto fn = self->command_;  // the command may reconfigure or destroy the button
            fn();
        }
        return false;
    }, tk::BindMode::replace, "button press");
    tk.bind(b->path_, "<Enter>", [self](const tk::Event&) {
        if (!self->disabled_) self->tk_.try_call({self->path_, "itemconfigure", self->bg_item_, "-fill", self->active_bg_});
        return false;
    });
    tk.bind(b->path_, "<Leave>", [self](const tk::Event&) {
        if (!self->disabled_) self->tk_.try_call({self->path_, "itemconfigure", self->bg_item_, "-fill", self->bg_});
        return false;
    });
    tk.bind(b->path_, "<Configure>", [self](const tk::Event& ev) {
        if (ev.width > 1 && ev.height > 1 && (ev.width != self->width_ || ev.height != self->height_)) {
            self->width_ = ev.width;
            self->height_ = ev.height;
            self->_draw_all();
        }
        return false;
    });
    if (state == "disabled") b->_set_disabled(true);
    return b;
}

int ColorButton::text_width() {
    if (text_.empty()) return 0;
    std::string w;
    if (tk_.try_call({"font", "measure", font_, text_}, &w)) return std::stoi(w);
    return 8 * static_cast<int>(omb::utf8_length(text_));
}

std::pair<int, int> ColorButton::_calc_size() {
    int tw = text_width();
    int th = 16;
    std::string ls;
    if (tk_.try_call({"font", "metrics", font_, "-linespace"}, &ls)) th = std::stoi(ls);
    int iw = 0, ih = 0;
    if (!image_.empty()) {
        std::string s;
        if (tk_.try_call({"image", "width", image_}, &s)) iw = std::stoi(s);
        if (tk_.try_call({"image", "height", image_}, &s)) ih = std::stoi(s);
    }
    const bool has_image = !image_.empty();
    int cw, ch;
    if (has_image && !text_.empty()) {
        cw = iw + 6 + tw;
        ch = std::max(ih, th);
    } else if (has_image) {
        cw = iw;
        ch = ih;
    } else {
        cw = tw;
        ch = th;
    }
    return {std::max(cw + 2 * padx_, 24), std::max(ch + 2 * pady_, 18)};
}

int ColorButton::radius() const { return std::min({10, height_ / 2, width_ / 2}); }

void ColorButton::_draw_all() {
    if (drawing_) return;
    drawing_ = true;
    try {
        tk_.call({path_, "delete", "all"});
        const int w = width_, h = height_, r = radius();
        std::vector<Arg> poly{Arg(path_), Arg("create"), Arg("polygon")};
        const int pts[] = {r, 0, w - r, 0, w, 0, w, r, w, h - r, w, h, w - r, h, r, h, 0, h, 0, h - r, 0, r, 0, 0};
        for (int v : pts) poly.emplace_back(v);
        for (const char* o : {"-smooth", "1", "-fill"}) poly.emplace_back(o);
        poly.emplace_back(bg_);
        poly.emplace_back("-outline");
        poly.emplace_back("");
        bg_item_ = tk_.call(poly);

        const int cx = w / 2, cy = h / 2;
        bool has_image = !image_.empty();
        int iw = 0;
        if (has_image) {
            std::string s;
            if (tk_.try_call({"image", "width", image_}, &s)) iw = std::stoi(s);
        }
        if (has_image && !text_.empty()) {
            int total = iw + 6 + text_width();
            int sx = (w - total) / 2;
            tk_.call({path_, "create", "image", sx + iw / 2, cy, "-image", image_});
            tk_.call({path_, "create", "text", sx + iw + 6, cy, "-text", text_, "-fill", fg_, "-font", font_,
                      "-anchor", "w"});
        } else if (has_image) {
            tk_.call({path_, "create", "image", cx, cy, "-image", image_});
        } else {
            tk_.call({path_, "create", "text", cx, cy, "-text", text_, "-fill", fg_, "-font", font_});
        }
    } catch (...) {
        drawing_ = false;
        throw;
    }
    drawing_ = false;
}

// A new text, image or font never gets cut: the button grows to fit it.
void ColorButton::grow_to_fit() {
    auto [w, h] = _calc_size();
    if (w > width_ || h > height_) {
        width_ = std::max(w, width_);
        height_ = std::max(h, height_);
        tk_.configure(path_, {"-width", width_, "-height", height_});
    }
}

void ColorButton::configure(const std::map<std::string, std::string>& opts) {
    bool redraw = false;
    std::vector<Arg> rest;
    for (const auto& [k, v] : opts) {
        if (k == "text") {
            text_ = v;
            redraw = true;
        } else if (k == "fg") {
            fg_ = v;
            redraw = true;
        } else if (k == "bg") {
            bg_ = v;
            redraw = true;
        } else if (k == "image") {
            image_ = v;
            redraw = true;
        } else if (k == "activebackground") {
            active_bg_ = v;
        } else if (k == "compound") {
            compound_ = v;
        } else if (k == "state") {
            _set_disabled(v == "disabled");
        } else {
            rest.emplace_back("-" + k);
            rest.emplace_back(v);
        }
    }
    if (!rest.empty()) {
        std::vector<Arg> words{Arg(path_), Arg("configure")};
        words.insert(words.end(), rest.begin(), rest.end());
        tk_.call(words);
    }
    if (redraw) {
        grow_to_fit();
        _draw_all();
    }
}

void ColorButton::set_font(const tk::Font& f) {
    font_ = f;
    grow_to_fit();
    _draw_all();
}

std::string ColorButton::cget(const std::string& key) {
    if (key == "text") return text_;
    if (key == "fg") return fg_;
    if (key == "bg") return bg_;
    if (key == "state") return disabled_ ? "disabled" : "normal";
    if (key == "image") return image_;
    return tk_.cget(path_, "-" + key);
}

void ColorButton::_set_disabled(bool disabled) {
    disabled_ = disabled;
    tk_.configure(path_, {"-cursor", disabled ? "" : "hand2"});
}

}  // namespace omb::ui
