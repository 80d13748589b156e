#include "app/ui/theme.h"

#include "app/ui/palette.h"

#include <cmath>

#include "platform/log_sink.h"

namespace omb::ui {
namespace {

using tk::Arg;
using tk::Font;

void style(tk::Interp& tk, std::initializer_list<Arg> words) {
    std::vector<Arg> all{Arg("ttk::style")};
    all.insert(all.end(), words.begin(), words.end());
    tk.call(all);
}

// One tab image: the accent (or second background) with the top corners
// rounded on the page background; the bottom corners stay square.
std::string rounded_tab_image(tk::Interp& tk, const std::string& fill, const std::string& bg, int r) {
    const int w = 2 * r + 10, h = r + 14;
    std::vector<std::string> rows;
    for (int y = 0; y < h; ++y) {
        std::string row;
        for (int x = 0; x < w; ++x) {
            bool outside = false;
            double dy = (r - y - 0.5) / r;
            if (y < r && (x < r || x >= w - r)) {
                double dx = x < r ? (r - x - 0.5) / r : (x - (w - r) + 0.5) / r;
                outside = dx > 0 && dy > 0 && std::pow(dx, 2.5) + std::pow(dy, 2.5) > 1;
            }
            if (!row.empty()) row += ' ';
            row += outside ? bg : fill;
        }
        rows.push_back(row);
    }
    std::string img = tk.call({"image", "create", "photo", "-width", w, "-height", h});
    // One put with every row: each row is a list of colours.
    std::vector<Arg> words{Arg(img), Arg("put"), Arg(rows)};
    tk.call(words);
    return img;
}

void rounded_tab_styles(tk::Interp& tk, ThemeInfo& info) {
    const int r = 14;
    int ok = 0;
    const int n = static_cast<int>(info.tab_accent_colors.size());
    try {
        for (int i = 0; i < n; ++i) {
            try {
                std::string sel = rounded_tab_image(tk, info.tab_accent_colors[i], "#F5F0E8", r);
                std::string unsel = rounded_tab_image(tk, "#EBE6DE", "#F5F0E8", r);
                info.rounded_tab_images.push_back(sel);
                info.rounded_tab_images.push_back(unsel);
                std::string elem = "_rtab" + std::to_string(i) + ".tab";
                std::string name = "_RTab" + std::to_string(i) + ".TNotebook";
                tk.call({"ttk::style", "element", "create", elem, "image",
                         std::vector<std::string>{unsel, "selected", sel, "!selected", unsel}, "-border",
                         std::vector<std::string>{"14", "14", "14", "0"}, "-padding",
                         std::vector<std::string>{"14", "4", "14", "0"}, "-sticky", "nsew"});
                // Layout: the image element holds a padding element holding the label.
                std::string layout = elem + " -sticky nsew -children {Notebook.padding -sticky nsew "
                                            "-children {Notebook.label -sticky nsew}}";
                tk.call({"ttk::style", "layout", name + ".Tab", layout});
                style(tk, {"configure", name, "-background", "#F5F0E8", "-tabmargins",
                           std::vector<std::string>{"2", "5", "2", "0"}});
                style(tk, {"configure", name + ".Tab", "-font", Font{"Segoe UI", 10}, "-padding",
                           std::vector<std::string>{"14", "6"}, "-foreground", "#FFFFFF"});
                style(tk, {"map", name + ".Tab", "-font",
                           std::vector<std::string>{"selected", tk.call({"list", Font{"Segoe UI", 11, true}}),
                                                    "!selected", tk.call({"list", Font{"Segoe UI", 10}})},
                           "-padding", std::vector<std::string>{"selected", "18 8", "!selected", "14 6"},
                           "-foreground", std::vector<std::string>{"!selected", "#4A4340"}});
                info.rounded_tab_styles.push_back(name);
                ++ok;
            } catch (const std::exception& e) {
                platform::log_line("  \xE2\x9A\xA0 Rounded tab " + std::to_string(i) + " failed: " + e.what());
                info.rounded_tab_styles.emplace_back();
            }
        }
        platform::log_line("  Rundade flikar: " + std::to_string(ok) + "/" + std::to_string(n) + " skapade (light theme)");
    } catch (const std::exception& e) {
        platform::log_line(std::string("  \xE2\x9A\xA0 Rundade flikar misslyckades: ") + e.what());
        info.rounded_tab_styles.clear();
    }
}

}  // namespace

ThemeInfo apply_light_theme(tk::Interp& tk) {
    const Palette& pal = light_palette;
    const char *bg = pal.t_bg, *bg2 = pal.t_bg2, *card = pal.t_card, *fg = pal.t_fg, *fg2 = pal.t_fg2;
    const char* accent = "#C47B5A";
    const char* border = "#D4C5B0";
    const Font f10{"Segoe UI", 10};
    const Font f10b{"Segoe UI", 10, true};

    tk.call({".", "configure", "-background", bg});
    style(tk, {"theme", "use", "clam"});

    style(tk, {"configure", "TFrame", "-background", bg});
    style(tk, {"configure", "TLabel", "-background", bg, "-foreground", fg, "-font", f10});
    style(tk, {"configure", "Header.TLabel", "-background", bg, "-foreground", accent, "-font",
               Font{"Segoe UI", 14, true}});
    style(tk, {"configure", "Sub.TLabel", "-background", bg, "-foreground", fg2, "-font", Font{"Segoe UI", 9}});
    style(tk, {"configure", "Success.TLabel", "-background", bg, "-foreground", "#5A8A5A", "-font", f10});
    style(tk, {"configure", "Treeview", "-background", card, "-fieldbackground", card, "-foreground", fg, "-font",
               f10, "-rowheight", 28});
    style(tk, {"map", "Treeview", "-background", std::vector<std::string>{"selected", "#E8C4B0"}, "-foreground",
               std::vector<std::string>{"selected", fg}});
    style(tk, {"configure", "Treeview.Heading", "-background", bg2, "-foreground", fg, "-font", f10b});
    style(tk, {"configure", "TLabelframe", "-background", bg});
    style(tk, {"configure", "TLabelframe.Label", "-background", bg, "-foreground", fg2, "-font", f10});
    style(tk, {"configure", "TButton", "-font", f10, "-background", bg2, "-foreground", fg});
    style(tk, {"map", "TButton", "-background", std::vector<std::string>{"pressed", border, "active", "#E8E2D8"}});
    style(tk, {"configure", "Accent.TButton", "-font", f10b, "-background", accent, "-foreground", "#fff"});
    style(tk, {"map", "Accent.TButton", "-background", std::vector<std::string>{"active", "#B06A4A"}});
    style(tk, {"configure", "TEntry", "-font", f10, "-fieldbackground", card, "-foreground", fg});
    style(tk, {"configure", "TCombobox", "-fieldbackground", card, "-foreground", fg, "-font", f10});
    style(tk, {"map", "TCombobox", "-fieldbackground", std::vector<std::string>{"readonly", card}});
    style(tk, {"configure", "TCheckbutton", "-background", bg, "-foreground", fg, "-font", f10});
    style(tk, {"configure", "TSpinbox", "-fieldbackground", card, "-foreground", fg});
    style(tk, {"configure", "TScrollbar", "-background", bg2, "-troughcolor", bg, "-borderwidth", 0});
    style(tk, {"configure", "TNotebook", "-background", bg, "-bordercolor", bg, "-lightcolor", bg, "-darkcolor", bg,
               "-tabmargins", std::vector<std::string>{"2", "5", "2", "0"}});
    style(tk, {"configure", "TNotebook.Tab", "-font", f10, "-padding", std::vector<std::string>{"14", "5"},
               "-borderwidth", 1, "-relief", "raised"});
    style(tk, {"map", "TNotebook.Tab", "-background",
               std::vector<std::string>{"selected", accent, "!selected", bg2}, "-foreground",
               std::vector<std::string>{"selected", "#fff", "!selected", fg2}, "-padding",
               std::vector<std::string>{"selected", "18 8", "!selected", "14 5"}, "-font",
               std::vector<std::string>{"selected", tk.call({"list", Font{"Segoe UI", 11, true}})}});

    const std::pair<const char*, const char*> bars[] = {
        {"Consult.Horizontal.TProgressbar", "#9B7BB8"},
        {"Interview.Horizontal.TProgressbar", "#5B8EC4"},
        {"Dictation.Horizontal.TProgressbar", "#B8909A"},
        {"Meetings.Horizontal.TProgressbar", "#6EA87A"},
    };
    for (const auto& [name, colour] : bars)
        style(tk, {"configure", name, "-troughcolor", "#E0D8CC", "-background", colour});

    ThemeInfo info;
    info.tab_accent_colors = {"#9B7BB8", "#5B8EC4", "#8A8278"};
    rounded_tab_styles(tk, info);
    info.light_theme = true;
    return info;
}

}  // namespace omb::ui
