// One workspace page: the rows every recording page has (record slot, Import,
// watch-folder toggle, microphone, status row, banner, cards, Clear all / Copy
// / Save), built from the page's row of the difference table. GUI thread only.
#pragma once

#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "app/page.h"
#include "app/ui/button_locks.h"
#include "app/ui/color_button.h"
#include "app/ui/widgets.h"
#include "engine/audio/audio_devices.h"
#include "workspaces/page_spec.h"

namespace omb::app {
class OmbrixApp;
}

namespace omb::workspaces {

// The three audio sources of a page, each with one button.
enum class Source { recording, import, watchfolder };

// What the pages take from outside; tests hand in stand-ins.
struct WorkspaceServices {
    // The input devices; empty: the engine's listing.
    std::function<std::vector<engine::AudioDevice>()> list_audio_devices;
    // Opens a web address without waiting; false with `why` set on failure.
    // Empty: the platform's URL opener.
    std::function<bool(const std::string& url, std::string* why)> open_url;
};

class WorkspacePage : public app::Page {
public:
    WorkspacePage(app::OmbrixApp& app, PageKind kind, WorkspaceServices services = {});

    void build(const std::string& frame) override;
    void on_space() override { _toggle_recording(); }

    const PageSpec& spec;

    // ---- what the page's buttons start; filled by the subsystems that own them ----
    std::function<void()> start_or_stop_recording;
    std::function<void()> import_audio;
    std::function<void()> toggle_watch_folder;

    // ---- operations ----
    // The record toggle: without the engine a warning box, else the recording seam.
    virtual void _toggle_recording();
    void _populate_audio_devices();
    // The index of the device shown, or none for the system default input.
    std::optional<int> _get_selected_audio_device() const;
    void _show_stop_btn();
    void _show_start_btn();
    // Locks the buttons of the two other sources; counted, so each lock is
    // released by its own source's unlock. The Stop button is never locked.
    void _lock_other_btns(Source source = Source::recording);
    // Releases what the latest lock of `source` took (nothing when it holds none).
    void _unlock_all_btns(Source source = Source::recording);
    void _show_progress(const std::string& phase = "", double pct = 0, const std::string& time = "");
    void _hide_progress();
    void _toggle_maximize();
    virtual void _copy_all();
    void _save();
    virtual void _clear_all();
    void _show_transcript_done();
    void _hide_transcript_done();
    void _show_done();
    void set_status(const std::string& text);
    std::string status() const;
    // Puts `text` on the clipboard (exact characters).
    void copy_to_clipboard(const std::string& text);

    // ---- widgets and state (names follow the page's prefix in the program's wording) ----
    std::string frame, button_row, rec_slot, wf_anchor, status_row, banner;
    std::shared_ptr<ui::ColorButton> rec_btn, stop_btn, import_btn, wf_toggle_btn;
    std::shared_ptr<ui::ColorButton> copy_btn, save_btn, clear_btn;
    std::shared_ptr<ui::MicSelector> audio_combo;
    std::string audio_var;  // the selector's variable
    std::vector<engine::AudioDevice> audio_devices;
    std::optional<ui::Card> upper_card;
    ui::Card lower_card;
    std::string raw_text;    // transcript box, "" on a one-card page
    std::string text;        // result box
    std::string text_frame;  // holds the result box and its scroll bar
    std::string transcript_done_label, done_label, maximize_btn;
    std::string warning_label;  // without the engine (Consultation)
    bool maximized = false;
    bool engine_loaded = false;
    ui::ButtonLocks locks;

protected:
    // The Consultation's additions.
    virtual void build_result_header_extras(const std::string& header) {}
    virtual void build_extras() {}
    // The selector's change callback (the Consultation remembers the pick).
    virtual void on_audio_device_change() {}
    // What a non-remembering page prefers: the Consultation's shown entry.
    std::string consultation_entry();

    WorkspaceServices services;
    std::map<Source, std::vector<std::vector<ui::ColorButton*>>> held_;

private:
    std::shared_ptr<ui::ColorButton> source_button(const std::string& parent, const std::string& text,
                                                   const std::string& icon, std::function<void()> command);
    std::string make_box(const std::string& parent, int lines, bool undo);
    void build_button_row();
    void build_cards();
    void build_bottom_row();
    void pack_upper_card();
    ui::ColorButton* button_of(Source s) const;
};

}  // namespace omb::workspaces
