#include "bench/transcribe/live_run.h"

#include "engine/audio/audio_capture.h"
#include "engine/audio/wav_writer.h"
#include "engine/omb_transcribe_config.h"
#include "engine/pipeline/streaming_pipeline.h"

#include <algorithm>
#include <atomic>
#include <cctype>
#include <chrono>
#include <cstdlib>  // std::abs
#include <filesystem>
#include <mutex>
#include <stdexcept>
#include <thread>

#include <stdlib.h>

namespace bench {
namespace {

using Clock = std::chrono::steady_clock;

double since(Clock::time_point t0) { return std::chrono::duration<double>(Clock::now() - t0).count(); }

bool has_text(const std::vector<omb::engine::Segment>& segs) {
    for (const auto& s : segs)
        if (std::any_of(s.text.begin(), s.text.end(), [](unsigned char c) { return !std::isspace(c); })) return true;
    return false;
}

// A capture source that plays a recording in blocks, `speed` times faster
// than real time, and says when it has played all of it.
class FileSource final : public omb::engine::AudioSource {
public:
    FileSource(const std::vector<float>& audio, double speed, std::atomic<bool>& done)
        : audio_(audio), speed_(speed), done_(done) {}
    ~FileSource() override { stop(); }

    void open(std::optional<int>, int, int, std::size_t block_frames, omb::engine::CaptureCallback cb) override {
        block_ = std::max<std::size_t>(block_frames, 1);
        cb_ = std::move(cb);
    }
    void start() override {
        player_ = std::thread([this] {
            const auto interval = std::chrono::duration_cast<Clock::duration>(
                std::chrono::duration<double>(static_cast<double>(block_) / 16000.0 / speed_));
            auto next = Clock::now();
            for (std::size_t at = 0; at < audio_.size() && !stopping_.load(); at += block_) {
                cb_(audio_.data() + at, std::min(block_, audio_.size() - at), 0);
                next += interval;
                std::this_thread::sleep_until(next);
            }
            done_.store(true);
        });
    }
    void stop() override {
        stopping_.store(true);
        if (player_.joinable()) player_.join();
    }
    void close() override { stop(); }
    std::optional<std::string> device_name(int) override { return std::nullopt; }
    std::string describe() const override { return "bench recording"; }

private:
    const std::vector<float>& audio_;
    double speed_;
    std::atomic<bool>& done_;
    std::size_t block_ = 1600;
    omb::engine::CaptureCallback cb_;
    std::thread player_;
    std::atomic<bool> stopping_{false};
};

// The product's chunk recogniser, timed.
class TimedRecognizer final : public omb::engine::ChunkRecognizer {
public:
    explicit TimedRecognizer(std::shared_ptr<omb::engine::Transcriber> t)
        : inner_(std::make_shared<omb::engine::TranscriberChunkRecognizer>(std::move(t))) {}
    void load_model() override { inner_->load_model(); }
    std::string medical_prompt(const std::string& language) override { return inner_->medical_prompt(language); }
    std::vector<omb::engine::Segment> transcribe_live(const std::string& wav_path, const std::string& prompt) override {
        // 16-bit mono at 16 kHz behind a 44-byte header.
        std::error_code ec;
        const auto bytes = std::filesystem::file_size(wav_path, ec);
        const double audio_s = ec ? 0.0 : (static_cast<double>(bytes) - 44.0) / 32000.0;
        const auto t0 = Clock::now();
        std::vector<omb::engine::Segment> segs;
        bool failed = false;
        try {
            segs = inner_->transcribe_live(wav_path, prompt);
        } catch (...) {
            failed = true;
            record(since(t0), audio_s, segs, failed);
            throw;
        }
        record(since(t0), audio_s, segs, failed);
        return segs;
    }
    LiveFigures figures() {
        std::lock_guard<std::mutex> l(mu_);
        return f_;
    }

private:
    void record(double s, double audio_s, const std::vector<omb::engine::Segment>& segs, bool failed) {
        std::lock_guard<std::mutex> l(mu_);
        f_.recognise_s += s;
        f_.chunk_audio_s += audio_s;
        f_.worst_chunk_rtf = std::max(f_.worst_chunk_rtf, audio_s > 0 ? s / audio_s : 0.0);
        ++f_.chunks;
        f_.segments += static_cast<int>(segs.size());
        if (failed) {
            ++f_.chunks_failed;
        } else if (!has_text(segs)) {
            ++f_.chunks_without_text;
        }
        if (failed || !has_text(segs)) f_.without_text_audio_s += audio_s;
    }

