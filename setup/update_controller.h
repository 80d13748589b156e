// The update check as the window shows it: the start-up check, the Settings
// card's check, the forced-upgrade dialog, the update banner (one at most),
// and the self-upgrade with its confirmation and progress banner. Every
// widget change and every change of _update_info happen on the GUI thread;
// the requests and the download run on detached threads that hold the
// controller through a shared pointer.
#pragma once

#include <atomic>
#include <functional>
#include <memory>
#include <optional>
#include <string>

#include <nlohmann/json.hpp>
#include <sys/types.h>

#include "setup/self_upgrade.h"

namespace omb::app {
class OmbrixApp;
}

namespace omb::setup {

// What the Settings page's version card shows; the card fills it in and
// calls UpdateController::_check_now with it.
struct VersionCardView {
    std::function<void(const std::string& status)> set_status;
    std::function<void(const std::string& button_text)> show_upgrade_button;  // at the left of its row
    std::function<void()> hide_upgrade_button;
};

class UpdateController : public std::enable_shared_from_this<UpdateController> {
public:
    // `base_url`: the service's base address, "" when there is none (the
    // checks then do nothing and the card shows ver_offline).
    UpdateController(app::OmbrixApp& app, std::string base_url);

    // The start-up check: returns at once.
    void _check_version_async();
    // The Settings card's check.
    void _check_now(const VersionCardView& view);
    static bool _version_is_newer(const std::string& remote, const std::string& local);

    // Modal; returns when closed, then ends the event loop by destroying the main window.
    void _show_forced_upgrade_dialog(const std::string& min_version, const std::string& download_url);
    void _show_update_banner();
    void _dismiss_update_banner();
    void _start_upgrade();
    bool upgrade_running() const { return upgrading_; }

    // At start: the result of the last updater, a failure shown in the error box.
    void report_last_update();

    // The card's texts.
    static std::string ver_current_text();
    static std::string ver_offline_text();

    const std::optional<nlohmann::ordered_json>& _update_info() const { return update_info_; }
    const std::string& _update_banner() const { return update_banner_; }
    const std::string& _upg_progress_banner() const { return progress_banner_; }
    const std::string& forced_dialog() const { return forced_dialog_; }
    const std::string& base_url() const { return base_; }
    void set_base_url(std::string base) { base_ = std::move(base); }
    // Runs `fn` on the GUI thread once the main window is shown (a box over
    // the hidden window would never be mapped).
    void when_window_shown(std::function<void()> fn);
    // The maker's web site: the service's base address.
    std::string site_url() const { return base_; }

    // Seams for tests; the defaults open the browser, use the real program
    // folder, this process's id and the state folder's result file.
    std::function<void(const std::string& url)> open_url;
    UpgradeOptions upgrade_options;
    std::function<pid_t()> own_pid;
    std::filesystem::path result_file;
    int restart_delay_ms = 500;

private:
    void show_forced_when_visible(const std::string& min_version, const std::string& download_url);
    void upgrade_failed(const UpgradeFailed& e);
    void set_progress(const std::string& text);
    std::string make_strip(const std::string& bg);

    app::OmbrixApp& app_;
    std::string base_;
    std::optional<nlohmann::ordered_json> update_info_;
    std::string update_banner_, progress_banner_, forced_dialog_;
    std::string progress_var_ = "::_upg_progress_var";
    std::atomic<bool> upgrading_{false};
};

}  // namespace omb::setup
