#include "workspaces/audio_import.h"

#include <cctype>
#include <chrono>
#include <iostream>
#include <cstdlib>
#include <filesystem>
#include <sstream>

#include "app/engine_loader.h"
#include "app/omb_app.h"
#include "app/transcription_language.h"
#include "engine/notes/journal_structurer.h"
#include "engine/transcriber.h"
#include "platform/log_sink.h"
#include "platform/process.h"
#include "platform/utf8.h"
#include "workspaces/consultation_page.h"
#include "workspaces/model_choice.h"
#include "workspaces/page_engine.h"
#include "workspaces/note_text.h"
#include "workspaces/text_util.h"
#include "workspaces/workspace_page.h"

namespace omb::workspaces {

namespace fs = std::filesystem;
using engine::MaybeNote;
using engine::Segments;

namespace {

const char* kOthersOff = "Other audio sources are temporarily disabled";

std::string tk_open_dialog(app::OmbrixApp& app, const std::string& title, const std::string& dir) {
    // Tk filters case-sensitively on X11: the upper-case forms too.
    std::string audio;
    for (std::string ext : {"m4a", "wav", "mp3", "ogg", "webm", "mp4", "flac", "wma"}) {
        audio += (audio.empty() ? "*." : " *.") + ext;
        for (char& c : ext) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
        audio += " *." + ext;
    }
    const std::vector<std::string> types = {app.tk().call({"list", "Ljudfiler", audio}),
                                            app.tk().call({"list", "Alla filer", "*"})};
    std::string out;
    app.tk().try_call({"tk_getOpenFile", "-parent", app.root, "-title", title, "-initialdir", dir, "-filetypes", types},
                      &out);
    return out;
}

Segments default_transcribe(app::OmbrixApp& app, const std::string& path,
                            const std::function<void(const std::string&)>& progress) {
    // The shared preloaded recogniser, else one of our own over the same model cache.
    std::shared_ptr<engine::Transcriber> t = app::lang_state(app).preload->transcriber();
    if (!t) t = std::make_shared<engine::Transcriber>(app::TRANSCRIBE_CONFIG().snapshot());
    return t->transcribe(path, progress);
}

std::string joined(const Segments& segs) {
    std::string s;
    for (std::size_t i = 0; i < segs.size(); ++i) s += (i ? "\n" : "") + segs[i].text;
    return strip(s);
}

std::size_t word_count(const std::string& s) {
    std::istringstream in(s);
    std::size_t n = 0;
    for (std::string w; in >> w;) ++n;
    return n;
}

std::string error_of(const MaybeNote& n) {
    if (!n || !n->contains("_error")) return {};
    const auto& e = (*n)["_error"];
    return e.is_string() ? e.get<std::string>() : e.dump();
}

// One import, shared by its worker and the GUI steps it posts.
struct Run {
    app::OmbrixApp* app;
    WorkspacePage* page;
    ImportServices services;
    std::string path, name;
    std::vector<std::string> models;
    bool several = false;