    std::shared_ptr<omb::engine::TranscriberChunkRecognizer> inner_;
    std::mutex mu_;
    LiveFigures f_;
};

}  // namespace

LiveFigures run_live(std::shared_ptr<omb::engine::Transcriber> transcriber, const std::vector<float>& audio,
                     double speed) {
    auto recognizer = std::make_shared<TimedRecognizer>(std::move(transcriber));
    std::atomic<bool> played{false};
    omb::engine::PipelineParts parts;
    parts.transcriber = recognizer;
    parts.audio_source = [&] { return std::make_unique<FileSource>(audio, speed, played); };
    // The pipeline's error lines (synthetic audio, no patient text), the first kept.
    auto first_error = std::make_shared<std::pair<std::mutex, std::string>>();
    parts.log = [first_error](const std::string& line) {
        if (line.find("\u274c") == std::string::npos) return;
        std::lock_guard<std::mutex> l(first_error->first);
        if (first_error->second.empty()) first_error->second = line;
    };
    // Chunk files in a folder of the run's own: any copy of the program that
    // starts meanwhile (tests included) removes leftover chunk files from the
    // shared temporary folder, and this run holds no instance lock.
    std::string folder = omb::engine::temporary_folder() + "/omb_bench_live_XXXXXX";
    if (!mkdtemp(folder.data())) throw std::runtime_error("cannot create a folder for the chunk files");
    struct Removed {
        std::string path;
        ~Removed() {
            std::error_code ec;
            std::filesystem::remove_all(path, ec);
        }
    } removed{folder};
    parts.write_chunk = [folder](const float* samples, std::size_t frames, int rate, int channels) {
        return omb::engine::write_chunk_wav(samples, frames, rate, channels, folder);
    };
    // Polls scaled with the playback, so the producer sees the buffer grow as
    // it would in real time.
    parts.timings.producer_poll = 0.5 / speed;
    parts.timings.consumer_idle = 0.3 / speed;

    nlohmann::ordered_json config = omb::engine::DEFAULT_CONFIG();
    config["llm_enabled"] = false;
    // The product's chunking: 60 s chunks, 2 s overlap, the first after 15 s.
    omb::engine::StreamingPipeline pipeline(config, parts);
    const auto t0 = Clock::now();
    pipeline.start();
    while (!played.load()) std::this_thread::sleep_for(std::chrono::milliseconds(20));
    // Let the producer look at the buffer once more, as it would before a
    // user's stop.
    std::this_thread::sleep_for(std::chrono::duration<double>(3 * parts.timings.producer_poll));
    pipeline.stop();
    LiveFigures f = recognizer->figures();
    const omb::engine::PipelineProgress p = pipeline.get_progress();
    f.chunks_cut = p.chunks_total;
    // The pipeline's count also holds the chunks that failed before they
    // reached the recogniser.
    f.failed_before_recogniser = std::max(0, p.chunks_failed - f.chunks_failed);
    f.chunks_failed = std::max(f.chunks_failed, p.chunks_failed);
    {
        std::lock_guard<std::mutex> l(first_error->first);
        f.first_error = first_error->second;
    }
    f.chunk_write_failures = p.chunk_write_failures;
    f.chunks_left_out = p.chunks_left_out;
    f.wall_s = since(t0);
    f.recording_s = static_cast<double>(audio.size()) / 16000.0;
    return f;
}

std::string LiveFigures::shortfall() const {
    if (every_chunk_recognised()) return {};
    std::string why;
    auto add = [&](int n, const char* what) {
        if (n <= 0) return;
        why += (why.empty() ? "" : ", ") + std::to_string(n) + " " + what;
    };
    add(chunks_without_text, "chunk(s) gave no text");
    add(chunks_failed, "chunk(s) failed");
    add(chunk_write_failures, "chunk file(s) not written");
    add(chunks_left_out, "chunk(s) left out at the stop");
    if (const int missing = chunks_cut - chunks - failed_before_recogniser; missing != 0)
        add(std::abs(missing), "chunk(s) cut but not given to the recogniser");
    if (chunks == 0) why = "no chunk was recognised";
    if (!first_error.empty()) why += "; first error: " + first_error;
    return why;
}

}  // namespace bench
