// The checks and the self-upgrade's steps; the widgets are in update_widgets.cpp.
#include "setup/update_controller.h"

#include <thread>

#include <unistd.h>

#include "app/audio_busy.h"
#include "app/omb_app.h"
#include "app/startup.h"
#include "lang/ui_strings.h"
#include "platform/log_sink.h"
#include "platform/url_opener.h"
#include "setup/version_check.h"

namespace omb::setup {

using ojson = nlohmann::ordered_json;

UpdateController::UpdateController(app::OmbrixApp& app, std::string base_url)
    : app_(app), base_(std::move(base_url)) {
    open_url = [](const std::string& url) {
        std::string why;
        if (!platform::open_url(url, &why)) platform::log_line("  ⚠ Kunde inte öppna webbläsaren: " + why);
    };
    upgrade_options.program_dir = app::SCRIPT_DIR;
    own_pid = [] { return ::getpid(); };
    result_file = update_result_path();
}

bool UpdateController::_version_is_newer(const std::string& remote, const std::string& local) {
    return setup::_version_is_newer(remote, local);
}

std::string UpdateController::ver_current_text() {
    return _p("ver_current", "Current version: {v}", {{"v", app::APP_VERSION}});
}

std::string UpdateController::ver_offline_text() {
    return _p("ver_offline", "Could not connect — version {v}", {{"v", app::APP_VERSION}});
}

void UpdateController::_check_version_async() {
    if (base_.empty()) return;
    auto self = shared_from_this();
    std::thread([self, base = base_] {
        ojson reply;
        try {
            reply = fetch_version(base, app::APP_VERSION);
        } catch (...) {
            return;  // no network, an HTTP error, a time-out or bad JSON: silent
        }
        const std::string min_version = reply_text(reply, "min_version");
        const std::string version = reply_text(reply, "version");
        self->app_.tk().post([self, reply, min_version, version] {
            // The banner first: the forced dialog waits in its own loop and
            // ends the program when it closes.
            if (!version.empty() && setup::_version_is_newer(version, app::APP_VERSION)) {
                self->update_info_ = reply;
                self->_show_update_banner();
            } else {
                self->update_info_.reset();
            }
            if (!min_version.empty() && setup::_version_is_newer(min_version, app::APP_VERSION))
                self->show_forced_when_visible(min_version, reply_text(reply, "download_url"));
        });
    }).detach();
}

void UpdateController::_check_now(const VersionCardView& view) {
    if (view.set_status) view.set_status(_p("ver_checking", "Checking for updates..."));
    if (view.hide_upgrade_button) view.hide_upgrade_button();
    if (base_.empty()) {
        if (view.set_status) view.set_status(ver_offline_text());
        return;
    }
    auto self = shared_from_this();
    std::thread([self, view, base = base_] {
        std::optional<ojson> reply;
        try {
            reply = fetch_version(base, app::APP_VERSION);
        } catch (...) {
        }
        self->app_.tk().post([self, view, reply] {
            if (!reply) {
                if (view.set_status) view.set_status(ver_offline_text());
                return;
            }
            const std::string version = reply_text(*reply, "version");
            if (!version.empty() && setup::_version_is_newer(version, app::APP_VERSION)) {
                self->update_info_ = *reply;
                if (view.set_status) view.set_status(ver_current_text());
                if (view.show_upgrade_button)
                    view.show_upgrade_button(_p("ver_upgrade", "Upgrade to version {v}", {{"v", version}}));
                self->_show_update_banner();
            } else if (view.set_status) {
                view.set_status(_p("ver_latest", "You have the latest version ({v})", {{"v", app::APP_VERSION}}));
            }
        });
    }).detach();
}

void UpdateController::_start_upgrade() {
    if (!update_info_) return;
    const ojson info = *update_info_;
    const UpgradeTarget target = upgrade_target(info);
    const std::string download_page = browser_url(reply_text(info, "download_url"), site_url());
    if (upgrading_) {
        app_._show_warning(app_.root, _p("update_confirm_title", "Upgrade Ombrix"),
                           "An upgrade is already under way.");
        return;
    }
    if (target.archive_url.empty()) {
        if (open_url && !site_url().empty()) open_url(site_url());
        return;
    }
    if (app::busy_with_audio()) {
        app_._show_warning(app_.root, _p("update_confirm_title", "Upgrade Ombrix"),
                           "A recording or an import is running. Finish it first, then upgrade.");
        return;
    }
    try {
        check_upgrade_allowed(target, upgrade_options.program_dir);
    } catch (const UpgradeFailed& e) {
        app_._show_error(_p("update_failed_title", "Upgrade failed"),
                         std::string("Ombrix cannot upgrade itself: ") + e.what() +
                             ".\n\nThe download page opens so that you can install the new version yourself.");
        if (open_url && !download_page.empty()) open_url(download_page);
        return;
    }
    if (!app_._ask_yes_no(app_.root, _p("update_confirm_title", "Upgrade Ombrix"),
                          _p("update_confirm_msg",
                             "Upgrade to version {ver}?\n\nThe app will close and restart automatically.\n"
                             "Your data (phrases, settings) will be preserved.",
                             {{"ver", target.version}})))
        return;
    upgrading_ = true;
    _dismiss_update_banner();
    progress_banner_ = make_strip("#D1ECF1");
    app_.tk().set_var(progress_var_, _p("update_downloading", "Downloading..."));
    std::string label = app_.tk().widget("label", progress_banner_,
                                         {"-textvariable", progress_var_, "-bg", "#D1ECF1", "-fg", "#0C5460",
                                          "-font", tk::Font{"Segoe UI", 10, false}, "-anchor", "w"});
    app_.tk().call({"pack", label, "-side", "left", "-padx", std::vector<std::string>{"12", "0"}});

    auto self = shared_from_this();
    UpgradeOptions options = upgrade_options;
    const std::string version = target.version;
    options.progress = [self, version](const std::string& stage) {
        std::string text;
        if (stage == "downloading") text = _p("update_downloading_ver", "Downloading v{ver}...", {{"ver", version}});
        else if (stage == "extracting") text = _p("update_extracting", "Extracting...");
        else text = _p("update_restarting", "Restarting...");
        self->app_.tk().post([self, text] { self->set_progress(text); });
    };
    const pid_t pid = own_pid ? own_pid() : ::getpid();
    const auto program_dir = upgrade_options.program_dir;
    const auto result = result_file;
    std::thread([self, target, options, pid, program_dir, result, download_page] {
        try {
            PreparedUpgrade prepared = prepare_upgrade(target, options);
            if (options.progress) options.progress("restarting");
            start_updater(prepared, pid, program_dir, result);
            platform::log_line("  ⬆ Uppdateraren startad: " + prepared.script.string());
            self->app_.tk().post([self] {
                self->app_.tk().after(self->restart_delay_ms, [self] {
                    if (self->app_.tk().exists(self->app_.root)) self->app_.tk().destroy(self->app_.root);
                }, "upgrade restart");
            });
        } catch (const UpgradeFailed& e) {
            UpgradeFailed copy = e;
            self->app_.tk().post([self, copy, download_page] {
                self->upgrade_failed(copy);
                if (copy.open_download_page && self->open_url && !download_page.empty())
                    self->open_url(download_page);
            });
        } catch (const std::exception& e) {
            UpgradeFailed copy(e.what());
            self->app_.tk().post([self, copy] { self->upgrade_failed(copy); });
        }
    }).detach();
}

void UpdateController::upgrade_failed(const UpgradeFailed& e) {
    platform::log_line(std::string("  ❌ Uppgraderingen misslyckades: ") + e.what());
    if (!progress_banner_.empty() && app_.tk().exists(progress_banner_)) app_.tk().destroy(progress_banner_);
    progress_banner_.clear();
    upgrading_ = false;
    std::string msg = _p("update_failed_msg", "Could not upgrade: {error}", {{"error", e.what()}});
    if (msg.find("\n\n") == std::string::npos)
        msg += "\n\nYou can download the new version yourself from the Ombrix web site.";
    app_._show_error(_p("update_failed_title", "Upgrade failed"), msg);
}

void UpdateController::set_progress(const std::string& text) { app_.tk().set_var(progress_var_, text); }

void UpdateController::report_last_update() {
    std::optional<UpdateResult> r = take_update_result(result_file);
    if (!r) return;
    if (r->ok) {
        platform::log_line(std::string("  ✅ Uppgraderad till version ") + app::APP_VERSION);
        return;
    }
    platform::log_line("  ❌ Uppgraderingen misslyckades: " + r->reason);
    std::string msg = _p("update_failed_msg", "Could not upgrade: {error}", {{"error", r->reason}});
    if (msg.find("\n\n") == std::string::npos)
        msg += "\n\nYou can download the new version yourself from the Ombrix web site.";
    app_._show_error(_p("update_failed_title", "Upgrade failed"), msg);
}

}  // namespace omb::setup
