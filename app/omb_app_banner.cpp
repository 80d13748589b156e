// The activity banner of the workspace pages: a canvas with a progress fill,
// what is being done, and a second line of time and page status. Drawn only
// when shown and when its size changes.
#include <algorithm>

#include "app/omb_app.h"

namespace omb::app {

const std::map<std::string, std::string> OmbrixApp::_BANNER_STATUS_MAP = {
    {"trans", "trans_status_var"},
    {"journ", "_journ_status_var"},
    {"dict", "_dict_status_var"},
    {"meet", "_meet_status_var"},
};

std::string OmbrixApp::_create_progress_banner(const std::string& parent, const std::string& prefix) {
    ProgressBanner b;
    b.progress_canvas = tk_->widget("canvas", parent,
                                    {"-height", 52, "-bg", b.banner_bg, "-highlightthickness", 1,
                                     "-highlightbackground", b.banner_fill, "-highlightcolor", b.banner_fill,
                                     "-bd", 0});
    b.progress_frame = b.progress_canvas;
    tk_->bind(b.progress_canvas, "<Configure>", [this, prefix](const tk::Event&) {
        _generic_redraw_banner(prefix);
        return false;
    }, tk::BindMode::replace, "activity banner resize");
    const std::string canvas = b.progress_canvas;
    _progress_banners[prefix] = std::move(b);
    return canvas;
}

void OmbrixApp::_generic_redraw_banner(const std::string& prefix) {
    auto it = _progress_banners.find(prefix);
    if (it == _progress_banners.end()) return;
    const ProgressBanner& b = it->second;
    const std::string& c = b.progress_canvas;
    if (!tk_->exists(c)) return;
    tk_->call({c, "delete", "all"});
    const int w = std::stoi(tk_->call({"winfo", "width", c}));
    const int h = std::stoi(tk_->call({"winfo", "height", c}));
    if (w < 2 || h < 2) return;  // not laid out yet; <Configure> draws it

    const double fraction = std::clamp(b.progress_var / 100.0, 0.0, 1.0);
    if (fraction > 0.001)
        tk_->call({c, "create", "rectangle", 0, 0, static_cast<int>(w * fraction), h, "-fill", b.banner_fill,
                   "-outline", ""});
    if (!b.phase_var.empty())
        tk_->call({c, "create", "text", 10, 10, "-anchor", "nw", "-text", b.phase_var, "-fill", b.banner_title_fg,
                   "-font", tk::Font{"Segoe UI", 11, true}});

    std::string status;
    if (auto s = _BANNER_STATUS_MAP.find(prefix); s != _BANNER_STATUS_MAP.end()) status = tk_->get_var(s->second);
    std::string line;
    if (!b.time_var.empty() && !status.empty()) line = b.time_var + "  \u25CF " + status;
    else if (!status.empty()) line = "\u25CF " + status;
    else line = b.time_var;
    if (!line.empty())
        tk_->call({c, "create", "text", 10, 32, "-anchor", "nw", "-text", line, "-fill", b.banner_sub_fg, "-font",
                   tk::Font{"Segoe UI", 9, false}});
}

void OmbrixApp::_generic_show_progress(const std::string& prefix, const std::string& phase, double pct,
                                       const std::string& time, int page_index) {
    auto it = _progress_banners.find(prefix);
    if (it != _progress_banners.end()) {
        ProgressBanner& b = it->second;
        if (!b.progress_visible) {
            std::vector<tk::Arg> pack = {"pack", b.progress_canvas, "-fill", "x", "-padx", 4, "-pady",
                                         std::vector<std::string>{"0", "4"}};
            auto row = _status_rows.find(prefix);
            if (row != _status_rows.end() && !row->second.empty() && tk_->exists(row->second) &&
                tk_->call({"winfo", "manager", row->second}) == "pack") {
                pack.push_back("-after");
                pack.push_back(row->second);
            }
            tk_->call(pack);
            b.progress_visible = true;
        }
        b.phase_var = phase;
        b.progress_var = pct;
        b.time_var = time;
        _generic_redraw_banner(prefix);
    }
    _set_tab_progress(page_index, pct);
}

void OmbrixApp::_generic_hide_progress(const std::string& prefix, int page_index) {
    auto it = _progress_banners.find(prefix);
    if (it != _progress_banners.end()) {
        ProgressBanner& b = it->second;
        if (b.progress_visible) {
            tk_->call({"pack", "forget", b.progress_canvas});
            b.progress_visible = false;
        }
        b.progress_var = 0;
    }
    _set_tab_progress(page_index, 0);
}

}  // namespace omb::app
