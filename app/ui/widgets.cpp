#include "app/ui/widgets.h"

#include <algorithm>

namespace omb::ui {

using tk::Arg;
using tk::Font;

namespace {

int to_i(const std::string& s) {
    try {
        return std::stoi(s);
    } catch (...) {
        return 0;
    }
}

int winfo(tk::Interp& tk, const char* what, const std::string& w) { return to_i(tk.call({"winfo", what, w})); }

}  // namespace

// ---- card ------------------------------------------------------------------

Card make_card(tk::Interp& tk, icons::IconStore* icons, const std::string& page_bg, const std::string& parent,
               const std::string& header_text, const CardOptions& o) {
    Card c;
    c.outer = tk.widget("frame", parent, {"-bg", page_bg, "-bd", 0});
    std::string wrap = tk.widget("frame", c.outer, {"-bg", page_bg, "-bd", 0});
    tk.call({"pack", wrap, "-fill", "both", "-expand", 1, "-padx", std::vector<std::string>{"0", "3"}, "-pady",
             std::vector<std::string>{"0", "3"}});
    // Made before the card so that it lies beneath it.
    c.shadow = tk.widget("frame", wrap, {"-bg", o.shadow_bg, "-bd", 0});
    tk.call({"place", c.shadow, "-x", 2, "-y", 2, "-relwidth", 1, "-relheight", 1});
    c.card = tk.widget("frame", wrap,
                       {"-bg", o.card_bg, "-bd", 0, "-highlightthickness", 1, "-highlightbackground", o.border_color,
                        "-highlightcolor", o.border_color});
    tk.call({"pack", c.card, "-fill", "both", "-expand", 1});
    c.header = tk.widget("frame", c.card, {"-bg", o.card_bg});
    tk.call({"pack", c.header, "-fill", "x", "-padx", o.padx, "-pady", std::vector<std::string>{std::to_string(o.pady), "4"}});
    if (!o.header_icon_name.empty()) {
        std::string img = icons ? icons->icon(o.header_icon_name, 24) : std::string();
        if (!img.empty()) {
            c.icon = tk.widget("label", c.header, {"-image", img, "-bg", o.card_bg});
        } else if (!o.header_fallback.empty()) {
            c.icon = tk.widget("label", c.header,
                               {"-text", o.header_fallback, "-font", Font{"Segoe UI", 14}, "-bg", o.card_bg});
        }
        if (!c.icon.empty()) tk.call({"pack", c.icon, "-side", "left", "-padx", std::vector<std::string>{"0", "8"}});
    }
    c.title = tk.widget("label", c.header,
                        {"-text", header_text, "-fg", o.header_color, "-bg", o.card_bg, "-font",
                         Font{"Segoe UI", 13, true}, "-anchor", "w"});
    tk.call({"pack", c.title, "-side", "left"});
    if (o.right_widgets_fn) o.right_widgets_fn(c.header);
    if (o.show_separator) {
        c.sep = tk.widget("frame", c.card, {"-bg", o.border_color, "-height", 1});
        tk.call({"pack", c.sep, "-fill", "x", "-padx", o.padx});
    }
    c.body = tk.widget("frame", c.card, {"-bg", o.card_bg});
    tk.call({"pack", c.body, "-fill", "both", "-expand", 1, "-padx", o.padx, "-pady",
             std::vector<std::string>{"4", std::to_string(o.pady)}});
    return c;
}

// ---- overlay list ------------------------------------------------------------

class Overlay : public std::enable_shared_from_this<Overlay> {
public:
    struct Spec {
        std::vector<std::string> items;
        int columns = 1;
        Font font{"Segoe UI", 10};
        int pady = 4;
        bool fit = true;
        std::function<void(std::size_t)> on_pick;
    };

    static std::shared_ptr<Overlay> open(tk::Interp& tk, const std::string& anchor, Spec spec) {
        std::shared_ptr<Overlay> ov(new Overlay(tk));
        ov->build(anchor, std::move(spec));
        return ov;
    }

    bool is_open() const { return open_; }
    const std::string& path() const { return path_; }