    tk::Interp& tk() { return app->tk(); }
    std::string progress_box() const { return page->raw_text.empty() ? page->text : page->raw_text; }
    void replace(const std::string& box, const std::string& s) {
        tk().call({box, "delete", "1.0", "end"});
        tk().call({box, "insert", "end", s});
        tk().call({box, "see", "end"});
    }
    std::string transcribing() const {
        return app->_p("transcribing_file", "Transcribing {file}...", {{"file", name}});
    }
    // Every end releases what the import locked.
    void finish() {
        page->_unlock_all_btns(Source::import);
        if (page->import_btn) page->locks.unlock(*page->import_btn);
        page->import_running = false;
    }
};

void post(const std::shared_ptr<Run>& r, std::function<void(Run&)> step) {
    r->app->tk().post([r, step = std::move(step)] {
        try {
            step(*r);
        } catch (const std::exception& e) {
            std::cerr << "  ❌ import (" << r->page->spec.prefix << "): " << e.what() << std::endl;
            r->finish();
        }
    });
}

void no_text(Run& r) {
    r.page->_hide_progress();
    r.page->set_status("No text in file");
    if (r.page->spec.kind == PageKind::consultation || r.page->spec.kind == PageKind::dictation)
        r.replace(r.page->text, "(Ingen text transkriberad)");
    r.finish();
}

void transcript_only(Run& r, const std::string& transcript, std::size_t n) {
    WorkspacePage& p = *r.page;
    p._hide_progress();
    switch (p.spec.kind) {
    case PageKind::consultation: {
        auto& c = static_cast<ConsultationPage&>(p);
        c._trans_journal = engine::Note::object();
        r.replace(p.raw_text, transcript);
        r.replace(p.text, "(Ingen LLM vald — välj modell och kör igen)");
        p.set_status("Transcription done (" + std::to_string(n) + " segments, no LLM selected)");
        p._show_transcript_done();
        break;
    }
    case PageKind::dictation:
        r.replace(p.text, transcript);
        p.set_status("Transcription done — " + std::to_string(word_count(transcript)) + " words");
        p._show_done();
        break;
    default:
        r.replace(p.raw_text, transcript);
        r.replace(p.text, transcript);
        p.set_status("Transcription done (no LLM selected)");
        break;
    }
    r.finish();
}

// An article or minutes (text under "_article") after the model step.
void written(Run& r, const MaybeNote& result, const std::string& transcript) {
    WorkspacePage& p = *r.page;
    const bool interview = p.spec.kind == PageKind::interview;
    p._hide_progress();
    std::string text;
    if (result && result->contains("_article") && (*result)["_article"].is_string())
        text = (*result)["_article"].get<std::string>();
    if (const std::string err = error_of(result); !err.empty()) {
        r.replace(p.text, "❌ " + err);
        p.set_status("Error: " + err);
    } else if (strip(text).empty()) {
        r.tk().call({p.text, "insert", "1.0", transcript});
        p.set_status("Transcription done (no LLM selected)");
    } else {
        if (!interview) r.replace(p.text, text);  // the article stays as it was streamed
        p.set_status(interview ? "Interview article done" : "Meeting minutes ready");
        p._show_done();
    }
    r.finish();
}

void error_end(Run& r, const std::string& what) {
    r.page->_hide_progress();
    // The file was only read: say so, by name.
    r.page->set_status("Error: " + utf8_substr(what, 0, 60) + " | " + r.name + " is unchanged");
    platform::log_line("  ❌ Import misslyckades: " + utf8_substr(what, 0, 200) + " — filen är orörd");
    r.finish();
}

void work(const std::shared_ptr<Run>& r) {
    try {
        int k = 0;
        const Segments segs = r->services.transcribe(r->path, [&](const std::string& so_far) {
            const int at = ++k;
            post(r, [so_far, at](Run& run) {
                run.replace(run.progress_box(), so_far);
                const int top = run.page->spec.kind == PageKind::dictation ? 85 : 55;
                run.page->_show_progress(run.transcribing(), import_progress(top, at), kOthersOff);
            });
        });
        if (segs.empty()) return post(r, no_text);
        const std::string transcript = joined(segs);
        const std::size_t n = segs.size();
        if (r->models.empty()) return post(r, [transcript, n](Run& run) {
            if (auto* c = dynamic_cast<ConsultationPage*>(run.page)) c->_trans_raw_text = transcript;
            transcript_only(run, transcript, n);
        });
        const PageKind kind = r->page->spec.kind;
        post(r, [transcript](Run& run) {
            WorkspacePage& p = *run.page;
            run.replace(p.raw_text, transcript);
            if (p.spec.kind == PageKind::consultation) {
                static_cast<ConsultationPage&>(p)._trans_raw_text = transcript;
                p._show_progress("LLM...", 65, kOthersOff);
                p.set_status("Processing...");
            } else {
                const bool interview = p.spec.kind == PageKind::interview;
                const std::string what = interview ? run.app->_p("journ_writing", "Writing interview article...")
                                                   : run.app->_p("meet_writing", "Writing meeting minutes...");
                if (interview) run.tk().call({p.text, "delete", "1.0", "end"});
                p.set_status(what);
                p._show_progress(what, 60, kOthersOff);
            }
        });
        auto write = [&](const std::string& model, const ImportStream& stream) -> MaybeNote {
            return r->services.write ? r->services.write(kind, model, segs, stream) : MaybeNote{};
        };
        if (kind == PageKind::consultation) {
            auto& c = static_cast<ConsultationPage&>(*r->page);
            FinishContext ctx;
            ctx.raw_text = transcript;
            ctx.after_recording = false;
            if (r->several) {
                c._trans_run_models(r->models, segs, engine::Note::object(), std::move(ctx));
            } else {
                MaybeNote note = write(r->models.front(), {});
                c._trans_stop_single_model(std::move(note), false, std::move(ctx));
            }
            // After the finish's own display step: the import's locks go.
            return post(r, [](Run& run) { run.finish(); });
        }
        const std::string model = r->models.front();
        ImportStream stream;
        if (kind == PageKind::interview)
            stream = [r](const std::string& piece) {
                post(r, [piece](Run& run) { run.tk().call({run.page->text, "insert", "end", piece}); });
            };
        MaybeNote result = write(model, stream);
        if (result && result->contains("_error") && kind == PageKind::interview)
            post(r, [](Run& run) { run.tk().call({run.page->text, "delete", "1.0", "end"}); });
        post(r, [result, transcript](Run& run) { written(run, result, transcript); });
    } catch (const std::exception& e) {
        const std::string what = e.what();
        post(r, [what](Run& run) { error_end(run, what); });
    }
}

}  // namespace

int import_progress(int top, int k) { return static_cast<int>(top * (1.0 - 1.0 / (1.0 + 0.15 * k))); }

ImportServices with_engine(ImportServices s, const std::shared_ptr<PageEngine>& eng) {
    if (!eng) return s;
    if (!s.ticked_models) s.ticked_models = [eng] { return eng->ticked->get(); };
    if (!s.default_model) s.default_model = [eng] { return eng->default_model ? eng->default_model() : std::string(); };
    if (!s.is_cloud) s.is_cloud = [eng](const std::string& m) { return eng->writers.is_cloud && eng->writers.is_cloud(m); };
    if (!s.write)
        s.write = [eng](PageKind kind, const std::string& model, const Segments& segs, const ImportStream& stream)
            -> MaybeNote {
            const NoteWriters& w = eng->writers;
            engine::StreamCallback cb;
            if (stream) cb = [stream](const std::string& piece) { stream(piece); };
            if (kind == PageKind::interview)
                return w.journ_run_summarize ? w.journ_run_summarize(model, segs, cb) : MaybeNote{};
            if (kind == PageKind::meetings) return w.meet_run_summarize ? w.meet_run_summarize(model, segs, nullptr) : MaybeNote{};
            Segments copy = segs;  // the speaker guess writes into it
            return w.run_summarize ? w.run_summarize(model, copy, nullptr) : MaybeNote{};
        };
    return s;
}

std::string import_start_folder() {
    std::error_code ec;
    const char* h = std::getenv("HOME");
    const fs::path home = h && *h ? fs::path(h) : fs::path("/");
    platform::ProcessOptions o;
    o.argv = {"xdg-user-dir", "DESKTOP"};
    o.timeout = std::chrono::milliseconds(5000);
    const platform::ProcessResult r = platform::run_process(o);
    const std::string desktop = r.outcome == platform::ProcessOutcome::exited && r.exit_code == 0 ? strip(r.out)
                                                                                                  : std::string();
    if (!desktop.empty() && desktop != home.string() && fs::is_directory(desktop, ec)) return desktop;
    if (fs::is_directory(home / "Desktop", ec)) return (home / "Desktop").string();
    return home.string();
}

bool import_running(const WorkspacePage& page) { return page.import_running; }

void import_audio(app::OmbrixApp& app, WorkspacePage& page, const ImportServices& given) {
    ImportServices services = given;
    if (!services.is_recording)
        services.is_recording = [](const WorkspacePage& p) { return p._recording; };
    if (services.is_recording(page)) {
        app._show_warning(app.root, "Recording in progress", "Stop the recording before importing a file.");
        return;
    }
    if (import_running(page)) return;  // one import per page: two would mix two patients' texts
    const bool consultation = page.spec.kind == PageKind::consultation;
    const std::string title = consultation ? std::string("Select audio file to transcribe")
                                           : app._p(page.spec.prefix + "_choose_audio", "Choose audio file to transcribe");
    const std::string path = services.ask_audio_file ? services.ask_audio_file(title, import_start_folder())
                                                     : tk_open_dialog(app, title, import_start_folder());
    if (path.empty()) return;
    if (!services.transcribe)
        services.transcribe = [&app](const std::string& p, const std::function<void(const std::string&)>& cb) {
            return default_transcribe(app, p, cb);
        };
    auto r = std::make_shared<Run>();
    r->app = &app;
    r->page = &page;
    r->path = path;
    r->name = fs::path(path).filename().string();
    tk::Interp& tk = app.tk();
    if (!page.raw_text.empty()) tk.call({page.raw_text, "delete", "1.0", "end"});
    tk.call({page.text, "delete", "1.0", "end"});
    page._lock_other_btns(Source::import);
    if (page.import_btn) page.locks.lock(*page.import_btn, app._get_lock_icon(20));
    page.import_running = true;
    page.set_status("Transcribing");
    if (consultation)
        page._show_progress(app._p("import_in_progress", "Imported audio in progress"), 5,
                            std::string(kOthersOff) + " • " + r->name);
    else
        page._show_progress(r->transcribing(), 5, kOthersOff);
    // The models as ticked now.
    const ModelChoice choice = choose_models(
        page.spec.kind, Flow::import, services.ticked_models ? services.ticked_models() : std::vector<std::string>{},
        services.default_model ? services.default_model() : std::string(), services.is_cloud);
    r->models = choice.models;
    r->several = choice.several;
    r->services = std::move(services);
    page.run_worker([r] { work(r); });
}

}  // namespace omb::workspaces
