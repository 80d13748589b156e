// The Consultation page's end of a recording: the one-model finish with its
// four outcomes, and the run of several models into the result list. Both
// also serve the Consultation import.
#include <chrono>
#include <cstdio>
#include <iostream>

#include "app/omb_app.h"
#include "engine/notes/journal_structurer.h"
#include "workspaces/consultation_page.h"
#include "workspaces/model_choice.h"
#include "workspaces/text_util.h"

namespace omb::workspaces {

namespace {

std::size_t filled_entries(const engine::Note& note) {
    std::size_t n = 0;
    for (auto it = note.begin(); it != note.end(); ++it)
        if (it.key().rfind('_', 0) != 0 && it.value().is_string() && !strip(it.value().get<std::string>()).empty())
            ++n;
    return n;
}

// " | transcript cut to k of w words" for a note written from a cut transcript.
std::string truncation_suffix(const engine::Note& note) {
    auto it = note.find("_truncated");
    if (it == note.end() || !it->is_object()) return {};
    return " | \u26A0 transcript cut to " + std::to_string(it->value("kept", 0)) + " of " +
           std::to_string(it->value("words", 0)) + " words";
}

double seconds_since(std::chrono::steady_clock::time_point t0) {
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
}

}  // namespace

void ConsultationPage::record_toggle() {
    // The slot shows Stop during a run of several models: it aborts that run.
    if (!_recording && multi_token_ != 0) {
        _trans_abort_llm();
        return;
    }
    WorkspacePage::record_toggle();
}

void ConsultationPage::finish_recording(std::shared_ptr<LivePipeline> p, PipelineStop st, StopInfo info) {
    const std::vector<std::string>& ticked = info.ticked;
    const engine::Segments segs = p->get_live_transcript();
    FinishContext ctx;
    ctx.token = info.token;
    ctx.raw_text = joined_transcript(segs);
    ctx.stop_warning = st.stop_warning;
    ctx.kept_audio = p->kept_audio();
    ctx.discard_audio = [p] { p->discard_kept_audio(); };
    std::shared_ptr<PageEngine> eng = services.engine;
    const ModelChoice c = choose_models(spec.kind, Flow::live, ticked, "", eng->writers.is_cloud);
    if (c.several) {
        _trans_run_models(c.models, segs, st.note, std::move(ctx));
        return;
    }
    if (!info.pipeline_model.empty() && !st.written_by_model) ctx.unused_model = info.pipeline_model;
    engine::MaybeNote note = st.note;
    if (c.streamed && !segs.empty()) {
        const std::string model = c.models.front();
        post([this, model] {
            set_status("LLM: " + model + "...");
            app.tk().call({text, "delete", "1.0", "end"});
        });
        engine::Segments copy = segs;
        const auto t0 = std::chrono::steady_clock::now();
        note = eng->writers.run_summarize(model, copy, [this](const std::string& piece) {
            post_append_to_result(piece);
        });
        char secs[32];
        std::snprintf(secs, sizeof secs, "%.1f", seconds_since(t0));
        std::cout << "  \u2705 " << model << ": " << secs << "s" << std::endl;
    }
    _trans_stop_single_model(std::move(note), !ticked.empty() && !segs.empty(), std::move(ctx));
}

void ConsultationPage::_trans_stop_single_model(engine::MaybeNote journal, bool streamed, FinishContext ctx) {
    engine::Note note = journal && journal->is_object() ? *journal : engine::Note::object();
    std::string failure;
    if (auto it = note.find("_error"); it != note.end()) {
        failure = it->is_string() ? it->get<std::string>() : it->dump();
        note = engine::Note::object();
    }
    const NoteParts parts = split_note(note);
    const std::string display =
        parts.journal.empty() ? std::string() : engine::JournalStructurer::format_for_display(parts.journal);
    post([this, parts, display, failure, streamed, ctx = std::move(ctx)] {
        const bool live_other = !none_live() && !is_live(ctx.token);
        if (!live_other) {
            _hide_progress();
            app._set_tab_progress(spec.page_index, 0);
        }
        _trans_raw_text = ctx.raw_text;
        _trans_journal = parts.journal;
        _trans_multi_results.clear();
        if (!raw_text.empty() && strip(box_text(raw_text)).empty() && !ctx.raw_text.empty())
            app.tk().call({raw_text, "insert", "1.0", ctx.raw_text});
        const std::string warn = ctx.stop_warning.empty() ? "" : " | " + ctx.stop_warning;
        bool shown = false;
        if (failure.empty() && !parts.journal.empty() && (streamed || !display.empty())) {
            _trans_render_journal(parts.journal);
            std::string s = "Done \u2014 " + std::to_string(filled_entries(parts.journal)) + " sections";
            if (!ctx.unused_model.empty()) s += " (rule-based: " + ctx.unused_model + " unavailable)";
            if (!parts.funk.empty() || !parts.akt.empty()) s += " | Sick leave certificate";
            if (!parts.remiss.empty()) s += " | Referral";
            if (parts.actions > 0) s += " | " + std::to_string(parts.actions) + " action(s)";
            set_status(s + truncation_suffix(parts.journal) + warn);
            _show_transcript_done();
            _show_done();
            shown = true;
        } else if (!failure.empty()) {
            app.tk().call({text, "tag", "configure", "_err", "-foreground", "#ff6b6b", "-font",
                           tk::Font{"Segoe UI", 10, true}});
            app.tk().call({text, "insert", "end", "\u274C " + failure + "\n", "_err"});
            set_status("Error: " + failure);
        } else if (ctx.raw_text.empty()) {
            app.tk().call({text, "insert", "1.0", "(Ingen text transkriberad)"});
            set_status("No text captured" + warn);
        } else {
            set_status("Transcription done (no LLM selected)" + warn);
            _show_transcript_done();
        }
        follow_active_note(parts);
        // The audio goes only with a whole note on screen.
        if (shown && ctx.stop_warning.empty()) {
            if (ctx.discard_audio) ctx.discard_audio();
        } else {
            tell_kept_audio(ctx.kept_audio);
        }
    });
}

void ConsultationPage::_trans_run_models(const std::vector<std::string>& models, const engine::Segments& segs,
                                         const engine::Note& fallback, FinishContext ctx) {
    std::shared_ptr<PageEngine> eng = services.engine;
    const std::uint64_t run = ++run_token_;
    _trans_llm_abort = false;
    _trans_llm_timer_running = false;
    post([this, run] {
        multi_token_ = run;
        if (none_live()) _show_stop_btn();
    });
    std::vector<ModelResult> rows;
    const int n = static_cast<int>(models.size());
    for (int i = 0; i < n; ++i) {
        const std::string& model = models[static_cast<std::size_t>(i)];
        if (_trans_llm_abort) {
            rows.push_back({model, std::nullopt, "(\u23F9 Avbruten)", 0});
            continue;
        }
        post([this, model, i, n] {
            _trans_llm_timer_start = std::chrono::steady_clock::now();
            _trans_llm_timer_idx = i;
            _trans_llm_timer_total = n;
            _trans_llm_timer_running = true;
            // One tick chain for the whole run.
            if (!tick_scheduled_) _trans_llm_tick();
        });
        const auto t0 = std::chrono::steady_clock::now();
        try {
            engine::Segments copy = segs;
            engine::MaybeNote note = eng->writers.run_summarize(model, copy, nullptr);
            _trans_llm_timer_running = false;
            if (note && note->is_object() && note->contains("_error")) {
                const auto& e = (*note)["_error"];
                rows.push_back({model, std::nullopt, "(\u274C " + (e.is_string() ? e.get<std::string>() : e.dump()) + ")", 0});
            } else if (note && note->is_object() && !note->empty()) {
                rows.push_back({model, *note, engine::JournalStructurer::format_for_display(split_note(*note).journal),
                                seconds_since(t0)});
            } else {
                rows.push_back({model, std::nullopt, "(\u26A0 " + model + " returnerade inget)", 0});
            }
        } catch (const std::exception& e) {
            _trans_llm_timer_running = false;
            rows.push_back({model, std::nullopt, "(\u274C " + model + ": " + e.what() + ")", 0});
        }
    }
    std::size_t active = 0;
    bool any = false;
    for (std::size_t i = 0; i < rows.size(); ++i)
        if (rows[i].note) {
            active = i;
            any = true;
            break;
        }
    // With no model's note, the pipeline's note is one more entry and the
    // active one: the panels never show texts of a note that is not on screen.
    if (!any && ctx.after_recording && !fallback.empty()) {
        rows.push_back({"rule-based", fallback, engine::JournalStructurer::format_for_display(split_note(fallback).journal),
                        0});
        active = rows.size() - 1;
        any = true;
    }
    post([this, run, rows = std::move(rows), active, any, ctx = std::move(ctx)] {
        if (multi_token_ == run) {
            multi_token_ = 0;
            _trans_llm_timer_running = false;
            if (none_live()) _show_start_btn();
        }
        const bool live_other = !none_live() && !is_live(ctx.token);
        _trans_raw_text = ctx.raw_text;
        _trans_multi_results = rows;
        _trans_active_model_idx = active;
        _trans_journal = any ? split_note(*rows[active].note).journal : engine::Note::object();
        if (live_other) {
            // A newer recording owns the banner; the list is still shown.
            _trans_render_multi_results();
        } else {
            _trans_show_multi_results(ctx.after_recording);
        }
        if (!ctx.stop_warning.empty()) set_status(status() + " | " + ctx.stop_warning);
        if (any && ctx.stop_warning.empty()) {
            if (ctx.discard_audio) ctx.discard_audio();
        } else {
            tell_kept_audio(ctx.kept_audio);
        }
    });
}

}  // namespace omb::workspaces
