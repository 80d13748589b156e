// OmbrixApp: the one application object. It owns the data store, the window
// and its pages; each page is an object on the page seam (app/page.h) with its
// own state, and the run sequence's later steps are slots the program fills.
#pragma once

#include <array>
#include <atomic>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "app/data_manager.h"
#include "app/page.h"
#include "app/phrases_page.h"
#include "app/run_steps.h"
#include "platform/global_hotkeys.h"
#include "app/ui/main_window.h"
#include "app/ui/omb_icons.h"
#include "app/ui/theme.h"
#include "app/ui/widgets.h"
#include "lang/ui_strings.h"
#include "tk/interp.h"

namespace omb::ehr {
class TCWaiter;
class TCUIA;
}  // namespace omb::ehr

namespace omb::app {

struct TranscriptionLangState;  // app/transcription_language.h

// The first-run wizard's background speech-model download.
struct BgWhisperDownload {
    bool active = false;
    std::string lang;   // empty: none
    std::string model;  // empty: none
    std::string status;
    bool done = false;
    bool success = false;
    std::string error;
};

class OmbrixApp {
public:
    // Loads the data file (a missing one is created; a failure to create it
    // throws and ends start-up through the crash log), then builds the hidden
    // main window with its tab bar and six empty pages (needs a display).
    explicit OmbrixApp(const std::filesystem::path& data_file);
    // Over DATA_FILE, as the program starts it.
    OmbrixApp();
    virtual ~OmbrixApp();
    OmbrixApp(const OmbrixApp&) = delete;
    OmbrixApp& operator=(const OmbrixApp&) = delete;

    // Takes the constructed window to a running program and returns when the
    // event loop ends or start-up is abandoned.
    virtual void run();
    // Runs every page builder once, in page order, and prints the time taken.
    void _build_deferred_tabs();
    // Shows the window on page `tab`, with the data file and phrase list reloaded.
    void _show(int tab = 0);

    // ---- the pages ----
    // Puts `page` at index `idx` (0 to 5, page order) of the window, replacing
    // the one there; run builds it into its frame. Pages the program does not
    // set stay empty. The app sets the Phrases page itself.
    void set_page(int idx, std::unique_ptr<Page> page);
    // The page at `idx`, or null.
    Page* page(int idx);
    PhrasesPage& phrases() { return *phrases_; }

    // ---- steps of run that other subsystems provide (see RunSteps) ----
    RunSteps run_steps;
    bool _show_setup_wizard(int start_step);
    void _apply_remote_model_config();
    bool _verify_setup();
    void _check_version_async();
    void _cleanup_leftover_files();
    // A saved local-model tier becomes the engine's default local model.
    void _apply_saved_llm_model();

    // Modal yes/no question over `parent`; tests stand in for it.
    virtual bool _ask_yes_no(const std::string& parent, const std::string& title, const std::string& message);
    virtual void _show_warning(const std::string& parent, const std::string& title, const std::string& message);
    // Saves a text box's text as a Word document: asks for the file (initial
    // name "{base}_{YYYY-MM-DD}.docx"); an empty box opens no dialog; a failure
    // shows the error box and leaves the box as it was.
    void _save_text_to_docx(const std::string& text_widget, const std::string& base_name);
    // The save-file dialog; empty when cancelled.
    virtual std::string _ask_save_docx_path(const std::string& initial_file);
    virtual void _show_error(const std::string& title, const std::string& message);

    // ---- the workspace pages' activity banner ----
    // One page's banner: `_<prefix>_progress_canvas` and the other
    // `_<prefix>_...` attributes, kept by prefix in _progress_banners.
    struct ProgressBanner {
        std::string progress_canvas;  // the banner
        std::string progress_frame;   // the same canvas
        std::string phase_var;        // first line: what is being done
        std::string time_var;         // second line: elapsed or left
        double progress_var = 0;      // percent done
        std::string banner_bg = "#EDF7ED";
        std::string banner_fill = "#B8D8B8";  // also the ring
        std::string banner_title_fg = "#2E7D32";
        std::string banner_sub_fg = "#5A5A5A";
        bool progress_visible = false;
    };
    std::map<std::string, ProgressBanner> _progress_banners;
    // Each workspace prefix's status variable (a global Tcl variable of its page).
    static const std::map<std::string, std::string> _BANNER_STATUS_MAP;
    // The pages' `_<prefix>_status_row`, by prefix; a banner is packed after it.
    std::map<std::string, std::string> _status_rows;
    // Creates the banner of `prefix` in `parent` (not packed) and returns the canvas.
    std::string _create_progress_banner(const std::string& parent, const std::string& prefix);
    void _generic_redraw_banner(const std::string& prefix);
    void _generic_show_progress(const std::string& prefix, const std::string& phase = "", double pct = 0,
                                const std::string& time = "", int page_index = 0);
    void _generic_hide_progress(const std::string& prefix, int page_index = 0);