    void close() {
        if (!open_) return;
        open_ = false;
        tk_.cancel(arm_timer_);
        tk_.cancel(fit_timer_);
        if (armed_) {
            tk_.unbind(click_);
            tk_.unbind(escape_);
            armed_ = false;
        }
        tk_.destroy(path_);
    }

private:
    explicit Overlay(tk::Interp& tk) : tk_(tk) {}

    void build(const std::string& anchor, Spec spec) {
        const char* list_bg = "#FFFFFF";
        const char* item_fg = "#2A231C";
        const char* hover = "#F0ECE4";
        const char* border = "#D4D0C8";
        int x = winfo(tk_, "rootx", anchor) - winfo(tk_, "rootx", ".");
        int y = winfo(tk_, "rooty", anchor) - winfo(tk_, "rooty", ".") + winfo(tk_, "height", anchor) + 2;
        anchor_top_ = winfo(tk_, "rooty", anchor) - winfo(tk_, "rooty", ".");
        path_ = tk_.widget("frame", ".",
                           {"-bg", border, "-highlightthickness", 1, "-highlightbackground", border,
                            "-highlightcolor", border});
        std::string inner = tk_.widget("frame", path_, {"-bg", list_bg});
        tk_.call({"pack", inner, "-fill", "both", "-expand", 1, "-padx", 1, "-pady", 1});
        const int cols = std::max(1, spec.columns);
        for (std::size_t i = 0; i < spec.items.size(); ++i) {
            std::string item = tk_.widget("label", inner,
                                          {"-text", spec.items[i], "-font", spec.font, "-anchor", "w", "-padx", 12,
                                           "-pady", spec.pady, "-cursor", "hand2", "-bg", list_bg, "-fg", item_fg});
            if (cols == 1) {
                tk_.call({"pack", item, "-fill", "x"});
            } else {
                tk_.call({"grid", item, "-row", static_cast<int>(i) / cols, "-column", static_cast<int>(i) % cols,
                          "-sticky", "ew"});
            }
            tk_.bind(item, "<Enter>", [this, item, hover](const tk::Event&) {
                tk_.configure(item, {"-bg", hover});
                return false;
            });
            tk_.bind(item, "<Leave>", [this, item, list_bg](const tk::Event&) {
                tk_.try_call({item, "configure", "-bg", list_bg});
                return false;
            });
            auto pick = spec.on_pick;
            std::weak_ptr<Overlay> weak = shared_from_this();
            tk_.bind(item, "<Button-1>", [weak, pick, i](const tk::Event&) {
                if (auto self = weak.lock()) {
                    self->close();
                    if (pick) pick(i);
                }
                return true;
            });
        }
        if (cols > 1)
            for (int c = 0; c < cols; ++c)
                tk_.call({"grid", "columnconfigure", inner, c, "-weight", 1, "-uniform", "col"});
        tk_.call({"place", path_, "-x", x, "-y", y});
        tk_.call({"raise", path_});
        x_ = x;
        y_ = y;
        open_ = true;
        // The overlay lives as long as its frame.
        tk_.attach(path_, shared_from_this());
        std::weak_ptr<Overlay> weak = shared_from_this();
        if (spec.fit) fit_timer_ = tk_.after(10, [weak] { if (auto s = weak.lock()) s->fit(); }, "overlay fit");
        // Armed after the opening click is through, so that click does not close it.
        arm_timer_ = tk_.after(0, [weak] { if (auto s = weak.lock()) s->arm(); }, "overlay arm");
        tk_.bind(path_, "<Destroy>", [weak](const tk::Event&) {
            if (auto s = weak.lock()) s->close();
            return false;
        });
    }

    void arm() {
        if (!open_) return;
        std::weak_ptr<Overlay> weak = shared_from_this();
        click_ = tk_.bind(".", "<Button-1>", [weak](const tk::Event& ev) {
            auto s = weak.lock();
            if (s && s->open_ && !s->inside(ev.root_x, ev.root_y)) s->close();
            return false;
        }, tk::BindMode::append, "overlay outside click");
        // In front of the window's own Escape, which must not also run.
        escape_ = tk_.bind(".", "<Escape>", [weak](const tk::Event&) {
            auto s = weak.lock();
            if (!s || !s->open_) return false;
            s->close();
            return true;
        }, tk::BindMode::prepend, "overlay escape");
        armed_ = true;
    }

