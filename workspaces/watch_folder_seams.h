// What a watch loop takes from outside: the transcriber, the page's model
// step, its waits, and the listener it reports to. Tests hand in stand-ins.
#pragma once

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "engine/notes/note.h"
#include "engine/pipeline/segment.h"
#include "workspaces/page_spec.h"
#include "workspaces/watch_folder_format.h"

namespace omb::workspaces {

// Transcribes one audio file whole; `progress` gets the text kept so far
// after each kept segment. Throws when the file cannot be transcribed.
using TranscribeFile = std::function<engine::Segments(
    const std::string& path, const std::function<void(const std::string& text_so_far)>& progress)>;

// What the model step tells while it runs.
struct ModelStepProgress {
    std::function<void(std::size_t i, std::size_t n, const std::string& model)> starting;
    std::function<void(const std::string& piece)> piece;  // one streamed piece of model i
};
// Runs the page's models over a file's segments, one after another; one
// outcome per model run (none: no model step). Must not throw.
using ModelStep = std::function<std::vector<ModelOutcome>(PageKind page, const engine::Segments& segments,
                                                          const ModelStepProgress& progress)>;

struct WatchTimings {
    std::chrono::milliseconds poll{5000};       // between passes, and while the folder is missing
    std::chrono::milliseconds stable{2000};     // between the two size readings
    std::chrono::milliseconds retry{10000};     // before the 2nd try; doubled before the 3rd
    int max_tries = 3;                          // per (path, size, modification time)
    std::uintmax_t max_stored_bytes = 10u << 20;  // larger stored results are not read back
};

// One row of a page's results list.
struct WatchEntry {
    std::string path, name;                            // the result file
    engine::Note journal = engine::Note::object();     // Consultation: the first model note, or empty
    std::string article;                               // Interview, Meetings
    std::string raw_text;                              // transcript; read back: see the page
    std::string audio_name;                            // "" for an entry read back from disk
    bool audio_kept = false;                           // a step failed: the audio stays
    std::string error;                                 // the first failure, "" when none
};

// The loop's reports, on the loop thread. Each must return quickly.
struct WatchListener {
    virtual ~WatchListener() = default;
    virtual void stored_results(std::vector<WatchEntry> entries) {}
    // The folder exists (watching) or not (waited for).
    virtual void folder_present(bool present) {}
    virtual void file_started(const std::string& name) {}
    virtual void transcribing(const std::string& name, const std::string& text_so_far, int kept) {}
    virtual void no_speech(const std::string& name) {}
    virtual void models_starting(const std::string& name, const std::string& transcript) {}
    virtual void model_starting(std::size_t i, std::size_t n, const std::string& model) {}
    // The streamed text so far of model i, `seconds` after it started.
    virtual void model_text(std::size_t i, std::size_t n, const std::string& text, double seconds) {}
    virtual void file_done(const WatchEntry& entry) {}
    // Transcription or the result write failed; `last` when no try is left.
    virtual void file_failed(const std::string& name, const std::string& error, int tries, bool last) {}
    virtual void ended() {}
};

}  // namespace omb::workspaces
