// The live recording of a workspace page: start on a worker, the 2-s poll,
// stop on a worker, the error end; and the Interview, Dictation and Meetings
// pages' finish. Each recording carries a run token, so that a late step of
// an older recording never changes what a newer one shows.
#include <chrono>
#include <cmath>
#include <thread>
#include <cstdio>
#include <iostream>

#include "app/engine_loader.h"
#include "app/omb_app.h"
#include "workspaces/model_choice.h"
#include "workspaces/text_util.h"
#include "workspaces/workspace_page.h"

namespace omb::workspaces {

namespace {

std::string mm_ss(double elapsed, bool pad_minutes) {
    const long secs = static_cast<long>(std::max(0.0, elapsed));
    char buf[32];
    std::snprintf(buf, sizeof buf, pad_minutes ? "%02ld:%02ld" : "%ld:%02ld", secs / 60, secs % 60);
    return buf;
}

std::size_t word_count(const std::string& s) {
    std::size_t n = 0;
    bool in_word = false;
    for (unsigned char c : s) {
        const bool blank = c == ' ' || c == '\n' || c == '\t' || c == '\r' || c == '\f' || c == '\v';
        if (!blank && !in_word) ++n;
        in_word = !blank;
    }
    return n;
}

}  // namespace

WorkspacePage::~WorkspacePage() { wait_for_workers(30); }

void WorkspacePage::post(std::function<void()> fn) { app.tk().post(std::move(fn)); }

void WorkspacePage::run_worker(std::function<void()> fn) {
    auto count = workers_;
    {
        std::lock_guard<std::mutex> l(count->mu);
        ++count->running;
    }
    std::thread([count, fn = std::move(fn)] {
        try {
            fn();
        } catch (const std::exception& e) {
            std::cerr << "  \u274C worker: " << e.what() << std::endl;
        } catch (...) {
        }
        std::lock_guard<std::mutex> l(count->mu);
        --count->running;
        count->cv.notify_all();
    }).detach();
}

bool WorkspacePage::wait_for_workers(double seconds) {
    std::unique_lock<std::mutex> l(workers_->mu);
    return workers_->cv.wait_for(l, std::chrono::duration<double>(seconds), [&] { return workers_->running == 0; });
}

std::string WorkspacePage::box_text(const std::string& box) const {
    return const_cast<app::OmbrixApp&>(app).tk().call({box, "get", "1.0", "end-1c"});
}

void WorkspacePage::replace_box(const std::string& box, const std::string& s) {
    app.tk().call({box, "delete", "1.0", "end"});
    app.tk().call({box, "insert", "1.0", s});
    app.tk().call({box, "see", "end"});
}

void WorkspacePage::append_to_result(const std::string& piece) {
    std::string ignored;
    if (app.tk().try_call({text, "insert", "end", piece}, &ignored)) app.tk().try_call({text, "see", "end"}, &ignored);
}

void WorkspacePage::post_append_to_result(const std::string& piece) {
    post([this, piece] { append_to_result(piece); });
}

void WorkspacePage::tell_kept_audio(const std::string& where) {
    if (where.empty()) return;
    set_status(status() + " | Audio kept in " + where);
    append_to_result("\n\nThe recording's audio is kept in " + where + "\n");
}

// ---- toggle, start -------------------------------------------------------------------

void WorkspacePage::record_toggle() {
    if (_recording) {
        _stop_recording();
        return;
    }
    // Another source of the page is busy: the button is locked, Space likewise.
    if (import_running || watch_file_running) return;
    _start_recording();
}

void WorkspacePage::on_quit() {
    if (stop_watch_folder) stop_watch_folder();
    if (_recording) _stop_recording();
}

void WorkspacePage::_start_recording() {
    std::shared_ptr<PageEngine> eng = services.engine;
    if (!eng || !eng->make_pipeline) return;
    tk::Interp& tk = app.tk();
    const std::uint64_t token = ++run_token_;
    live_token_ = token;
    _recording = true;
    _rec_start = eng->now ? eng->now() : 0;
    _show_stop_btn();
    _lock_other_btns(Source::recording);
    audio_combo->configure({{"state", "disabled"}});
    set_status("Recording...");
    if (spec.kind == PageKind::consultation) {
        if (!raw_text.empty()) tk.call({raw_text, "delete", "1.0", "end"});
        tk.call({text, "delete", "1.0", "end"});
        _hide_transcript_done();
        tk.call({"pack", "forget", done_label});
    } else {
        if (!raw_text.empty()) tk.call({raw_text, "delete", "1.0", "end"});
        tk.call({text, "delete", "1.0", "end"});
    }
    if (eng->before_run) eng->before_run();
    nlohmann::ordered_json settings = app::TRANSCRIBE_CONFIG().snapshot();
    if (!settings.is_object()) settings = nlohmann::ordered_json::object();
    const auto device = _get_selected_audio_device();
    settings["audio_device"] = device ? nlohmann::ordered_json(*device) : nlohmann::ordered_json(nullptr);
    pipeline_llm_model_.clear();
    if (spec.kind == PageKind::consultation) {
        const ModelChoice c = choose_models(spec.kind, Flow::live, eng->ticked->get(),
                                            eng->default_model ? eng->default_model() : "", eng->writers.is_cloud);
        pipeline_llm_model_ = c.pipeline_llm_model;
    }
    settings["llm_model"] = pipeline_llm_model_;
    std::shared_ptr<LivePipeline> p;
    try {
        p = eng->make_pipeline(settings, 60);
    } catch (const std::exception& e) {
        _on_error(e.what(), token);
        return;
    }
    _pipeline = p;
    set_status("Loading model...");
    auto started = std::make_shared<StartOutcome>();
    start_outcome_ = started;
    run_worker([this, p, token, started] {
        try {
            p->start();
            started->set(false);
            post([this, token] {
                // A recording stopped while it loaded never reads as live.
                if (!is_live(token) || !_recording) return;
                set_status("Recording... (transcribing live)");
                app.tk().after(2000, [this, token] { live_poll(token); }, "live poll");
            });
        } catch (const std::exception& e) {
            const std::string msg = e.what();
            (void)p->kept_audio();  // nothing was recorded: its empty folder goes
            started->set(true);
            post([this, msg, token] { _on_error(msg, token); });
        }
    });
}

// ---- live poll ---------------------------------------------------------------------

void WorkspacePage::_update_live() { live_poll(live_token_); }

void WorkspacePage::live_poll(std::uint64_t token) {
    if (!_recording || !_pipeline || !is_live(token)) return;
    const bool consultation = spec.kind == PageKind::consultation;
    const double elapsed = (services.engine && services.engine->now ? services.engine->now() : 0) - _rec_start;
    try {
        const engine::PipelineProgress prog = _pipeline->get_progress();
        const std::string box = raw_text.empty() ? text : raw_text;
        if (consultation) {
            const std::string live = _pipeline->get_live_text();
            std::string shown = box_text(box);
            if (!shown.empty() && shown.back() == '\n') shown.pop_back();
            if (!live.empty() && live != shown) replace_box(box, live);
        } else {
            const std::string live = joined_transcript(_pipeline->get_live_transcript());
            if (spec.kind == PageKind::meetings || live != box_text(box)) replace_box(box, live);
        }
        const double pct = std::min(100.0, elapsed / kMaxRecordingSeconds * 100.0);
        if (consultation)
            set_status("Recording (Chunk " + std::to_string(prog.chunks_done) + "/" +
                       std::to_string(prog.chunks_total) + ", " + std::to_string(prog.segments) + " segment)");
        else
            set_status("Recording... " + mm_ss(elapsed, true));
        _show_progress(app._p("rec_in_progress", "Recording in progress"), pct,
                       "Other audio sources are temporarily disabled \u2022 " + mm_ss(elapsed, false));
        if (consultation) {
            app._set_tab_progress(spec.page_index, 10 + static_cast<int>(20 * (1 + std::sin(elapsed * 0.5)) / 2));
            if (elapsed >= kMaxRecordingSeconds) {
                set_status("Auto-stop after " + std::to_string(static_cast<long>(elapsed) / 60) + " min");
                app.tk().after(100, [this, token] {
                    if (is_live(token) && _recording) _stop_recording();
                }, "auto-stop");
                return;
            }
        }
    } catch (const std::exception& e) {
        // One failed poll does not end the recording.
        std::cerr << "  \u26A0 live poll: " << e.what() << std::endl;
    }
    app.tk().after(2000, [this, token] { live_poll(token); }, "live poll");
}

// ---- stop ------------------------------------------------------------------------------

void WorkspacePage::_stop_recording() {
    if (!_pipeline) return;
    std::shared_ptr<LivePipeline> p = _pipeline;
    const std::uint64_t token = live_token_ ? live_token_ : run_token_.load();
    _recording = false;
    live_token_ = 0;
    _show_start_btn();
    _unlock_all_btns(Source::recording);
    audio_combo->configure({{"state", "readonly"}});
    set_status("Processing...");
    switch (spec.kind) {
    case PageKind::consultation: _show_progress(app._p("writing_note", "Writing clinical note..."), 50, ""); break;
    case PageKind::interview: _show_progress(app._p("journ_writing", "Writing interview article..."), 50, ""); break;
    case PageKind::meetings: _show_progress(app._p("meet_writing", "Writing meeting minutes..."), 50, ""); break;
    case PageKind::dictation: break;
    }
    std::shared_ptr<PageEngine> eng = services.engine;
    if (eng->before_run) eng->before_run();
    StopInfo info{token, eng->ticked->get(), pipeline_llm_model_};
    run_worker([this, p, token, info = std::move(info), started = start_outcome_]() mutable {
        try {
            PipelineStop st = p->stop();
            // A start that failed has shown its error; an empty result must not replace it.
            if (started && started->failed()) return;
            finish_recording(p, std::move(st), std::move(info));
        } catch (const std::exception& e) {
            std::string msg = e.what();
            const std::string kept = p->kept_audio();
            post([this, msg, token, kept] {
                _on_error(msg, token);
                tell_kept_audio(kept);
            });
        }
    });
}

// ---- error end -------------------------------------------------------------------------

void WorkspacePage::_on_error(const std::string& msg, std::uint64_t token) {
    if (token == 0) token = live_token_;
    if (is_live(token)) {
        _recording = false;
        live_token_ = 0;
        _show_start_btn();
        _unlock_all_btns(Source::recording);
        audio_combo->configure({{"state", "readonly"}});
    }
    if (none_live()) {
        auto it = app._progress_banners.find(spec.prefix);
        if (it != app._progress_banners.end()) {
            app.tk().set_var(it->second.phase_var, "");
            app.tk().set_var(it->second.time_var, "");
            it->second.progress_var = 0;
        }
        _hide_progress();
        app._set_tab_progress(spec.page_index, 0);
    }
    set_status("Error: " + first_code_points(msg, 60));
    if (spec.kind == PageKind::consultation) std::cout << "  Transkriptionsfel: " << msg << std::endl;
}

// ---- Interview, Dictation, Meetings finish ------------------------------------------------

void WorkspacePage::finish_recording(std::shared_ptr<LivePipeline> p, PipelineStop st, StopInfo info) {
    const engine::Segments segs = p->get_live_transcript();
    const std::string transcript = joined_transcript(segs);
    const std::string warning = st.stop_warning;
    const bool clean = warning.empty();
    std::string kept = p->kept_audio();
    auto release = [p, kept](bool shown) {
        if (shown && !kept.empty()) p->discard_kept_audio();
        return shown ? std::string() : kept;
    };
    auto with_warning = [warning](std::string s) { return warning.empty() ? s : s + " | " + warning; };
    const std::string none_text = "(Ingen text transkriberad)";
    if (segs.empty() || transcript.empty()) {
        const std::string where = release(false);
        post([this, none_text, where, with_warning] {
            _hide_progress();
            if (!raw_text.empty()) replace_box(raw_text, "");
            replace_box(text, none_text);
            set_status(with_warning("No text captured"));
            tell_kept_audio(where);
        });
        return;
    }
    if (spec.kind == PageKind::dictation) {
        const std::string where = release(clean);
        post([this, transcript, where, with_warning] {
            replace_box(text, transcript);
            _hide_progress();
            set_status(with_warning("Transcription done \u2014 " + std::to_string(word_count(transcript)) + " words"));
            _show_done();
            tell_kept_audio(where);
        });
        return;
    }
    std::shared_ptr<PageEngine> eng = services.engine;
    const ModelChoice c = choose_models(spec.kind, Flow::live, info.ticked, "", eng->writers.is_cloud);
    const bool interview = spec.kind == PageKind::interview;
    engine::MaybeNote result;
    if (!c.models.empty()) {
        const std::string& model = c.models.front();
        if (interview) {
            post([this, transcript] {
                replace_box(raw_text, transcript);
                replace_box(text, "");
            });
            result = eng->writers.journ_run_summarize(model, segs, [this](const std::string& piece) {
                post_append_to_result(piece);
            });
        } else {
            result = eng->writers.meet_run_summarize(model, segs, nullptr);
        }
    }
    std::string error, body;
    if (result && result->is_object()) {
        if (result->contains("_error")) error = (*result)["_error"].is_string() ? (*result)["_error"].get<std::string>() : "?";
        else if (result->contains("_article") && (*result)["_article"].is_string()) body = (*result)["_article"];
    }
    const bool wrote = error.empty() && !body.empty();
    const std::string where = release(wrote && clean);
    post([this, transcript, error, body, wrote, interview, where, with_warning] {
        _hide_progress();
        replace_box(raw_text, transcript);
        if (!error.empty()) {
            replace_box(text, "\u274C " + error);
            set_status("Error: " + error);
        } else if (!wrote) {
            replace_box(text, transcript);
            set_status(with_warning("Transcription done (no LLM selected)"));
        } else {
            // The streamed article stays as it was written.
            if (!interview) replace_box(text, body);
            set_status(with_warning(interview ? "Interview article done" : "Meeting minutes ready"));
            _show_done();
        }
        tell_kept_audio(where);
    });
}

}  // namespace omb::workspaces