    bool inside(int rx, int ry) {
        int x0 = winfo(tk_, "rootx", path_), y0 = winfo(tk_, "rooty", path_);
        int w = winfo(tk_, "width", path_), h = winfo(tk_, "height", path_);
        return rx >= x0 && rx <= x0 + w && ry >= y0 && ry <= y0 + h;
    }

    void fit() {
        if (!open_) return;
        // On a slow machine this timer can run before the idle pass that
        // computes the list's requested size; measure after that pass.
        tk_.call({"update", "idletasks"});
        if (!open_) return;
        int ow = winfo(tk_, "reqwidth", path_), oh = winfo(tk_, "reqheight", path_);
        int W = winfo(tk_, "width", "."), H = winfo(tk_, "height", ".");
        int x = x_, y = y_;
        if (y + oh > H) y = std::max(0, anchor_top_ - oh - 2);
        if (x + ow > W) x = std::max(0, W - ow - 4);
        tk_.call({"place", "configure", path_, "-x", x, "-y", y});
    }

    tk::Interp& tk_;
    std::string path_;
    bool open_ = false, armed_ = false;
    int x_ = 0, y_ = 0, anchor_top_ = 0;
    tk::BindId click_, escape_;
    std::uint64_t fit_timer_ = 0, arm_timer_ = 0;
};

// ---- dropdown ----------------------------------------------------------------

std::shared_ptr<Dropdown> make_dropdown(tk::Interp& tk, const std::string& parent, const std::string& var,
                                        std::shared_ptr<Choices> choices, DropdownOptions opts) {
    std::shared_ptr<Dropdown> dd(new Dropdown(tk));
    dd->_dd_choices = choices ? std::move(choices) : std::make_shared<Choices>();
    dd->_dropdown_var = var;
    dd->opts_ = std::move(opts);
    dd->path_ = tk.widget("frame", parent, {"-bg", dd->opts_.bg});
    std::string label = tk.widget("label", dd->path_,
                                  {"-textvariable", var, "-bg", dd->opts_.bg, "-fg", dd->opts_.fg, "-font",
                                   dd->opts_.font, "-cursor", "hand2"});
    std::string arrow = tk.widget("label", dd->path_,
                                  {"-text", " \xE2\x96\xBE", "-fg", "#8A8278", "-bg", dd->opts_.bg, "-font",
                                   Font{"Segoe UI", 9}, "-cursor", "hand2"});
    tk.call({"pack", label, "-side", "left"});
    tk.call({"pack", arrow, "-side", "left"});
    tk.attach(dd->path_, dd);
    Dropdown* self = dd.get();
    for (const auto& w : {label, arrow})
        tk.bind(w, "<Button-1>", [self](const tk::Event&) {
            self->_show_overlay();
            return false;
        }, tk::BindMode::replace, "dropdown open");
    return dd;
}

void Dropdown::_show_overlay() {
    close_overlay();
    const Choices choices = *_dd_choices;  // read fresh each time
    Overlay::Spec spec;
    for (const auto& c : choices) spec.items.push_back(c.second);
    const std::size_t n = choices.size();
    spec.columns = n <= 8 ? 1 : n <= 16 ? 2 : 3;
    spec.font = Font{"Segoe UI", 10};
    spec.pady = 4;
    spec.fit = true;
    tk::Interp* tk = &tk_;
    std::string var = _dropdown_var;
    auto command = opts_.command;
    spec.on_pick = [tk, var, choices, command](std::size_t i) {
        tk->set_var(var, choices[i].second);
        if (command) command(choices[i].first);
    };
    overlay_ = Overlay::open(tk_, path_, std::move(spec));
}

bool Dropdown::overlay_open() const { return overlay_ && overlay_->is_open(); }
std::string Dropdown::overlay_path() const { return overlay_open() ? overlay_->path() : std::string(); }
void Dropdown::close_overlay() {
    if (overlay_) overlay_->close();
    overlay_.reset();
}

// ---- microphone selector -----------------------------------------------------

std::shared_ptr<MicSelector> make_mic_selector(tk::Interp& tk, const std::string& parent, const std::string& var,
                                               const std::string& bg, const std::string& fg,
                                               const std::string& muted) {
    std::shared_ptr<MicSelector> ms(new MicSelector(tk));
    ms->var = var;
    ms->normal_fg = fg;
    ms->path_ = tk.widget("frame", parent, {"-bg", bg});
    ms->label = tk.widget("label", ms->path_,
                          {"-textvariable", var, "-fg", fg, "-bg", bg, "-font", Font{"Segoe UI", 9}, "-cursor",
                           "hand2", "-anchor", "w"});
    ms->arrow = tk.widget("label", ms->path_,
                          {"-text", " \xE2\x96\xBE", "-fg", muted, "-bg", bg, "-font", Font{"Segoe UI", 8},
                           "-cursor", "hand2"});
    tk.call({"pack", ms->label, "-side", "left"});
    tk.call({"pack", ms->arrow, "-side", "left"});
    tk.attach(ms->path_, ms);
    MicSelector* self = ms.get();
    for (const auto& w : {ms->label, ms->arrow})
        tk.bind(w, "<Button-1>", [self](const tk::Event&) {
            if (!self->_disabled && !self->_values.empty()) self->_show_overlay();
            return false;
        }, tk::BindMode::replace, "microphone selector open");
    return ms;
}

void MicSelector::configure(const std::map<std::string, std::string>& opts) {
    std::vector<Arg> rest;
    for (const auto& [k, v] : opts) {
        if (k == "state") {
            _disabled = v == "disabled";
            tk_.configure(label, {"-cursor", _disabled ? "" : "hand2", "-fg", _disabled ? "#999" : normal_fg});
            tk_.configure(arrow, {"-cursor", _disabled ? "" : "hand2"});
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
}

int MicSelector::current() const {
    std::string v = tk_.get_var(var);
    auto it = std::find(_values.begin(), _values.end(), v);
    return it == _values.end() ? -1 : static_cast<int>(it - _values.begin());
}

void MicSelector::_show_overlay() {
    if (overlay_) overlay_->close();
    Overlay::Spec spec;
    spec.items = _values;
    spec.columns = 1;
    spec.font = Font{"Segoe UI", 9};
    spec.pady = 3;
    spec.fit = false;
    tk::Interp* tk = &tk_;
    std::vector<std::string> names = _values;
    MicSelector* self = this;
    spec.on_pick = [tk, self, names](std::size_t i) {
        tk->set_var(self->var, names[i]);
        if (self->_on_change) {
            auto fn = self->_on_change;
            fn();
        }
    };
    overlay_ = Overlay::open(tk_, path_, std::move(spec));
}

bool MicSelector::overlay_open() const { return overlay_ && overlay_->is_open(); }
std::string MicSelector::overlay_path() const { return overlay_open() ? overlay_->path() : std::string(); }

// ---- tooltip -----------------------------------------------------------------

void add_tooltip(tk::Interp& tk, const std::string& widget, const std::string& text) {
    const std::string slot = "omb_tooltip(" + widget + ")";
    tk.set_var(slot, "");
    tk::Interp* t = &tk;
    tk.bind(widget, "<Enter>", [t, slot, text](const tk::Event& ev) {
        std::string old = t->get_var(slot);
        if (!old.empty()) t->destroy(old);
        std::string win = t->widget("toplevel", ".", {"-bd", 0});
        t->call({"wm", "overrideredirect", win, 1});
        t->call({"wm", "geometry", win, "+" + std::to_string(ev.root_x + 12) + "+" + std::to_string(ev.root_y + 12)});
        std::string l = t->widget("label", win,
                                  {"-text", text, "-bg", "#FFFBE6", "-fg", "#2A231C", "-font", Font{"Segoe UI", 9},
                                   "-wraplength", 300, "-justify", "left", "-padx", 8, "-pady", 4});
        t->call({"pack", l});
        t->set_var(slot, win);
        return false;
    }, tk::BindMode::replace, "tooltip show");
    tk.bind(widget, "<Leave>", [t, slot](const tk::Event&) {
        std::string win = t->get_var(slot);
        if (!win.empty()) t->destroy(win);
        t->set_var(slot, "");
        return false;
    }, tk::BindMode::replace, "tooltip hide");
}

std::string tooltip_window(tk::Interp& tk, const std::string& widget) {
    std::string w = tk.get_var("omb_tooltip(" + widget + ")");
    return !w.empty() && tk.exists(w) ? w : std::string();
}

}  // namespace omb::ui
