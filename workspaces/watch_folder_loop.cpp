#include "workspaces/watch_folder_loop.h"

#include <sys/stat.h>

#include <algorithm>
#include <iostream>
#include <map>
#include <optional>
#include <cstdio>
#include <stdexcept>
#include <thread>

#include "platform/atomic_file.h"
#include "workspaces/watch_folder_format.h"

namespace omb::workspaces {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

namespace {

// The console's name of each page's loop.
const char* loop_tag(PageKind page) {
    switch (page) {
    case PageKind::consultation: return "Bevakning";
    case PageKind::interview: return "Journ watch";
    case PageKind::dictation: return "Dict watch";
    case PageKind::meetings: return "Meet watch";
    }
    return "Watch";
}

const char* pass_tag(PageKind page) {
    switch (page) {
    case PageKind::consultation: return "Watch-loop";
    case PageKind::interview: return "Journ watch-loop";
    case PageKind::dictation: return "Dict watch-loop";
    case PageKind::meetings: return "Meet watch-loop";
    }
    return "Watch-loop";
}

// The file's key when `path` itself (not a link) is a regular file.
std::optional<FileKey> regular_file_key(const fs::path& path) {
    struct stat st{};
    if (::lstat(path.c_str(), &st) != 0 || !S_ISREG(st.st_mode)) return std::nullopt;
    return FileKey{static_cast<std::uintmax_t>(st.st_size),
                   static_cast<long long>(st.st_mtim.tv_sec) * 1000000000LL + st.st_mtim.tv_nsec};
}

std::vector<std::string> sorted_names(const fs::path& folder) {
    std::vector<std::string> names;
    for (const auto& e : fs::directory_iterator(folder)) names.push_back(e.path().filename().string());
    std::sort(names.begin(), names.end());
    return names;
}

bool ends_with(const std::string& s, std::string_view suffix) {
    return s.size() > suffix.size() && s.compare(s.size() - suffix.size(), suffix.size(), suffix) == 0;
}

}  // namespace

struct WatchLoop::State {
    struct Attempt {
        FileKey key;
        int tries = 0;
        bool done = false;  // finished, or without speech: not taken again while unchanged
        Clock::time_point next_try{};
    };
    std::map<std::string, Attempt> attempts;           // by audio path
    std::map<std::string, fs::path> written;           // audio path and key -> the result written for it
};

WatchLoop::WatchLoop(Options options) : options_(std::move(options)), state_(std::make_shared<State>()) {
    if (!options_.listener) options_.listener = std::make_shared<WatchListener>();
}

std::shared_ptr<WatchLoop> WatchLoop::start(Options options) {
    auto loop = std::make_shared<WatchLoop>(std::move(options));
    std::thread([loop] { loop->run(); }).detach();
    return loop;
}

void WatchLoop::stop() {
    stop_ = true;
    std::lock_guard<std::mutex> lock(mutex_);
    cv_.notify_all();
}

bool WatchLoop::wait_ended(std::chrono::milliseconds timeout) {
    std::unique_lock<std::mutex> lock(mutex_);
    return cv_.wait_for(lock, timeout, [&] { return ended_; });
}

bool WatchLoop::ended() const {
    std::lock_guard<std::mutex> lock(mutex_);
    return ended_;
}

bool WatchLoop::wait(std::chrono::milliseconds d) {
    std::unique_lock<std::mutex> lock(mutex_);
    return !cv_.wait_for(lock, d, [&] { return stop_.load(); });
}

void WatchLoop::run() {
    // A loop that was told to stop may still be finishing a file.
    if (options_.previous) {
        while (!stop_ && !options_.previous->wait_ended(std::chrono::milliseconds(100))) {
        }
        options_.previous.reset();
    }
    bool known = false, present = false, stored_read = false;
    while (!stop_) {
        try {
            std::error_code ec;
            const bool is_dir = fs::is_directory(options_.folder, ec);
            if (!known || is_dir != present) {
                known = true;
                present = is_dir;
                options_.listener->folder_present(is_dir);
            }
            if (is_dir) {
                if (!stored_read) {
                    stored_read = true;
                    read_stored();
                }
                pass();
            }
        } catch (const std::exception& e) {
            std::cout << "  \u274C " << pass_tag(options_.page) << " fel: " << e.what() << std::endl;
        }
        if (!wait(options_.timings.poll)) break;
    }
    options_.listener->ended();
    std::lock_guard<std::mutex> lock(mutex_);
    ended_ = true;
    cv_.notify_all();
}

void WatchLoop::read_stored() {
    const std::string_view suffix = result_suffix(options_.page);
    std::vector<WatchEntry> entries;
    for (const std::string& name : sorted_names(options_.folder)) {
        if (!ends_with(name, suffix)) continue;
        const fs::path path = options_.folder / name;
        // Only plain files of a sane size: a FIFO or a link could block or lead elsewhere.
        const auto key = regular_file_key(path);
        if (!key || key->size > options_.timings.max_stored_bytes) continue;
        std::string text;
        try {
            text = from_file_bytes(platform::read_file(path));
        } catch (const std::exception& e) {
            if (options_.page == PageKind::consultation)
                std::cout << "  \u26A0\uFE0F  Kunde inte l\u00e4sa " << name << ": " << e.what() << std::endl;
            continue;
        }
        WatchEntry entry;
        entry.path = path.string();
        entry.name = name;
        if (options_.page == PageKind::interview || options_.page == PageKind::meetings) {
            StoredArticle a = read_article_result(options_.page, text);
            entry.raw_text = std::move(a.transcript);
            entry.article = std::move(a.article);
        } else {
            entry.raw_text = std::move(text);
        }
        entries.push_back(std::move(entry));
    }
    options_.listener->stored_results(std::move(entries));
}

void WatchLoop::pass() {
    for (const std::string& name : sorted_names(options_.folder)) {
        if (stop_) return;
        if (!is_watched_audio(name)) continue;
        const fs::path path = options_.folder / name;
        const auto first = regular_file_key(path);
        if (!first || first->size == 0) continue;
        State::Attempt& a = state_->attempts[path.string()];
        if (!(a.key == *first)) a = State::Attempt{*first};
        if (a.done || a.tries >= options_.timings.max_tries || Clock::now() < a.next_try) continue;
        if (!wait(options_.timings.stable)) return;
        const auto second = regular_file_key(path);
        // Still being written (or gone): looked at again in the next pass.
        if (!second || !(*second == *first)) continue;
        process(path, *second);
    }
}

void WatchLoop::process(const fs::path& path, const FileKey& key) {
    const std::string name = path.filename().string();
    State::Attempt& a = state_->attempts[path.string()];
    auto failed_try = [&] {
        ++a.tries;
        a.next_try = Clock::now() + options_.timings.retry * (1 << std::min(a.tries - 1, 10));
    };
    WatchListener& l = *options_.listener;
    l.file_started(name);
    WatchEntry entry;
    entry.audio_name = name;
    try {
        int kept = 0;
        const engine::Segments segments =
            options_.transcribe(path.string(), [&](const std::string& text) { l.transcribing(name, text, ++kept); });
        if (segments.empty()) {
            std::cout << "  \u26A0 Ingen text i " << name << std::endl;
            a.done = true;
            l.no_speech(name);
            return;
        }
        const std::string transcript = transcript_of(segments);
        std::vector<ModelOutcome> outcomes;
        if (options_.page != PageKind::dictation && options_.models) {
            l.models_starting(name, transcript);
            std::size_t cur = 0, total = 0;
            std::string buffer;
            Clock::time_point started = Clock::now();
            ModelStepProgress progress;
            progress.starting = [&](std::size_t i, std::size_t n, const std::string& model) {
                cur = i;
                total = n;
                buffer.clear();
                started = Clock::now();
                l.model_starting(i, n, model);
            };
            progress.piece = [&](const std::string& piece) {
                buffer += piece;
                l.model_text(cur, total, buffer, std::chrono::duration<double>(Clock::now() - started).count());
            };
            outcomes = options_.models(options_.page, segments, progress);
        }
        for (const ModelOutcome& o : outcomes) {
            const std::string why = outcome_failure(options_.page, o);
            if (why.empty()) {
                char secs[32];
                std::snprintf(secs, sizeof secs, "%.1fs", o.seconds);
                std::cout << "  \u2705 " << o.model << ": " << secs << std::endl;
            } else {
                std::cout << "  \u274C " << o.model << ": model step failed" << std::endl;
                if (entry.error.empty()) entry.error = why;
            }
            if (why.empty() && entry.journal.empty() && o.note && options_.page == PageKind::consultation)
                entry.journal = *o.note;
            if (why.empty() && entry.article.empty() && o.note && o.note->contains("_article"))
                entry.article = (*o.note)["_article"].get<std::string>();
        }
        const std::string bytes = to_file_bytes(result_text(options_.page, transcript, outcomes));
        const fs::path result = write_result(path, key, bytes);
        entry.path = result.string();
        entry.name = result.filename().string();
        entry.raw_text = transcript;
    } catch (const std::exception& e) {
        failed_try();
        std::cout << "  \u274C " << loop_tag(options_.page) << " fel (" << name << "): " << e.what() << std::endl;
        l.file_failed(name, e.what(), a.tries, a.tries >= options_.timings.max_tries);
        return;
    }
    if (!entry.error.empty()) {
        // The audio stays so the file can be done again; the result says why.
        failed_try();
        entry.audio_kept = true;
    } else {
        a.done = true;
        // Only the very file that was transcribed: one still being written stays.
        const auto now = regular_file_key(path);
        std::error_code ec;
        if (now && *now == key && fs::remove(path, ec)) {
            std::cout << "  \U0001F5D1 " << name << " raderad efter transkription" << std::endl;
        } else {
            entry.audio_kept = true;
            if (options_.page == PageKind::consultation)
                std::cout << "  \u26A0 Kunde ej radera " << name << ": "
                          << (ec ? ec.message() : std::string("the file changed since it was read")) << std::endl;
        }
    }
    l.file_done(entry);
}

fs::path WatchLoop::write_result(const fs::path& audio, const FileKey& key, const std::string& bytes) {
    const std::string id = audio.string() + "\n" + std::to_string(key.size) + "\n" + std::to_string(key.mtime_ns);
    const auto it = state_->written.find(id);
    // A later try of the same audio replaces what it wrote before.
    if (it != state_->written.end()) {
        platform::place_file_atomic(it->second, bytes, true);
        return it->second;
    }
    const std::string base = base_name(audio.filename().string());
    const std::string_view suffix = result_suffix(options_.page);
    for (int n = 1; n < 1000; ++n) {
        const fs::path candidate =
            audio.parent_path() / (base + (n > 1 ? " (" + std::to_string(n) + ")" : std::string()) + std::string(suffix));
        std::error_code ec;
        if (fs::exists(fs::symlink_status(candidate, ec))) continue;
        // Another file may appear at that name meanwhile: it is never replaced.
        if (platform::place_file_atomic(candidate, bytes, false)) {
            state_->written[id] = candidate;
            return candidate;
        }
    }
    throw std::runtime_error("no free name for the result of " + audio.filename().string());
}

}  // namespace omb::workspaces
