// Test doubles for the streaming pipeline: a scripted audio source, a
// recogniser that reads back which seconds of the recording a chunk holds, a
// structurer, an LLM client, and a log that can be waited on.
#pragma once

#include "engine/audio/audio_capture.h"
#include "engine/pipeline/pipeline_seams.h"
#include "engine/pipeline/streaming_pipeline.h"

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

namespace omb::engine::test {

using omb::engine::Note;
using omb::engine::Segment;

// The test signal: each 100-ms block of speech has its own level, so that a
// chunk file tells which blocks of the recording it holds. Pauses are silent.
constexpr int kRate = 16000;
constexpr int kBlock = kRate / 10;
inline float block_level(long block) { return 0.02f + static_cast<float>(block % 4000) * 0.0002f; }
inline long level_block(float level) { return std::lround((level - 0.02f) / 0.0002f); }

// `seconds` of speech with silent stretches [start, start + length).
std::vector<float> speech_signal(double seconds, const std::vector<std::pair<double, double>>& pauses = {});

// A 16-bit mono WAV file read back as floats (sample / 32767).
struct WavData {
    int sample_rate = 0;
    int channels = 0;
    int bits = 0;
    std::vector<float> samples;
};
WavData read_wav(const std::string& path);

// Thread-safe log that tests can search and wait on.
class LogSink {
public:
    void add(const std::string& line);
    std::vector<std::string> lines() const;
    int count_containing(const std::string& part) const;
    bool wait_for(const std::string& part, double seconds) const;

private:
    mutable std::mutex mu_;
    mutable std::condition_variable cv_;
    std::vector<std::string> lines_;
};

// A gate a fake blocks on until the test opens it.
class Gate {
public:
    void open();
    void wait();
    bool is_open() const;

private:
    mutable std::mutex mu_;
    std::condition_variable cv_;
    bool open_ = false;
};

// Delivers a fixed signal in blocks, `speed` times faster than real time
// (0: all at once), then nothing more.
class ScriptedSource final : public engine::AudioSource {
public:
    struct Record {
        std::atomic<int> opened{0};
        std::atomic<int> started{0};
        std::atomic<int> closed{0};
        std::atomic<bool> finished{false};  // the whole script was delivered
    };
    ScriptedSource(std::vector<float> script, double speed, std::shared_ptr<Record> rec,
                   bool fail_open = false, bool fail_start = false, unsigned status_on_first = 0);
    ~ScriptedSource() override;
    void open(std::optional<int> device, int sample_rate, int channels, std::size_t block_frames,
              engine::CaptureCallback on_block) override;
    void start() override;
    void stop() override;
    void close() override;
    std::optional<std::string> device_name(int index) override;
    std::string describe() const override { return "skript"; }

private:
    std::vector<float> script_;
    double speed_;
    std::shared_ptr<Record> rec_;
    bool fail_open_, fail_start_;
    unsigned status_on_first_;
    std::size_t block_ = kBlock;
    engine::CaptureCallback cb_;
    std::thread thread_;
    std::atomic<bool> halt_{false};
};

// Emits one segment "sekund N" for every whole second of the recording that a
// chunk holds in full, timed within the chunk. Can be slowed, made to fail or
// held at a gate.
class SecondsRecognizer final : public engine::ChunkRecognizer {
public:
    void load_model() override;
    std::string medical_prompt(const std::string& language) override;
    std::vector<Segment> transcribe_live(const std::string& wav_path, const std::string& prompt) override;

    std::atomic<bool> fail_load{false};
    std::function<void(int call)> before_call;  // may throw or block
    std::atomic<int> calls{0};
    std::atomic<int> loads{0};
    mutable std::mutex mu;
    std::vector<long> first_block_of_call;  // first block of speech seen, per call
    std::vector<std::string> prompts;
    std::vector<std::string> paths;
};

class FakeStructurer final : public engine::NoteStructurer {
public:
    Note structure_rule_based(const std::vector<Segment>& segments) override;
    std::string format_for_display(const Note& note) override;
    std::atomic<int> calls{0};
};

class FakeSummarizer final : public engine::NoteSummarizer {
public:
    bool is_available() override { return available.load(); }
    bool is_small_model() override { return small; }
    std::string model_name() override { return small ? "gemma4:e2b" : "mistral"; }
    std::optional<std::string> summarize_chunk(const std::vector<Segment>& segments) override;
    std::optional<Note> merge_summaries(const std::vector<std::string>& summaries) override;
    std::optional<Note> summarize(std::vector<Segment>& segments) override;

    std::atomic<bool> available{true};
    bool small = false;
    bool answer = true;  // false: every call gives nothing
    mutable std::mutex mu;
    std::vector<std::vector<std::string>> chunk_calls;  // texts of each stretch
    std::vector<std::vector<std::string>> merge_calls;
    int summarize_calls = 0;
};

// What the parts handed to a pipeline read. A dropped pipeline's threads run
// out on their own, after the test's Rig may be gone, so the parts share this
// rather than point into the Rig; the chunk folder goes with the last holder.
struct RigShared {
    RigShared();
    ~RigShared();
    std::string folder;
    std::vector<float> script;
    double speed = 0;
    bool fail_open = false, fail_start = false;
    unsigned status_on_first = 0;
    std::atomic<int> sources_made{0};
    std::function<bool(int call)> fail_write;
    std::function<void(int call)> before_write;
    std::atomic<int> writes{0};
};

// Everything a pipeline test sets up, with chunk files in a private folder.
struct Rig {
    Rig() { timings.write_retry = 0.05; }
    Rig(const Rig&) = delete;  // the references below name this Rig's shared part
    Rig& operator=(const Rig&) = delete;
    engine::PipelineParts parts();
    std::vector<std::string> chunk_files() const;  // omb_chunk_* left in the folder

    std::shared_ptr<RigShared> shared = std::make_shared<RigShared>();
    std::string& folder = shared->folder;
    std::vector<float>& script = shared->script;
    double& speed = shared->speed;
    bool& fail_open = shared->fail_open;
    bool& fail_start = shared->fail_start;
    unsigned& status_on_first = shared->status_on_first;
    std::shared_ptr<ScriptedSource::Record> source = std::make_shared<ScriptedSource::Record>();
    std::atomic<int>& sources_made = shared->sources_made;
    std::shared_ptr<SecondsRecognizer> recognizer = std::make_shared<SecondsRecognizer>();
    std::shared_ptr<FakeStructurer> structurer = std::make_shared<FakeStructurer>();
    std::shared_ptr<FakeSummarizer> summarizer;  // none unless a test sets one
    std::function<bool(int call)>& fail_write = shared->fail_write;  // true: this write fails
    std::function<void(int call)>& before_write = shared->before_write;  // may block
    std::atomic<int>& writes = shared->writes;
    std::shared_ptr<LogSink> log = std::make_shared<LogSink>();
    engine::PipelineTimings timings;
};

std::vector<std::string> texts(const std::vector<Segment>& segs);
// "sekund 0" ... "sekund n-1"
std::vector<std::string> seconds_texts(int n);

}  // namespace omb::engine::test
