// The batch pipeline of the engine's command line: record a file (or take
// one), then transcribe it, name the speakers when asked, and write the note
// in one go.
#pragma once

#include "engine/audio/audio_recorder.h"
#include "engine/diarizer.h"
#include "engine/notes/journal_structurer.h"
#include "engine/notes/note.h"
#include "engine/pipeline/pipeline_seams.h"
#include "engine/pipeline/segment.h"

#include <nlohmann/json.hpp>

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace omb::engine {

// Decodes a whole audio file in file mode; throws on failure.
using FileTranscriber = std::function<Segments(const std::string& audio_path)>;

// What a pipeline is built from; empty members take the engine's own.
struct BatchParts {
    FileTranscriber transcribe;                  // default: the recogniser of the settings
    std::shared_ptr<NoteSummarizer> summarizer;  // default: the local LLM client when llm_enabled
    bool no_summarizer = false;                  // true: never a local LLM client
    SpeakerTurnLoader diarisation;               // default: none (the library is not part of the system)
    AudioSourceFactory audio_source;             // default: PortAudio
};

class TranscriptionPipeline {
public:
    // `config`: the engine settings (copied).
    explicit TranscriptionPipeline(const nlohmann::ordered_json& config, BatchParts parts = {});

    const nlohmann::ordered_json config;
    AudioRecorder recorder;
    JournalStructurer structurer;
    std::shared_ptr<NoteSummarizer> summarizer;  // none without llm_enabled
    std::unique_ptr<Diarizer> diarizer;          // none unless `diarization`

    std::optional<std::string> start_recording(const std::string& output_path = {});
    std::optional<std::string> stop_recording();

    // The note of `audio_path` (empty: the last recording), none when there
    // is no such file. Throws when the speech model cannot be loaded or the
    // file cannot be decoded.
    MaybeNote process(const std::string& audio_path = {});
    MaybeNote stop_and_process();

    // Display text of `journal`, else of the last note; empty without one.
    std::string format(const std::optional<Note>& journal = std::nullopt) const;
    // The last segments, "[speaker] text" or the text, one per line.
    std::string get_raw_transcript() const;
    // The last note's headings with text, in the order of journal_headings.
    std::vector<std::pair<std::string, std::string>> get_journal_for_tc() const;

    const Segments& segments() const { return segments_; }
    const std::optional<Note>& journal() const { return journal_; }
    const std::string& audio_path() const { return audio_path_; }

private:
    FileTranscriber transcribe_;
    std::string audio_path_;
    Segments segments_;
    std::optional<Note> journal_;
};

}  // namespace omb::engine
