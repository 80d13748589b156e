// The Consultation page: the shared workspace page plus the note view with a
// copy label per heading, the journal-format dropdown, the result list of a
// run of several models, the sick-leave row and the referral panel.
#pragma once

#include <atomic>
#include <chrono>
#include <functional>
#include <map>
#include <string>
#include <vector>

#include "engine/notes/note.h"
#include "workspaces/note_text.h"
#include "workspaces/workspace_page.h"

namespace omb::workspaces {

// One model's outcome in a run of several models, in run order.
struct ModelResult {
    std::string model;
    engine::MaybeNote note;  // none when the model gave none
    std::string display;     // the note's plain text, or a bracketed failure text
    double seconds = 0;
};

// What a finish needs besides the note: whose run it is, the transcript, and
// the audio kept until the result is shown.
struct FinishContext {
    std::uint64_t token = 0;      // the run; 0: none of the page's recordings
    std::string raw_text;         // the transcript
    bool after_recording = true;  // false: an import
    std::string unused_model;     // a ticked local model that did not write the note
    std::string stop_warning;     // what the note lacks, from the pipeline
    std::string kept_audio;       // where the audio stays; "" for nowhere
    std::function<void()> discard_audio;  // called once the result was shown
};

class ConsultationPage : public WorkspacePage {
public:
    explicit ConsultationPage(app::OmbrixApp& app, WorkspaceServices services = {});
    ~ConsultationPage() override;

    void _build_trans_tab(const std::string& f) { build(f); }
    void _trans_populate_audio_devices() { _populate_audio_devices(); }
    std::optional<int> _get_selected_audio_device_index() const { return _get_selected_audio_device(); }
    void _trans_show_stop_btn() { _show_stop_btn(); }
    void _trans_show_start_btn() { _show_start_btn(); }
    void _trans_lock_other_btns(Source s = Source::recording) { _lock_other_btns(s); }
    void _trans_unlock_all_btns(Source s = Source::recording) { _unlock_all_btns(s); }
    void _trans_toggle_maximize() { _toggle_maximize(); }
    void _trans_show_transcript_done() { _show_transcript_done(); }
    void _trans_hide_transcript_done() { _hide_transcript_done(); }
    void _trans_clear_all() { _clear_all(); }
    void _on_audio_device_change() { on_audio_device_change(); }

    // ---- note view ----
    // Shows `note` heading by heading, a copy label after each heading name.
    void _trans_render_journal(const engine::Note& note);
    // Copies the text now under the heading whose label is `label`.
    void _trans_copy_heading(const std::string& label, const std::string& heading);
    void _copy_all() override;
    void _trans_copy_all() { _copy_all(); }
    engine::Note _trans_parse_edited_text();
    void _trans_update_heading_buttons();
    void _trans_set_placeholder();
    void _trans_clear();
    // The format dropdown's choice: stored, shown, handed on.
    void _switch_format(const std::string& format_id);

    // ---- results of several models ----
    void _trans_render_multi_results();
    void _trans_on_header_click(std::size_t i);
    // The display step at the end of a run: after a recording (status with
    // suffixes) or after an import (status naming the active model).
    void _trans_show_multi_results(bool after_recording);
    void _trans_llm_tick();
    void _trans_abort_llm();

    // ---- recording, finish, run of several models (consultation_recording.cpp) ----
    void _trans_toggle_recording() { _toggle_recording(); }
    void _trans_start_recording() { _start_recording(); }
    void _trans_update_live() { _update_live(); }
    void _trans_stop_recording() { _stop_recording(); }
    void _trans_on_error(const std::string& msg, std::uint64_t token = 0) { _on_error(msg, token); }
    // On a worker: finishes a note from one source (a note, none, or "_error")
    // and posts its display step.
    void _trans_stop_single_model(engine::MaybeNote journal, bool streamed, FinishContext ctx);
    // On a worker: each of `models` in turn, then the display step of the
    // results. `fallback`: the pipeline's note after a recording (an empty
    // note for an import), shown when no model gives one.
    void _trans_run_models(const std::vector<std::string>& models, const engine::Segments& segments,
                           const engine::Note& fallback, FinishContext ctx);
    // ---- the model checkbox row (model_row.cpp) ----
    // Lists the local models on a worker and rebuilds the row with them.
    void _upg_refresh_journal_models();
    // `models`: the listed local names in the runtime's order.
    void _upg_rebuild_llm_checkboxes(const std::vector<std::string>& models);
    void _save_llm_selection();
    // The ticked names in the row's order.
    std::vector<std::string> ticked_models() const;
    // Name -> the checkbox's Tcl variable, in the row's order.
    std::vector<std::pair<std::string, std::string>> _llm_model_vars;
    std::vector<std::string> llm_checkbuttons_;
    int llm_var_serial_ = 0;

    // The GUI thread's note of a running run of several models (0: none).
    std::uint64_t multi_token_ = 0;
    bool tick_scheduled_ = false;  // a per-second tick is pending

    // ---- sick-leave row, referral panel ----
    void _trans_show_dfa(const std::string& funk = "", const std::string& akt = "");
    void _trans_hide_dfa();
    void _trans_open_webcert();
    void _trans_show_remiss(const std::string& remiss = "");
    void _trans_hide_remiss();
    void _trans_copy_remiss();
    std::string webcert_url() const;

    // The Settings page's format combobox follows a choice made here.
    std::function<void(const std::string& format_id)> sync_settings_format;

    engine::Note _trans_journal = engine::Note::object();
    std::string _trans_raw_text;
    std::vector<ModelResult> _trans_multi_results;
    std::size_t _trans_active_model_idx = 0;
    std::atomic<bool> _trans_llm_timer_running{false};
    std::atomic<bool> _trans_llm_abort{false};
    std::chrono::steady_clock::time_point _trans_llm_timer_start;
    std::atomic<int> _trans_llm_timer_idx{0}, _trans_llm_timer_total{0};

    std::string trans_dfa_frame, trans_remiss_frame, trans_remiss_text, copy_remiss_btn;
    std::shared_ptr<ui::ColorButton> _webcert_btn;
    bool _trans_dfa_visible = false, _trans_remiss_visible = false;
    std::string _trans_dfa_funk, _trans_dfa_akt;

    std::string _trans_fmt_var = "::omb_trans_fmt_var";
    std::shared_ptr<ui::Dropdown> fmt_dropdown;  // null without the format catalogue
    std::vector<std::string> copy_labels;        // the labels of the last rendering
    std::string _trans_llm_frame, _show_raw_frame;
    // The EHR automation's note templates and the chosen one.
    const std::map<std::string, std::string> _trans_journal_templates = {
        {"Planerat", "Läk Planerat mottagningsbesök"},
        {"Oplanerat", "Läk Oplanerat mottagningsbesök"},
        {"Distans", "Läk Distanskontakt"}};
    std::string _trans_mall_var = "Planerat";
    bool patient_detected = false;

protected:
    void finish_recording(std::shared_ptr<LivePipeline> p, PipelineStop stop, StopInfo info) override;
    void record_toggle() override;
    void build_result_header_extras(const std::string& header) override;
    void build_extras() override;
    void on_audio_device_change() override;

private:
    void build_panels();
    // The panels follow the active note's texts.
    void follow_active_note(const NoteParts& parts);
    std::string copy_image();
    std::string header_click_cmd_, header_enter_cmd_, header_leave_cmd_;
    std::string copy_ico_;
    bool copy_ico_looked_up_ = false;
};

}  // namespace omb::workspaces
