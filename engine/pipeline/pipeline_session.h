// Internal state of one recording of a StreamingPipeline, shared by its threads.
// Each start makes a new session, so a thread left running by an earlier
// recording never touches the next one.
#pragma once

#include "engine/pipeline/chunk_cutting.h"
#include "engine/pipeline/streaming_pipeline.h"

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <deque>
#include <mutex>
#include <string>
#include <vector>

namespace omb::engine::detail {

// A flag threads can wait on.
class Event {
public:
    void set() {
        { std::lock_guard<std::mutex> l(m_); flag_ = true; }
        cv_.notify_all();
    }
    void clear() { std::lock_guard<std::mutex> l(m_); flag_ = false; }
    bool is_set() const { std::lock_guard<std::mutex> l(m_); return flag_; }
    // True when set within `seconds`.
    bool wait_for(double seconds) {
        std::unique_lock<std::mutex> l(m_);
        return cv_.wait_for(l, std::chrono::duration<double>(seconds), [&] { return flag_; });
    }

private:
    mutable std::mutex m_;
    std::condition_variable cv_;
    bool flag_ = false;
};

struct QueuedChunk {
    std::string path;
    double duration = 0.0;
};

struct Session {
    Session(const PipelineParts& p, int rate, int ch, int chunk_s, double overlap_s, int first_s,
            std::string lang)
        : parts(p), sample_rate(rate), channels(ch), overlap_seconds(overlap_s),
          cutter(rate, ch, chunk_s, overlap_s, first_s), language(std::move(lang)) {}

    void log(const std::string& line) const { parts.log(line); }

    // Fixed for the recording.
    PipelineParts parts;
    int sample_rate;
    int channels;
    double overlap_seconds;
    ChunkCutter cutter;  // producer only
    std::string language;

    std::atomic<bool> recording{false};
    std::atomic<bool> abandoned{false};  // the pipeline was destroyed mid-recording

    // Capture buffer.
    std::mutex buffer_mu;
    std::deque<std::vector<float>> buffer;
    std::size_t buffer_samples = 0;
    // The producer's own copy: audio taken out of the buffer and not yet cut
    // away. The capture callback only ever waits for a move of block handles.
    std::vector<float> gathered;
    // Counts the producer's finished steps; stop waits while it moves.
    std::atomic<unsigned> producer_steps{0};
    std::atomic<unsigned> capture_status{0};

    // Chunk queue.
    std::mutex queue_mu;
    std::condition_variable queue_cv;
    std::deque<QueuedChunk> queue;

    // Segments and the number of them covered by chunk summaries.
    mutable std::mutex segments_mu;
    std::vector<Segment> all_segments;
    std::size_t incremental_seg_count = 0;

    std::atomic<int> chunks_total{0};
    std::atomic<int> chunks_done{0};
    std::atomic<int> chunks_failed{0};
    std::atomic<int> write_failures{0};
    std::atomic<double> failed_seconds{0.0};   // audio of chunks whose transcription failed
    std::atomic<double> unwritten_seconds{0.0};  // audio whose chunk file could not be written at the end
    std::atomic<double> elapsed_audio{0.0};
    std::atomic<double> in_flight_seconds{0.0};
    std::string last_chunk_text;  // transcription thread only

    Event stop_event;
    Event producer_done;
    Event producer_finished;
    Event consumer_finished;

    // Background summaries.
    Event llm_trigger;
    Event llm_finished;
    std::atomic<bool> llm_thread{false};
    std::atomic<bool> llm_busy{false};
    std::mutex summaries_mu;
    std::vector<std::string> chunk_summaries;
    std::atomic<int> last_summarized_chunk{0};

    std::size_t summary_count() {
        std::lock_guard<std::mutex> l(summaries_mu);
        return chunk_summaries.size();
    }
    bool queue_empty() {
        std::lock_guard<std::mutex> l(queue_mu);
        return queue.empty();
    }
};

// Thread bodies (pipeline_threads.cpp).
void on_captured_block(Session& s, const float* samples, std::size_t frames, unsigned status);
void run_chunk_producer(std::shared_ptr<Session> s);
void run_transcription_consumer(std::shared_ptr<Session> s);
void run_summary_loop(std::shared_ptr<Session> s);
void summarize_new_stretch(Session& s, const std::vector<Segment>& segments, std::size_t seg_count);

// "12.3"
std::string one_decimal(double v);

}  // namespace omb::engine::detail
