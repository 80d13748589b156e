// The update's widgets: the forced-upgrade dialog and the two banners that sit
// between the tab bar and the pages.
#include "setup/update_controller.h"

#include "app/omb_app.h"
#include "app/startup.h"
#include "lang/ui_strings.h"
#include "setup/version_check.h"
#include "tk/fonts.h"

namespace omb::setup {

namespace {

using tk::Font;

std::vector<std::string> pad(int a, int b) { return {std::to_string(a), std::to_string(b)}; }

}  // namespace

std::string UpdateController::make_strip(const std::string& bg) {
    tk::Interp& tk = app_.tk();
    const std::string& pages = app_.window().notebook;
    const std::string container = tk.call({"winfo", "parent", pages});
    std::string strip = tk.widget("frame", container, {"-bg", bg, "-height", 36});
    tk.call({"pack", "propagate", strip, 0});
    tk.call({"pack", strip, "-before", pages, "-fill", "x", "-padx", 8, "-pady", pad(0, 2)});
    return strip;
}

void UpdateController::_show_update_banner() {
    // During an upgrade its progress banner takes the place.
    if (!update_info_ || !update_banner_.empty() || upgrading_) return;
    tk::Interp& tk = app_.tk();
    const std::string bg = "#FFF3CD";
    update_banner_ = make_strip(bg);
    std::string version = reply_text(*update_info_, "version");
    if (version.empty()) version = "?";
    std::string title = tk.widget("label", update_banner_,
                                  {"-text", _p("update_available", "⬆ New version {ver} available", {{"ver", version}}),
                                   "-bg", bg, "-fg", "#664D03", "-font", Font{"Segoe UI", 10, true}});
    tk.call({"pack", title, "-side", "left", "-padx", pad(12, 4)});
    const std::string note = changelog_note(*update_info_);
    if (!note.empty()) {
        std::string n = tk.widget("label", update_banner_,
                                  {"-text", "— " + note, "-bg", bg, "-fg", "#997404", "-font", Font{"Segoe UI", 9, false}});
        tk.call({"pack", n, "-side", "left", "-padx", pad(0, 8)});
    }
    const std::vector<std::string> link_font = {tk::resolve_family("Segoe UI"), "10", "underline"};
    std::string link = tk.widget("label", update_banner_,
                                 {"-text", _p("update_now", "Upgrade now"), "-bg", bg, "-fg", "#0D6EFD",
                                  "-font", link_font, "-cursor", app::HAND_CURSOR});
    tk.call({"pack", link, "-side", "left", "-padx", pad(4, 0)});
    auto self = shared_from_this();
    tk.bind(link, "<Button-1>", [self](const tk::Event&) {
        self->app_.tk().after(0, [self] { self->_start_upgrade(); }, "upgrade link");
        return true;
    }, tk::BindMode::replace, "upgrade link");
    std::string close;
    const std::string img = app_._icon("close", 14);
    if (!img.empty())
        close = tk.widget("label", update_banner_, {"-image", img, "-bg", bg, "-cursor", app::HAND_CURSOR});
    else
        close = tk.widget("label", update_banner_,
                          {"-text", "✕", "-bg", bg, "-fg", "#997404", "-font", Font{"Segoe UI", 12, false},
                           "-cursor", app::HAND_CURSOR});
    tk.call({"pack", close, "-side", "right", "-padx", 8});
    tk.bind(close, "<Button-1>", [self](const tk::Event&) {
        self->app_.tk().after(0, [self] { self->_dismiss_update_banner(); }, "close update banner");
        return true;
    }, tk::BindMode::replace, "close update banner");
}

void UpdateController::_dismiss_update_banner() {
    if (update_banner_.empty()) return;
    if (app_.tk().exists(update_banner_)) app_.tk().destroy(update_banner_);
    update_banner_.clear();
}

// A dialog over the still-hidden window would have no parent to sit over; it
// waits until the window is shown.
void UpdateController::when_window_shown(std::function<void()> fn) {
    tk::Interp& tk = app_.tk();
    if (!tk.exists(app_.root)) return;
    if (tk.call({"wm", "state", app_.root}) == "withdrawn") {
        auto self = shared_from_this();
        tk.after(200, [self, fn] { self->when_window_shown(fn); }, "after the window is shown");
        return;
    }
    fn();
}

void UpdateController::show_forced_when_visible(const std::string& min_version, const std::string& download_url) {
    auto self = shared_from_this();
    when_window_shown([self, min_version, download_url] { self->_show_forced_upgrade_dialog(min_version, download_url); });
}

void UpdateController::_show_forced_upgrade_dialog(const std::string& min_version, const std::string& download_url) {
    tk::Interp& tk = app_.tk();
    const std::string bg = "#F5F0E8";
    const std::string dlg = ".omb_forced_upgrade";
    if (tk.exists(dlg)) return;
    tk.call({"toplevel", dlg, "-bg", bg});
    forced_dialog_ = dlg;
    tk.call({"wm", "title", dlg, "Ombrix"});
    tk.call({"wm", "geometry", dlg, "460x280"});
    tk.call({"wm", "resizable", dlg, 0, 0});
    if (!app_._logo_48_img.empty()) tk.try_call({"wm", "iconphoto", dlg, app_._logo_48_img});
    if (tk.call({"wm", "state", app_.root}) != "withdrawn") tk.try_call({"wm", "transient", dlg, app_.root});
    tk.call({"wm", "protocol", dlg, "WM_DELETE_WINDOW", tk.command([](const std::vector<std::string>&) {
                 return std::string();
             }, "forced upgrade close button", dlg)});

    std::string title = tk.widget("label", dlg, {"-text", _p("upgrade_required_title", "Update required"), "-bg", bg,
                                                 "-fg", "#2A231C", "-font", Font{"Segoe UI", 15, true}});
    tk.call({"pack", title, "-pady", pad(28, 8)});
    std::string msg = tk.widget("label", dlg,
                                {"-text", _p("upgrade_required_msg",
                                             "This version is no longer supported.\nPlease update to continue using Ombrix.",
                                             {{"min_version", min_version}}),
                                 "-bg", bg, "-fg", "#4A4340", "-font", Font{"Segoe UI", 10, false}, "-justify", "center"});
    tk.call({"pack", msg, "-pady", pad(0, 8)});
    std::string versions = tk.widget(
        "label", dlg,
        {"-text", _p("upgrade_current", "Current version") + ": " + app::APP_VERSION + "  →  " +
                      _p("upgrade_minimum", "Minimum") + ": " + min_version,
         "-bg", bg, "-fg", "#8A8278", "-font", Font{"Consolas", 10, false}});
    tk.call({"pack", versions, "-pady", pad(0, 16)});
    const std::string page = browser_url(download_url, site_url());
    auto self = shared_from_this();
    std::string download = tk.widget(
        "button", dlg,
        {"-text", _p("upgrade_download", "Download update"), "-font", Font{"Segoe UI", 12, true}, "-bg", "#C47B5A",
         "-fg", "white", "-activebackground", "#B06A4A", "-activeforeground", "white", "-relief", "flat", "-bd", 0,
         "-padx", 24, "-pady", 8, "-cursor", app::HAND_CURSOR, "-command",
         tk.command([self, page](const std::vector<std::string>&) {
             if (self->open_url && !page.empty()) self->open_url(page);
             return std::string();
         }, "forced upgrade download", dlg)});
    tk.call({"pack", download, "-pady", pad(0, 12)});
    std::string quit = tk.widget(
        "button", dlg,
        {"-text", _p("upgrade_quit", "Quit"), "-font", Font{"Segoe UI", 10, false}, "-bg", "#D4C5B0", "-fg", "#2A231C",
         "-relief", "flat", "-bd", 0, "-padx", 16, "-pady", 4, "-cursor", app::HAND_CURSOR, "-command",
         tk.command([self, dlg](const std::vector<std::string>&) {
             tk::Interp& t = self->app_.tk();
             if (t.exists(dlg)) t.destroy(dlg);
             if (t.exists(self->app_.root)) t.destroy(self->app_.root);
             return std::string();
         }, "forced upgrade quit", dlg)});
    tk.call({"pack", quit});
    tk.try_call({"grab", "set", dlg});
    tk.try_call({"focus", "-force", download});
    tk.call({"tkwait", "window", dlg});
    forced_dialog_.clear();
    if (tk.exists(app_.root)) tk.destroy(app_.root);
}

}  // namespace omb::setup
