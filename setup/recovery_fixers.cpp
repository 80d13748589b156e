#include "setup/recovery_fixers.h"

#include "engine/hub_transport.h"
#include "engine/whisper/hf_hub.h"
#include "platform/url_opener.h"
#include "setup/fixer_progress.h"
#include "setup/local_ai_wizard.h"
#include "setup/model_jobs.h"
#include "setup/model_tiers.h"

#include <atomic>
#include <chrono>
#include <cstdlib>
#include <thread>

namespace omb::setup {

namespace {

using Ctx = std::shared_ptr<RecoveryContext>;
using Weak = std::weak_ptr<RecoveryContext>;
using Seams = std::shared_ptr<const FixerSeams>;

constexpr IssueKind kRuntime = IssueKind::ollama_missing;
constexpr IssueKind kModel = IssueKind::ollama_no_model;
constexpr IssueKind kSpeech = IssueKind::whisper_missing;

void sleep_scaled(const Ctx& ctx, int ms) {
    std::this_thread::sleep_for(std::chrono::microseconds(static_cast<long long>(ms * 1000 / ctx->time_scale())));
}

// ---- the local model's pull ----

struct PullState {
    std::atomic<double> last_line_s{0};
    std::atomic<bool> finished{false};
};

void pull_heartbeat(const Weak& weak, const Seams& seams, const std::shared_ptr<PullState>& st, const std::string& model) {
    auto ctx = weak.lock();
    if (!ctx || st->finished || !ctx->is_open()) return;
    RecoveryRow* row = ctx->rows().row(kModel);
    if (!row || row->done) return;
    if (ctx->now_s() - st->last_line_s > 60) row->progress = "⬇ Downloading " + model + " — please wait…";
    ctx->safe_after(30000, [weak, seams, st, model] { pull_heartbeat(weak, seams, st, model); });
}

// Pulls `model` for the row ollama_no_model, on the calling thread.
void do_ollama_pull(const Ctx& ctx, const Seams& seams, const std::optional<std::string>& ollama,
                    const std::string& model) {
    auto log = [&](const std::string& line) { ctx->log("[fix_ollama_no_model] " + line); };
    if (!ollama) {
        ctx->mark_done(kModel, false, "Ollama not found — install it first");
        return;
    }
    const ServerCheck server = seams->ensure_server(*ollama);
    if (server.state == ServerState::not_answering) {
        log(server.message);
        ctx->mark_done(kModel, false, server.message);
        return;
    }
    log("ollama pull " + model);
    auto st = std::make_shared<PullState>();
    st->last_line_s = ctx->now_s();
    const Weak weak = ctx;
    ctx->safe_after(30000, [weak, seams, st, model] { pull_heartbeat(weak, seams, st, model); });
    const ModelJobs::Lines on_line = [&](const std::string& line) {
        st->last_line_s = ctx->now_s();
        ctx->post([line](RecoveryRows& rows) {
            RecoveryRow* row = rows.row(kModel);
            if (!row) return;
            row->progress = "⬇ " + line;
            if (auto p = pull_percent(line)) {
                row->bar.determinate = true;
                row->bar.value = *p;
            }
        });
    };
    // A pull of this model that already runs (an earlier dialog's) is joined.
    const JobOutcome r = ModelJobs::shared().run("ollama:" + model, [&](const ModelJobs::Lines& report) {
        const PullResult p = seams->pull(*ollama, model, report);
        return JobOutcome{p.ok, p.error, p.exit_code};
    }, on_line);
    st->finished = true;
    if (r.ok) {
        log(model + " installerad");
        ctx->post([](RecoveryRows& rows) {
            if (RecoveryRow* row = rows.row(kModel)) row->bar = RowBar{false, true, 100};
        });
        ctx->mark_done(kModel, true, "✅ " + model + " installed");
        return;
    }
    log("misslyckades: " + r.error);
    // A pull that ran and failed says so; one that could not start or be read gives its reason.
    const bool ran = r.exit_code >= 0 || r.error.rfind("ended by signal", 0) == 0;
    ctx->mark_done(kModel, false, ran || r.error.empty() ? std::string("Download failed") : r.error);
}

void fix_ollama_no_model(const Ctx& ctx, const Seams& seams) {
    const UiText text = seams->text;
    ctx->post([text](RecoveryRows& rows) {
        RecoveryRow* row = rows.row(kModel);
        if (!row) return;
        row->desc = text("health_installing_model", "Installing AI model");
        row->bar = RowBar{true, false, 0};
        row->progress = "Downloading AI model...";
    });
    do_ollama_pull(ctx, seams, seams->find_ollama(), seams->small_model);
}

// ---- the missing runtime ----

void fix_ollama_model_after_install(const Ctx& ctx, const Seams& seams) {
    const std::string model = seams->small_model;
    const auto ollama = seams->find_ollama();
    if (ollama) {
        try {
            if (seams->ensure_server(*ollama).state != ServerState::not_answering) {
                const ListResult l = seams->list(*ollama);
                if (l.ran && is_family_installed(parse_model_list(l.out), model)) {
                    ctx->log("[recovery_dialog] En modell av familjen " + model_family(model) + " finns redan");
                    return;
                }
            }
        } catch (const std::exception& e) {
            ctx->log(std::string("[recovery_dialog] ollama list: ") + e.what());
        }
    }
    ctx->post([model](RecoveryRows& rows) {
        if (!rows.row(kModel)) rows.add_row(kModel, "AI model (" + model + ")", "⬇ Downloading...", RowIcon::waiting);
    });
    sleep_scaled(ctx, 300);
    do_ollama_pull(ctx, seams, ollama, model);
}

// By value: the caller may be the row's own Retry callback, which mark_done destroys.
void on_ollama_found(Ctx ctx, Seams seams) {
    RecoveryRow* row = ctx->rows().row(kRuntime);
    if (!row || row->done) return;
    ctx->rows().mark_done(kRuntime, true, "Ollama detected");
    std::thread([ctx, seams] { fix_ollama_model_after_install(ctx, seams); }).detach();
}

void ollama_poll(const Weak& weak, const Seams& seams) {
    auto ctx = weak.lock();
    if (!ctx || !ctx->is_open()) return;
    RecoveryRow* row = ctx->rows().row(kRuntime);
    if (!row || row->done) return;
    if (seams->find_ollama()) {
        on_ollama_found(ctx, seams);
        return;
    }
    ctx->safe_after(60000, [weak, seams] { ollama_poll(weak, seams); });
}

void fix_ollama_missing(const Ctx& ctx, const Seams& seams) {
    const Weak weak = ctx;
    ctx->post([weak, seams](RecoveryRows& rows) {
        RecoveryRow* row = rows.row(kRuntime);
        if (!row) return;
        row->progress = seams->text("health_ollama_manual", "Install Ollama, then it will be detected automatically");
        row->icon = RowIcon::download;
        row->on_download = [seams] {
            if (!seams->open_url(seams->download_page)) {
                // The row keeps its buttons: the user can open the page another way.
            }
        };
        row->on_retry = [weak, seams] {
            auto ctx = weak.lock();
            if (!ctx) return;
            if (seams->find_ollama())
                on_ollama_found(ctx, seams);
            else
                ctx->rows().update_progress(kRuntime, "Ollama not found yet — install and retry");
        };
        if (auto ctx = weak.lock()) ctx->safe_after(60000, [weak, seams] { ollama_poll(weak, seams); });
    });
}

// ---- the speech model ----

struct SpeechState {
    std::atomic<bool> finished{false};
    std::atomic<std::uint64_t> total{0};
    std::uint64_t last_size = 0;  // GUI thread
    bool warned = false;          // GUI thread: the stall check's warning shows
};

struct SpeechJob {
    std::string short_name;
    std::filesystem::path folder;
    std::shared_ptr<SpeechState> st;
};

void speech_poll(const Weak& weak, const SpeechJob& job) {
    auto ctx = weak.lock();
    if (!ctx || job.st->finished || !ctx->is_open()) return;
    RecoveryRow* row = ctx->rows().row(kSpeech);
    if (!row) return;
    const std::uint64_t bytes = folder_bytes(job.folder);
    const std::uint64_t total = job.st->total;
    if (total > 0) row->bar = RowBar{row->bar.shown, true, download_percent(bytes, total)};
    // The stall warning stays until something new arrives.
    if (job.st->warned && bytes > job.st->last_size) job.st->warned = false;
    if (!job.st->warned)
        if (auto text = speech_poll_text(job.short_name, bytes, total)) row->progress = *text;
    job.st->last_size = bytes;
    ctx->safe_after(1000, [weak, job] { speech_poll(weak, job); });
}

void speech_stall_check(const Weak& weak, const SpeechJob& job) {
    auto ctx = weak.lock();
    if (!ctx || job.st->finished || !ctx->is_open()) return;
    RecoveryRow* row = ctx->rows().row(kSpeech);
    if (!row || row->done) return;
    const std::uint64_t bytes = folder_bytes(job.folder);
    if (bytes == 0) {
        row->progress = "⬇ " + job.short_name + " — connecting to HuggingFace… (check internet / firewall)";
        job.st->warned = true;
    } else if (bytes <= job.st->last_size) {
        row->progress = "⬇ " + job.short_name + " — download stalled, retrying…";
        job.st->warned = true;
    }
}

void fix_whisper_missing(const Ctx& ctx, const Seams& seams) {
    auto log = [&](const std::string& line) { ctx->log("[fix_whisper] " + line); };
    const std::string repo = seams->speech_model;
    SpeechJob job;
    job.short_name = repo.substr(repo.rfind('/') + 1);
    job.st = std::make_shared<SpeechState>();
    try {
        job.folder = whisper::hf::repo_folder(seams->cache_root, repo);
    } catch (const std::exception& e) {
        log(e.what());
        ctx->mark_done(kSpeech, false, "❌ " + first_code_points(e.what(), 80));
        return;
    }
    const UiText text = seams->text;
    ctx->post([text, short_name = job.short_name](RecoveryRows& rows) {
        RecoveryRow* row = rows.row(kSpeech);
        if (!row) return;
        row->desc = text("health_installing_speech", "Installing speech model");
        row->progress = "⬇ Downloading " + short_name + "...";
        row->bar = RowBar{true, false, 0};
    });
    const Weak weak = ctx;
    ctx->safe_after(500, [weak, job] { speech_poll(weak, job); });
    ctx->safe_after(90000, [weak, job] { speech_stall_check(weak, job); });
    log("Laddar ner " + repo + " till " + seams->cache_root.string());
    try {
        const std::uint64_t total = seams->speech_total(repo);
        if (total > 0) {
            job.st->total = total;
            ctx->update_progress(kSpeech,
                                 "⬇ Downloading " + job.short_name + " (" + std::to_string(whole_mb(total)) + " MB)...");
        }
    } catch (const std::exception& e) {
        log(std::string("Modellinformation saknas: ") + e.what());
    }
    const JobOutcome got = ModelJobs::shared().run("hf:" + repo, [&](const ModelJobs::Lines&) {
        seams->speech_download(repo);
        return JobOutcome{true, "", 0};
    });
    if (!got.ok) {
        job.st->finished = true;
        log("fel: " + got.error);
        ctx->mark_done(kSpeech, false, "❌ " + first_code_points(got.error, 80));
        return;
    }
    job.st->finished = true;
    log(repo + " klar");
    ctx->post([](RecoveryRows& rows) {
        if (RecoveryRow* row = rows.row(kSpeech)) row->bar = RowBar{false, true, 100};
    });
    ctx->mark_done(kSpeech, true, job.short_name + " ready");
}

long download_timeout_s() {
    if (const char* v = std::getenv("HF_HUB_DOWNLOAD_TIMEOUT"); v && *v) {
        char* end = nullptr;
        const double s = std::strtod(v, &end);
        if (end && *end == '\0' && s >= 1) return static_cast<long>(s);
    }
    return 60;
}

}  // namespace

FixerSeams real_fixer_seams(UiText text, std::string small_model, std::string speech_model,
                            std::filesystem::path cache_root) {
    FixerSeams s;
    s.text = std::move(text);
    s.find_ollama = [] { return find_ollama(); };
    s.ensure_server = [](const std::string& ollama) { return ensure_ollama_server(ollama); };
    s.list = [](const std::string& ollama) { return ollama_list(ollama); };
    s.pull = [](const std::string& ollama, const std::string& model,
                const std::function<void(const std::string&)>& on_line) { return ollama_pull(ollama, model, on_line); };
    s.open_url = [](const std::string& url) { return platform::open_url(url); };
    s.download_page = kOllamaDownloadPage;
    s.site_name = "ollama.com";
    s.small_model = std::move(small_model);
    s.speech_model = std::move(speech_model);
    s.cache_root = cache_root;
    s.speech_total = [](const std::string& repo) {
        whisper::hf::DownloadOptions o;
        o.transport = &engine::hub_transport();
        o.connect_timeout_s = 15;
        o.stall_timeout_s = 15;
        return whisper::hf::runtime_download_size(repo, o);
    };
    s.speech_download = [cache_root](const std::string& repo) {
        whisper::hf::DownloadOptions o;
        o.transport = &engine::hub_transport();
        o.cache_dir = cache_root;
        o.stall_timeout_s = download_timeout_s();
        whisper::hf::ensure_runtime_files(repo, o);
    };
    return s;
}

void start_fixer(IssueKind kind, const std::shared_ptr<RecoveryContext>& ctx,
                 const std::shared_ptr<const FixerSeams>& seams) {
    std::thread([kind, ctx, seams] {
        try {
            switch (kind) {
                case IssueKind::ollama_missing: fix_ollama_missing(ctx, seams); break;
                case IssueKind::ollama_no_model: fix_ollama_no_model(ctx, seams); break;
                case IssueKind::whisper_missing: fix_whisper_missing(ctx, seams); break;
            }
        } catch (const std::exception& e) {
            ctx->log(std::string("[recovery_dialog] fixer ") + std::string(issue_kind_name(kind)) + ": " + e.what());
            ctx->mark_done(kind, false, first_code_points(e.what(), 80));
        }
    }).detach();
}

}  // namespace omb::setup
