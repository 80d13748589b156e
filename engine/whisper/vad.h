// Voice-activity filter: the Silero v6 network (16 kHz) run on the CPU with
// weights read from its ONNX file, and the logic that turns its per-window
// speech probabilities into speech chunks, joins them for decoding and maps
// times on the joined audio back to the file's own time line.
#pragma once

#include <cmath>
#include <cstdint>
#include <limits>
#include <memory>
#include <span>
#include <string>
#include <vector>

#include "shared_threads.h"

namespace whisper::vad {

constexpr int kWindow = 512;       // samples per probability (32 ms)
constexpr int kContext = 64;       // samples of the previous window fed along
constexpr int kSampleRate = 16000;

struct Options {
    float threshold = 0.5f;
    // Below this a window counts as silence; negative means max(threshold - 0.15, 0.01).
    float neg_threshold = -1.0f;
    int min_speech_duration_ms = 0;
    double max_speech_duration_s = std::numeric_limits<double>::infinity();
    int min_silence_duration_ms = 2000;
    int speech_pad_ms = 400;
};

// A stretch of speech in samples of the original audio, [start, end).
struct Chunk {
    std::int64_t start = 0;
    std::int64_t end = 0;
    bool operator==(const Chunk&) const = default;
};

// The network with its weights. Immutable after loading; probabilities() may
// be called from several threads at once.
class SileroModel {
public:
    // Throws std::runtime_error when the file is missing, malformed, or lacks
    // one of the 16 kHz network's tensors.
    static SileroModel load(const std::string& onnx_path);

    // One speech probability per 512-sample window of 16 kHz mono audio. The
    // audio is padded with zeros to whole windows, always by at least one
    // sample (a full extra window when the length is already a multiple of 512,
    // as the reference runtime does).
    std::vector<float> probabilities(std::span<const float> audio) const;

    // The same probabilities for audio given in pieces, in order.
    class Stream {
    public:
        // `par` (optional) runs the windows' independent parts side by side;
        // the probabilities are the same with it as without.
        explicit Stream(const SileroModel& model, ParallelFor par = {});
        ~Stream();
        // Appends the probabilities of the windows these samples complete.
        void push(std::span<const float> samples, std::vector<float>& probs);
        // Appends the last window's (zero-padded) and ends the stream.
        void finish(std::vector<float>& probs);

    private:
        struct State;
        const SileroModel& model_;
        std::unique_ptr<State> state_;
        std::vector<float> pending_;  // the previous window's context, then samples not yet used
        ParallelFor par_;
    };

    struct Weights {
        std::vector<float> stft;                 // [258, 256]
        std::vector<float> conv_w[4], conv_b[4]; // [out, in, 3], [out]
        int conv_in[4] = {129, 128, 64, 64};
        int conv_out[4] = {128, 64, 64, 128};
        int conv_stride[4] = {1, 2, 2, 1};
        std::vector<float> w_ih, w_hh, b_ih, b_hh; // [512, 128], [512]
        std::vector<float> out_w;                  // [128]
        float out_b = 0.0f;
        // The same matrices with the output index innermost, so that one pass
        // over an input computes many outputs side by side (each output still
        // sums its terms in the original order).
        std::vector<float> stft_t;                 // [256, 258]
        std::vector<float> conv_t[4];              // [3, in, out]
        std::vector<float> w_ih_t, w_hh_t;         // [128, 512]
    };

private:
    Weights w_;
};

// Whether the network's sums may take their vector forms where the processor
// has them (they give the portable loops' bits; tests compare the two).
void allow_vector_kernels(bool allowed);

// The voice-activity model file: `explicit_path` when given, else the file
// named silero_vad_v6.onnx in the program's folder. Empty when not found.
std::string find_model_file(const std::string& explicit_path, const std::string& program_dir);

// Speech chunks from per-window probabilities; `audio_length` is the length in
// samples of the audio before window padding.
std::vector<Chunk> speech_timestamps(std::span<const float> probs, std::int64_t audio_length,
                                     const Options& options);

// The audio of all chunks, joined in order (empty when there are none).
std::vector<float> collect_chunks(std::span<const float> audio, const std::vector<Chunk>& chunks);

// Maps times (seconds) on the joined audio back to the original audio.
class TimestampMap {
public:
    explicit TimestampMap(const std::vector<Chunk>& chunks, int sample_rate = kSampleRate);
    bool empty() const { return chunk_end_.empty(); }
    // `is_end` is true for the end of a segment: a time that falls exactly on
    // the end of a chunk stays in that chunk instead of moving to the next.
    double original_time(double t, bool is_end) const;

private:
    std::size_t chunk_index(double t, bool is_end) const;
    int sample_rate_;
    std::vector<std::int64_t> chunk_end_;
    std::vector<double> silence_before_;
};

}  // namespace whisper::vad
