// The small interfaces the streaming pipeline is built on: a recogniser that
// turns one chunk file into segments, the local LLM client and the rule-based
// structurer. The real engine classes are adapted to these; tests use fakes.
#pragma once

#include "engine/notes/note.h"
#include "engine/pipeline/segment.h"

#include <functional>
#include <optional>
#include <string>
#include <vector>

namespace omb::engine {

// Decodes chunk files of a live recording.
class ChunkRecognizer {
public:
    virtual ~ChunkRecognizer() = default;
    // Loads the speech model unless one is loaded already; blocks; throws on failure.
    virtual void load_model() = 0;
    // The clinical initial prompt of a language code.
    virtual std::string medical_prompt(const std::string& language) = 0;
    // Decodes one WAV file in live mode with `prompt`; throws on failure.
    virtual std::vector<Segment> transcribe_live(const std::string& wav_path,
                                                         const std::string& prompt) = 0;
};

// The local LLM client. None of these raise on the client's own failures;
// they return nothing (false for the predicates).
class NoteSummarizer {
public:
    virtual ~NoteSummarizer() = default;
    virtual bool is_available() = 0;
    virtual bool is_small_model() = 0;
    virtual std::string model_name() = 0;
    virtual std::optional<std::string> summarize_chunk(const std::vector<Segment>& segments) = 0;
    virtual std::optional<Note> merge_summaries(const std::vector<std::string>& summaries) = 0;
    // May fill `speaker` of segments that have none.
    virtual std::optional<Note> summarize(std::vector<Segment>& segments) = 0;
};

// The rule-based structurer and the note's display text.
class NoteStructurer {
public:
    virtual ~NoteStructurer() = default;
    virtual Note structure_rule_based(const std::vector<Segment>& segments) = 0;
    virtual std::string format_for_display(const Note& note) = 0;
};

}  // namespace omb::engine
