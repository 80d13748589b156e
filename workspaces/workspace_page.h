// One workspace page: the rows every recording page has (record slot, Import,
// watch-folder toggle, microphone, status row, banner, cards, Clear all / Copy
// / Save), built from the page's row of the difference table. GUI thread only.
#pragma once

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <map>
#include <mutex>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "app/page.h"
#include "app/ui/button_locks.h"
#include "app/ui/color_button.h"
#include "app/ui/widgets.h"
#include "engine/audio/audio_devices.h"
#include "workspaces/page_engine.h"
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
    // The engine behind recordings and model runs; none: recording does nothing.
    std::shared_ptr<PageEngine> engine;
};

class WorkspacePage : public app::Page {
public:
    WorkspacePage(app::OmbrixApp& app, PageKind kind, WorkspaceServices services = {});
    // Waits (bounded) for the page's workers: they use the page.
    ~WorkspacePage() override;

    void build(const std::string& frame) override;
    void on_space() override { _toggle_recording(); }
    // Quitting: the watch loop is told to stop and a live recording's stop is
    // started, neither waited for.
    void on_quit() override;

    const PageSpec& spec;

    // ---- what the page's buttons start; filled by the subsystems that own them ----
    std::function<void()> start_or_stop_recording;
    std::function<void()> import_audio;
    std::function<void()> toggle_watch_folder;
    // The watch-folder module: built at the end of the page's build, stopped at quit.
    std::function<void()> build_watch_folder, stop_watch_folder;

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
    // Whether `source` holds a lock now (its run is going on).
    bool holds_lock(Source source) const {
        auto it = held_.find(source);
        return it != held_.end() && !it->second.empty();
    }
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

    // ---- live recording (recording.cpp) ----
    void _start_recording();
    // The 2-s poll of the live recording; ends when that recording has stopped.
    void _update_live();
    void _stop_recording();
    // The error end of run `token`: flag, slot, locks and selector are touched
    // only while that run is the live one (0: whatever is live).
    void _on_error(const std::string& msg, std::uint64_t token = 0);
    // Posts `fn` to the GUI thread.
    void post(std::function<void()> fn);
    // Runs `fn` on a detached worker; wait_for_workers sees it.
    void run_worker(std::function<void()> fn);
    // True when every worker of the page ended within `seconds`.
    bool wait_for_workers(double seconds);

    static constexpr int kMaxRecordingSeconds = 3600;
    bool _recording = false;
    double _rec_start = 0;  // monotonic seconds of the Record press
    std::shared_ptr<LivePipeline> _pipeline;
    // Set by the page's import and watch folder while a file of theirs runs:
    // the record toggle then starts nothing.
    bool import_running = false, watch_file_running = false;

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
    // Runs on the stop worker after the pipeline's stop: the page's model step
    // and its display step.
    // What the stop took on the GUI thread for its worker.
    struct StopInfo {
        std::uint64_t token = 0;
        std::vector<std::string> ticked;  // the ticked models at Stop
        std::string pipeline_model;       // the model the pipeline was given at start
    };
    virtual void finish_recording(std::shared_ptr<LivePipeline> p, PipelineStop stop, StopInfo info);
    // The record toggle's decision; the Consultation adds the abort of a model run.
    virtual void record_toggle();
    // The recording whose flag, slot and selector the page shows (0: none).
    bool is_live(std::uint64_t token) const { return token != 0 && token == live_token_; }
    bool none_live() const { return live_token_ == 0; }
    // Says where kept audio lies, in the status and at the end of the result box.
    void tell_kept_audio(const std::string& where);
    void replace_box(const std::string& box, const std::string& s);
    void append_to_result(const std::string& piece);
    void post_append_to_result(const std::string& piece);
    std::string box_text(const std::string& box) const;
    std::atomic<std::uint64_t> run_token_{0};
    std::uint64_t live_token_ = 0;
    std::string pipeline_llm_model_;  // what the live pipeline was given
    // How the last recording's start ended, for its stop worker.
    struct StartOutcome {
        void set(bool failed) {
            std::lock_guard<std::mutex> l(mu);
            done = true;
            failed_ = failed;
            cv.notify_all();
        }
        // Waits for the start's end.
        bool failed() {
            std::unique_lock<std::mutex> l(mu);
            cv.wait(l, [&] { return done; });
            return failed_;
        }
        std::mutex mu;
        std::condition_variable cv;
        bool done = false, failed_ = false;
    };
    std::shared_ptr<StartOutcome> start_outcome_;

    struct WorkerCount {
        std::mutex mu;
        std::condition_variable cv;
        int running = 0;
    };
    std::shared_ptr<WorkerCount> workers_ = std::make_shared<WorkerCount>();
    void live_poll(std::uint64_t token);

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
