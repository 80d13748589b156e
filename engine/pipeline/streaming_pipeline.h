// StreamingPipeline: a live recording cut into chunks, transcribed while it
// runs, and turned into a note at stop.
#pragma once

#include "engine/audio/audio_capture.h"
#include "engine/pipeline/pipeline_seams.h"

#include <nlohmann/json.hpp>

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace omb::engine {

// What the pages poll.
struct PipelineProgress {
    bool recording = false;
    int chunks_total = 0;  // chunks cut so far
    int chunks_done = 0;   // chunks transcribed without error
    int segments = 0;
    int queue_size = 0;  // waiting, not counting the chunk being transcribed
    bool llm_busy = false;
    int llm_summaries = 0;
    int llm_seg_count = 0;
    std::string llm_strategy;  // "hierarchical" or "fulltext-at-stop"
    int chunks_failed = 0;          // chunks whose transcription failed
    int chunk_write_failures = 0;   // chunk files that could not be written
    bool stopping = false;          // stop() is finishing the transcription
    int chunks_left_out = 0;        // chunks the last stop could not wait for
    std::string stop_warning;       // what the last note lacks, empty when nothing
};

using PipelineLogger = std::function<void(const std::string& line)>;
// Writes a chunk file and returns its path; throws when it cannot.
using ChunkFileWriter =
    std::function<std::string(const float* samples, std::size_t frames, int sample_rate, int channels)>;
// Called by stop() on its own thread each time a waited-for chunk finishes.
using StopProgressCallback = std::function<void(int chunks_finished, int chunks_total)>;

// Waits and polls of the pipeline's threads, in seconds.
struct PipelineTimings {
    double producer_poll = 0.5;    // the chunk producer looks at the buffer
    double consumer_idle = 0.3;    // the transcription thread waits for work
    double summary_wait = 5.0;     // the summary thread waits for its trigger
    // stop waits for the last cut and the transcription as long as they keep
    // making progress; it gives up only when none has been made for this long
    // (a hung disk or recogniser).
    double transcription_stall = 600.0;
    double summary_join = 30.0;    // stop waits for a running chunk summary
    double write_retry = 5.0;      // a failed chunk write is tried again after this
};

// The engine objects and services a pipeline works with.
struct PipelineParts {
    std::shared_ptr<ChunkRecognizer> transcriber;  // required
    std::shared_ptr<NoteStructurer> structurer;    // default: JournalStructurer of the settings
    std::shared_ptr<NoteSummarizer> summarizer;    // none: no local model
    std::function<std::unique_ptr<AudioSource>()> audio_source;  // default: PortAudio
    ChunkFileWriter write_chunk;                                 // default: omb_chunk_*.wav in the temp folder
    PipelineLogger log;                                          // default: standard output (the debug log)
    PipelineTimings timings;
};

class StreamingPipeline {
public:
    // `config` holds the engine settings (sample_rate, channels, audio_device,
    // language are read here). Throws std::invalid_argument when a chunk would
    // not be longer than the overlap.
    StreamingPipeline(nlohmann::ordered_json config, PipelineParts parts, int chunk_seconds = 60,
                      double overlap_seconds = 2, int first_chunk_seconds = 15);
    // With the engine's own recogniser and structurer; `config` null: DEFAULT_CONFIG.
    explicit StreamingPipeline(nlohmann::ordered_json config = nullptr, int chunk_seconds = 60,
                               double overlap_seconds = 2, int first_chunk_seconds = 15);
    ~StreamingPipeline();
    StreamingPipeline(const StreamingPipeline&) = delete;
    StreamingPipeline& operator=(const StreamingPipeline&) = delete;

    // Loads the speech model, opens the input and starts the threads. Throws on
    // failure, with nothing left running.
    void start();
    // Ends the recording, waits for every cut chunk to be transcribed and
    // returns the note (empty when nothing was produced). A second call returns
    // the same note; a call made while another stop runs waits for its result.
    Note stop(StopProgressCallback on_progress = nullptr);

    PipelineProgress get_progress() const;
    std::vector<Segment> get_live_transcript() const;
    std::string get_live_text() const;
    // Display text of `journal`, or of the last note when none or an empty one is given.
    std::string format(const std::optional<Note>& journal = std::nullopt) const;

    const nlohmann::ordered_json& config() const;
    const std::shared_ptr<ChunkRecognizer>& transcriber() const;
    const std::shared_ptr<NoteSummarizer>& summarizer() const;
    const std::shared_ptr<NoteStructurer>& structurer() const;

    // Drops the leading segments of a new chunk that repeat one of the last
    // three earlier segments (more than 0.7 of their words shared), at most three.
    static std::vector<Segment> deduplicate_overlap(const std::vector<Segment>& earlier,
                                                            std::vector<Segment> fresh);

    struct Impl;

private:
    std::shared_ptr<Impl> impl_;
};

}  // namespace omb::engine
