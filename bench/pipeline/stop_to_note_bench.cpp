// How long a live recording takes from stop to note with the real recogniser.
//
// The recording is replayed as it would unfold in real time: while the
// recogniser is decoding (or chunks wait for it) audio arrives at real speed;
// while it is idle, nothing would happen but waiting, so the replay skips
// ahead at 10x. At stop the pipeline is therefore in the state a real
// recording of that length would leave, and the figure is what a user waits.
//
//   bench/pipeline/run.sh [BUILD_DIR] [MINUTES]   (makes the model and recording)
//   stop_to_note_bench AUDIO_FILE MODEL_ID [LANGUAGE]
//   stop_to_note_bench --write-tokenizer PATH   (the test tokenizer, for run.sh)
//
// The model is looked up in the Hugging Face cache (HF_HUB_CACHE / HF_HOME).
#include "engine/omb_transcribe_config.h"
#include "engine/pipeline/streaming_pipeline.h"
#include "engine/transcriber.h"
#include "engine/whisper/audio_decode.h"
#include "tests/fakes/whisper/tokenizer_fixture.h"

#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

namespace {

using Clock = std::chrono::steady_clock;
using omb::engine::StreamingPipeline;

double since(Clock::time_point t0) { return std::chrono::duration<double>(Clock::now() - t0).count(); }

// The real recogniser, timed per chunk.
class TimedRecognizer final : public omb::engine::ChunkRecognizer {
public:
    explicit TimedRecognizer(std::shared_ptr<omb::engine::ChunkRecognizer> inner) : inner_(std::move(inner)) {}
    void load_model() override { inner_->load_model(); }
    std::string medical_prompt(const std::string& l) override { return inner_->medical_prompt(l); }
    std::vector<omb::engine::Segment> transcribe_live(const std::string& path, const std::string& prompt) override {
        busy = true;
        const auto t0 = Clock::now();
        auto segs = inner_->transcribe_live(path, prompt);
        const double s = since(t0);
        {
            std::lock_guard<std::mutex> l(mu);
            decode_seconds.push_back(s);
        }
        busy = false;
        return segs;
    }
    std::atomic<bool> busy{false};
    std::mutex mu;
    std::vector<double> decode_seconds;

private:
    std::shared_ptr<omb::engine::ChunkRecognizer> inner_;
};

class ReplaySource final : public omb::engine::AudioSource {
public:
    ReplaySource(const std::vector<float>& audio, TimedRecognizer& rec, const StreamingPipeline*& pipeline)
        : audio_(audio), rec_(rec), pipeline_(pipeline) {}
    ~ReplaySource() override { close(); }
    void open(std::optional<int>, int, int, std::size_t block, omb::engine::CaptureCallback cb) override {
        block_ = block;
        cb_ = std::move(cb);
    }
    void start() override {
        thread_ = std::thread([this] {
            std::size_t pos = 0;
            while (pos < audio_.size() && !halt_) {
                const std::size_t n = std::min(block_, audio_.size() - pos);
                cb_(audio_.data() + pos, n, 0);
                pos += n;
                const bool idle = !rec_.busy && pipeline_ && pipeline_->get_progress().queue_size == 0;
                std::this_thread::sleep_for(std::chrono::duration<double>(static_cast<double>(n) / 16000.0 /
                                                                          (idle ? 10.0 : 1.0)));
            }
            done = true;
        });
    }
    void stop() override {
        halt_ = true;
        if (thread_.joinable()) thread_.join();
    }
    void close() override { stop(); }
    std::optional<std::string> device_name(int) override { return std::nullopt; }
    std::string describe() const override { return "replay"; }
    std::atomic<bool> done{false};

private:
    const std::vector<float>& audio_;
    TimedRecognizer& rec_;
    const StreamingPipeline*& pipeline_;
    std::size_t block_ = 1600;
    omb::engine::CaptureCallback cb_;
    std::thread thread_;
    std::atomic<bool> halt_{false};
};

}  // namespace

int main(int argc, char** argv) {
    if (argc == 3 && std::strcmp(argv[1], "--write-tokenizer") == 0) {
        std::ofstream(argv[2]) << whisper::testing::make_tokenizer_json();
        return 0;
    }
    if (argc < 3) {
        std::fprintf(stderr, "usage: %s AUDIO_FILE MODEL_ID [LANGUAGE]\n", argv[0]);
        return 2;
    }
    const std::vector<float> audio = whisper::decode_audio_file(argv[1], 16000);
    nlohmann::ordered_json config = omb::engine::DEFAULT_CONFIG();
    config["model"] = argv[2];
    config["language"] = argc > 3 ? argv[3] : "sv";
    config["llm_model"] = "";

    auto transcriber = std::make_shared<omb::engine::Transcriber>(config);
    const auto t_load = Clock::now();
    transcriber->_load_model();
    const double load_s = since(t_load);

    auto rec = std::make_shared<TimedRecognizer>(
        std::make_shared<omb::engine::TranscriberChunkRecognizer>(transcriber));
    const StreamingPipeline* pipeline_ptr = nullptr;
    ReplaySource* source = nullptr;
    omb::engine::PipelineParts parts;
    parts.transcriber = rec;
    parts.audio_source = [&]() -> std::unique_ptr<omb::engine::AudioSource> {
        auto s = std::make_unique<ReplaySource>(audio, *rec, pipeline_ptr);
        source = s.get();
        return s;
    };
    parts.log = [](const std::string&) {};
    StreamingPipeline pipeline(config, parts);
    pipeline_ptr = &pipeline;

    const auto t_run = Clock::now();
    pipeline.start();
    while (!source->done) std::this_thread::sleep_for(std::chrono::milliseconds(20));
    const auto before = pipeline.get_progress();
    const auto t_stop = Clock::now();
    const omb::engine::Note note = pipeline.stop();
    const double stop_s = since(t_stop);
    const auto after = pipeline.get_progress();

    double decode_total = 0, decode_max = 0;
    {
        std::lock_guard<std::mutex> l(rec->mu);
        for (double d : rec->decode_seconds) {
            decode_total += d;
            decode_max = std::max(decode_max, d);
        }
    }
    const double audio_s = static_cast<double>(audio.size()) / 16000.0;
    std::printf("recording                 %.1f s of audio\n", audio_s);
    std::printf("model load                %.2f s (%s)\n", load_s, argv[2]);
    std::printf("chunks                    %d cut, %d transcribed, %d pending at stop\n", after.chunks_total,
                after.chunks_done, before.chunks_total - before.chunks_done + (after.chunks_total - before.chunks_total));
    std::printf("decode                    %.1f s total, %.1f s longest chunk, real-time factor %.3f\n", decode_total,
                decode_max, decode_total / audio_s);
    std::printf("segments                  %d\n", after.segments);
    std::printf("note headings             %zu\n", note.size());
    std::printf("stop to note              %.2f s\n", stop_s);
    std::printf("replay wall time          %.1f s\n", since(t_run));
    if (!after.stop_warning.empty()) std::printf("warning                   %s\n", after.stop_warning.c_str());
    return 0;
}
