// Transcription of a whole recording: 30-s windows with seek, the previous
// text as prompt, temperature fall-back with its thresholds, segments split at
// timestamp tokens, the no-speech skip, and optionally the voice-activity
// filter with every time mapped back to the recording's own time line.
#pragma once

#include "decoder_api.h"
#include "sample_source.h"
#include "tokenizer.h"
#include "vad.h"

#include <cstdint>
#include <functional>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace whisper {

struct TranscribeOptions {
    std::string language = "sv";  // forced; no detection
    std::string task = "transcribe";
    int beam_size = 5;
    int best_of = 5;
    float patience = 1.0f;
    float length_penalty = 1.0f;
    float repetition_penalty = 1.0f;
    int no_repeat_ngram_size = 0;
    std::vector<float> temperatures = {0.0f, 0.2f, 0.4f, 0.6f, 0.8f, 1.0f};
    std::optional<double> compression_ratio_threshold = 2.4;
    std::optional<double> log_prob_threshold = -1.0;
    std::optional<double> no_speech_threshold = 0.6;
    bool condition_on_previous_text = true;
    double prompt_reset_on_temperature = 0.5;
    std::string initial_prompt;
    bool suppress_blank = true;
    std::vector<int> suppress_tokens = {-1};  // -1: the non-speech symbols
    bool without_timestamps = false;
    double max_initial_timestamp = 1.0;
    bool vad_filter = false;
    vad::Options vad_options;
    std::uint64_t seed = 0;  // sampling at temperatures above 0
};

struct Segment {
    int id = 0;            // 1-based, in order
    int seek = 0;          // mel frame where the segment's window began
    double start = 0.0;    // seconds on the recording's time line
    double end = 0.0;
    std::string text;      // as decoded (usually with a leading space)
    std::vector<int> tokens;
    // Of the whole window the segment came from:
    double avg_logprob = 0.0;
    double compression_ratio = 0.0;
    float no_speech_prob = 0.0f;
    float temperature = 0.0f;
};

struct TranscriptionInfo {
    std::string language;
    double language_probability = 1.0;
    double duration = 0.0;            // seconds of audio given
    double duration_after_vad = 0.0;  // seconds actually decoded
};

// Receives each segment as soon as its window is decoded; returning false
// stops the transcription after that segment.
using SegmentSink = std::function<bool(const Segment&)>;

// `audio` is 16 kHz mono. `vad_model` is required when options.vad_filter is
// set. Throws std::invalid_argument for options the model cannot honour (an
// unknown language, an empty temperature list).
TranscriptionInfo transcribe(const Model& model, const Tokenizer& tokenizer, std::span<const float> audio,
                             const TranscribeOptions& options, const SegmentSink& on_segment,
                             const vad::SileroModel* vad_model = nullptr);

// The same for audio pulled from `audio` (a long file): it is read from the
// start once more for each pass (the filter's, the spectrogram's peak, the
// windows), holding about one window of samples at a time.
TranscriptionInfo transcribe(const Model& model, const Tokenizer& tokenizer, SampleSource& audio,
                             const TranscribeOptions& options, const SegmentSink& on_segment,
                             const vad::SileroModel* vad_model = nullptr);

// len(text) / len(zlib(text)) at the default level, the repetitiveness measure.
double compression_ratio(std::string_view text);

namespace detail {

// The prompt of one window: [<|startofprev|> the last max_length/2 - 1
// history tokens] <|startoftranscript|> <|lang|> <|task|> [<|notimestamps|>].
// max_length is the model's text context (448: 223 history tokens).
std::vector<int> window_prompt(const std::vector<int>& history, const SpecialTokens& sp, int language_token,
                               int task_token, bool without_timestamps, int max_length = 448);

struct WindowSplit {
    struct Piece {
        double start, end;
        std::vector<int> tokens;
    };
    std::vector<Piece> pieces;
    int seek_advance = 0;  // mel frames
};

// Splits a window's generated tokens at timestamp pairs and says how far the
// next window starts.
WindowSplit split_by_timestamps(const std::vector<int>& tokens, int timestamp_begin, double time_offset,
                                int segment_size, double segment_duration);

// The suppression list a window is decoded with: -1 expanded, the task and
// start tokens added, sorted, without duplicates.
std::vector<int> suppressed_tokens(const std::vector<int>& requested, const Tokenizer& tokenizer);

// Decodes one window's encoder output from a prompt (decode_window in use;
// tests script it).
using WindowDecoder = std::function<DecodeResult(std::shared_ptr<const EncodedWindow> window,
                                                 const std::vector<int>& prompt, const DecodeOptions& options)>;

TranscriptionInfo transcribe_with(const Model& model, const Tokenizer& tokenizer, std::span<const float> audio,
                                  const TranscribeOptions& options, const SegmentSink& on_segment,
                                  const vad::SileroModel* vad_model, const WindowDecoder& decoder);
TranscriptionInfo transcribe_with(const Model& model, const Tokenizer& tokenizer, SampleSource& audio,
                                  const TranscribeOptions& options, const SegmentSink& on_segment,
                                  const vad::SileroModel* vad_model, const WindowDecoder& decoder);

}  // namespace detail
}  // namespace whisper
