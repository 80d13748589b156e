// The Settings page: one scrolling column of cards (processing choice with
// the local-model tiers, journal format, transcription language, version)
// and the help button. The model actions run the `ollama` command line on
// worker threads, which get copies of what they need and reach the page only
// through calls posted to the GUI thread.
#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "app/page.h"
#include "setup/model_tiers.h"
#include "tk/interp.h"

namespace omb::ui {
class ColorButton;
}

namespace omb::setup {

// What the page asks of the world; tests stand in for each. Empty: the real one.
struct SettingsServices {
    std::function<std::optional<std::string>()> find_ollama;
    // Makes sure the runtime's server answers (worker thread); empty text: it does.
    std::function<std::string(const std::string& ollama)> ensure_server;
    std::function<bool(const std::string& url, std::string* why)> open_url;
    std::function<void(const std::string& title, const std::string& message)> show_info;
    // The tiers offered; default: those of the start-up language on this computer.
    std::function<std::vector<ModelTier>()> tiers;
};

// Waits that tests shorten.
struct SettingsTimings {
    int status_poll_ms = 60000;  // re-check while the runtime is missing
    int notice_ms = 3000;        // "No unused models to remove."
};

// The version card's pieces, filled by the version check.
struct VersionCard {
    std::string status_var;  // _upg_ver_status_var
    std::string button_row;
    std::string upgrade_btn;  // _upg_upgrade_btn, not packed until a newer version is found
};

// Sends calls to the GUI thread for as long as the window lives; any thread.
class GuiLink {
public:
    explicit GuiLink(tk::Interp* tk) : tk_(tk) {}
    void post(std::function<void()> fn);
    void cut();

private:
    std::mutex mutex_;
    tk::Interp* tk_;
};

class SettingsPage : public app::Page {
public:
    explicit SettingsPage(app::OmbrixApp& app, SettingsServices services = {}, SettingsTimings timings = {});
    ~SettingsPage() override;

    void build(const std::string& frame) override { _build_uppgradering_tab(frame); }
    void on_shown(app::Reached how) override;

    void _build_uppgradering_tab(const std::string& frame);

    // ---- hooks for other parts of the program ----
    // Fills the transcription-language card's place (`slot`, a frame in card order).
    std::function<void(const std::string& slot)> build_transcription_language_card;
    // The version card's check, 100 ms after the build.
    std::function<void(const VersionCard& card)> version_check;
    // The upgrade button's command.
    std::function<void()> start_upgrade;

    // ---- processing card ----
    void _on_ai_choice();  // the write trace of _upg_ai_var
    void _ai_panel_style(const std::string& panel, const std::vector<std::string>& children, bool chosen);
    std::string ai_choice();

    // ---- tiers, install and clean-up ----
    void _upg_select_tier(const std::string& model_id, const std::string& tier_label);
    void _upg_install_local_ai();
    void _upg_cleanup_models();
    void _upg_remove_local_ai();
    void _upg_remove_ollama();
    void _upg_remove_extra_model(const std::string& model_id);
    void _upg_install_ollama();
    void _upg_uninstall_ollama();
    // The status-line filter; any thread.
    void _upg_log_msg(const std::string& msg);
    // The same filter as a copy for a worker to keep.
    std::function<void(const std::string&)> status_line_sink();
    // The model of the settings, else of the engine settings, else the default.
    std::string active_model() const;

    // ---- status ----
    void _upg_refresh_status();

    // ---- journal format ----
    void _upg_save_format();
    void _upg_update_format_preview();
    // A format chosen on the Consultation page: shown here without saving again.
    void follow_format(const std::string& format_id);

    // ---- help ----
    void _open_help();
    // The help page's address, or none with `problem` set.
    std::optional<std::string> help_url(std::string* problem) const;

    // ---- widgets and state (GUI thread) ----
    std::string _settings_canvas, content;
    std::vector<std::string> cards;  // the cards' outer frames, in order
    std::string _upg_trans_lang_slot, _upg_help_btn;
    std::string _upg_rec_model;
    std::string _upg_ai_var = "::omb_upg_ai_var";
    std::string _upg_cloud_panel, _upg_local_panel;
    std::vector<std::string> _upg_cloud_panel_children, _upg_local_panel_children;
    std::string _upg_cloud_active_lbl, _upg_local_active_lbl, _upg_cloud_radio, _upg_local_radio;
    std::string _upg_local_missing_lbl, _upg_local_install_link, _upg_local_box, _upg_extra_models_frame;
    std::string _upg_progress_frame, _upg_progress_bar;
    std::string _upg_status_msg = "::omb_upg_status_msg";
    std::string _upg_fmt_var = "::omb_upg_fmt_var", _upg_fmt_combo, _upg_fmt_preview;
    std::vector<std::string> _upg_fmt_ids, _upg_fmt_names;
    VersionCard version_card;

    struct TierPanel {
        std::string panel, model_id, label;
        bool available = false;
        std::vector<std::string> labels;
    };
    std::vector<TierPanel> _upg_tier_panels;
    std::map<std::string, std::string> _upg_tier_status;  // model id -> status label
    std::string _upg_tier_block, _upg_tier_info_lbl;
    std::string _upg_tier_info_var = "::omb_upg_tier_info";
    std::shared_ptr<ui::ColorButton> _upg_cleanup_btn;
    const std::string _upg_tier_ybg = "#FFF8E1", _upg_tier_ysel_bg = "#FFF0B0", _upg_tier_yborder = "#FFD54F",
                      _upg_tier_ytxt = "#5D4E37", _upg_tier_ymuted = "#8A7A60",
                      _upg_tier_ytxt_disabled = "#C8C0B0", _upg_tier_ycheck = "#6EA87A";

    std::optional<std::uint64_t> _ollama_poll_id;
    bool pull_running = false;       // one pull at a time
    std::string pulling_model;       // the model of that pull
    bool status_kept = false;        // a failure text stays on the status line
    bool progress_bar_shown = false;
    int status_polls_scheduled = 0;  // status checks whose outcome is in (for tests)

private:
    // Processing card pieces.
    void build_processing_card(const std::string& body);
    std::string make_panel(const std::string& body, const std::string& value, int top_pad);
    void paint(const std::string& widget, const std::string& bg);
    void bind_panel_click(const std::string& widget, const std::string& value);
    void bind_panel_hover(const std::string& panel, const std::string& value);
    // Tier block, info line and clean-up button, into the local box.
    void build_tier_block(const std::string& box);
    void paint_tiers();
    void build_format_card(const std::string& body);
    void build_version_card(const std::string& body);

    void show_progress(bool with_bar);
    void hide_bar();
    void set_status(const std::string& text, bool keep = false);
    void set_tier_info(const std::string& text);
    void apply_tier(const std::string& model_id, const std::string& tier_label);
    void refresh_model_row(int delay_ms);
    void after(int ms, std::function<void()> fn, const char* what);
    // Says that a pull runs; true when one does.
    bool pull_busy();

    struct StatusResult {
        bool runtime = false;
        bool ready = false;
        std::vector<std::string> models;
    };
    void restyle(const StatusResult& r);
    void schedule_poll(bool runtime);

    std::optional<std::string> find_runtime();
    std::function<std::string(const std::string&)> ensure_fn() const;
    std::vector<ModelTier> tiers_;
    SettingsServices services_;
    SettingsTimings timings_;
    std::shared_ptr<GuiLink> gui_;
    std::set<std::string> paint_skip_;  // left alone by the panel painting
    std::string last_choice_;         // the choice the handler last acted on
    std::string hovered_;
};

}  // namespace omb::setup