    // Removed features: each prints a notice and does nothing; nothing calls them.
    void _run_nytt_template();
    void _run_med_ordination();
    void _run_multi_ordination();
    bool _action_recept();    // false
    bool _action_recept_m();  // false
    std::pair<std::string, std::string> _match_medication(const std::string& text) const;  // both empty

    // Ends the process at once (after flushing the log); tests stand in for it.
    virtual void _end_process(int code);
    // The global hotkey hook; null when there is none.
    platform::GlobalHotkeys* hotkeys() { return hotkeys_.get(); }

    // When the last load found the data file unreadable and the user has not
    // been told yet: says so in a message box (which file, what is wrong,
    // where the original will be kept), and only then lets saves go ahead.
    void _tell_unreadable_data_file();

    // Settings (nytt_items -> _settings). Each write saves the whole file.
    void _set_setting(std::string_view key, ojson value);
    std::string _get_ai_consent() const;
    void _set_ai_consent(std::string_view value);

    // UI texts from the English pack.
    std::string _p(std::string_view key, std::string_view fallback = "") const {
        return omb::_p(key, fallback);
    }
    std::string _p(std::string_view key, std::string_view fallback,
                   const std::vector<PArg>& values) const {
        return omb::_p(key, fallback, values);
    }

    DataManager& data() { return *data_; }
    const DataManager& data() const { return *data_; }

    // ---- the window (GUI thread only) ----
    tk::Interp& tk() { return *tk_; }
    ui::MainWindow& window() { return *window_; }
    icons::IconStore& icons() { return *icons_; }
    const ui::ThemeInfo& theme() const { return theme_; }

    void _set_tab_progress(int tab_idx, double pct);
    void _show_settings_tab();
    void _select_custom_tab(int idx);
    // Shows the window on the Consultation page.
    void _show_window();
    void _hide();
    void _quit();

    std::string _icon(const std::string& name, int size = 18);
    std::string _get_lock_icon(int size = 20);
    ui::Card _make_card(const std::string& parent, const std::string& header_text, const ui::CardOptions& opts = {});
    std::shared_ptr<ui::Dropdown> _make_dropdown(const std::string& parent, const std::string& var,
                                                 std::shared_ptr<ui::Choices> choices, ui::DropdownOptions opts = {});
    std::shared_ptr<ui::MicSelector> _make_mic_selector(const std::string& parent, const std::string& var);
    void _add_tooltip(const std::string& widget, const std::string& text);

    const std::string root = ".";
    std::string _logo_48_img, _logo_100_img;  // "" when they could not be made
    BgWhisperDownload _bg_whisper_download;
    // The palette the page builders read.
    const std::string _t_bg = ui::light_palette.t_bg, _t_bg2 = ui::light_palette.t_bg2,
                      _t_card = ui::light_palette.t_card, _t_fg = ui::light_palette.t_fg,
                      _t_fg2 = ui::light_palette.t_fg2, _t_fg3 = ui::light_palette.t_fg3,
                      _t_grn = ui::light_palette.t_grn, _t_blu = ui::light_palette.t_blu,
                      _t_btn_go = ui::light_palette.t_btn_go;
    std::vector<std::function<void()>> _deferred_tab_builders;
    std::atomic<bool> _abort{false};
    std::shared_ptr<ehr::TCWaiter> _waiter;  // empty until the EHR layer provides one
    std::shared_ptr<ehr::TCUIA> _uia;
    // The transcription language's dropdowns and the preloaded speech model (lang_state()).
    std::shared_ptr<TranscriptionLangState> _lang_state;
    // The global chords and the hook that watches keys (run() calls it; tests
    // that drive the EHR without run() call it themselves).
    void _register_global_hotkeys();

private:
    void _build_window();
    void _apply_engine_language();

    std::unique_ptr<platform::GlobalHotkeys> hotkeys_;
    bool quit_chord_ = false, show_chord_ = false;  // grabbed

    std::unique_ptr<DataManager> data_;
    std::unique_ptr<tk::Interp> tk_;
    ui::ThemeInfo theme_;
    std::unique_ptr<icons::IconStore> icons_;
    std::unique_ptr<ui::MainWindow> window_;
    std::array<std::unique_ptr<Page>, ui::MainWindow::kPages> pages_;
    PhrasesPage* phrases_ = nullptr;
};

}  // namespace omb::app
