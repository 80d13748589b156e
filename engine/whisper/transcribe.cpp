#include "transcribe.h"
#include "features.h"
#include "mel_stream.h"

#include <zlib.h>

#include <algorithm>
#include <cmath>
#include <stdexcept>

namespace whisper {

double compression_ratio(std::string_view text) {
    uLongf cap = compressBound(static_cast<uLong>(text.size()));
    std::vector<Bytef> out(cap);
    if (compress2(out.data(), &cap, reinterpret_cast<const Bytef*>(text.data()), static_cast<uLong>(text.size()),
                  Z_DEFAULT_COMPRESSION) != Z_OK)
        return 0.0;
    return static_cast<double>(text.size()) / static_cast<double>(cap);
}

namespace detail {

std::vector<int> window_prompt(const std::vector<int>& history, const SpecialTokens& sp, int language_token,
                               int task_token, bool without_timestamps, int max_length) {
    std::vector<int> prompt;
    if (!history.empty()) {
        prompt.push_back(sp.sot_prev);
        const std::size_t keep = static_cast<std::size_t>(max_length / 2 - 1);
        auto from = history.size() > keep ? history.end() - static_cast<std::ptrdiff_t>(keep) : history.begin();
        prompt.insert(prompt.end(), from, history.end());
    }
    prompt.push_back(sp.sot);
    if (language_token >= 0) prompt.push_back(language_token);
    prompt.push_back(task_token);
    if (without_timestamps) prompt.push_back(sp.no_timestamps);
    return prompt;
}

WindowSplit split_by_timestamps(const std::vector<int>& tokens, int tb, double time_offset, int segment_size,
                                double segment_duration) {
    constexpr double kTimePrecision = 0.02;
    constexpr int kInputStride = 2;
    WindowSplit out;
    const std::size_t n = tokens.size();
    const bool single_ending = n >= 2 && tokens[n - 2] < tb && tokens[n - 1] >= tb;
    std::vector<std::size_t> consecutive;
    for (std::size_t i = 1; i < n; ++i)
        if (tokens[i] >= tb && tokens[i - 1] >= tb) consecutive.push_back(i);

    if (!consecutive.empty()) {
        std::vector<std::size_t> slices = consecutive;
        if (single_ending) slices.push_back(n);
        std::size_t last = 0;
        for (std::size_t point : slices) {
            std::vector<int> piece(tokens.begin() + static_cast<std::ptrdiff_t>(last),
                                   tokens.begin() + static_cast<std::ptrdiff_t>(point));
            double start = time_offset + (piece.front() - tb) * kTimePrecision;
            double end = time_offset + (piece.back() - tb) * kTimePrecision;
            out.pieces.push_back({start, end, std::move(piece)});
            last = point;
        }
        if (single_ending)
            out.seek_advance = segment_size;
        else
            out.seek_advance = (tokens[last - 1] - tb) * kInputStride;
    } else {
        double duration = segment_duration;
        int last_ts = -1;
        for (int t : tokens)
            if (t >= tb) last_ts = t;
        if (last_ts >= 0 && last_ts != tb) duration = (last_ts - tb) * kTimePrecision;
        out.pieces.push_back({time_offset, time_offset + duration, tokens});
        out.seek_advance = segment_size;
    }
    return out;
}

std::vector<int> suppressed_tokens(const std::vector<int>& requested, const Tokenizer& tokenizer) {
    std::vector<int> out;
    bool expand = false;
    for (int t : requested) {
        if (t == -1) expand = true;
        else if (t >= 0) out.push_back(t);
    }
    if (expand) {
        auto ns = tokenizer.non_speech_tokens();
        out.insert(out.end(), ns.begin(), ns.end());
    }
    const SpecialTokens& sp = tokenizer.special();
    for (int t : {sp.transcribe, sp.translate, sp.sot, sp.sot_prev, sp.sot_lm, sp.no_speech})
        if (t >= 0) out.push_back(t);
    std::sort(out.begin(), out.end());
    out.erase(std::unique(out.begin(), out.end()), out.end());
    return out;
}

}  // namespace detail

namespace {

struct WindowResult {
    DecodeResult result;
    double avg_logprob = 0.0;
    float temperature = 0.0f;
    double compression_ratio = 0.0;
};

// Decodes one window at the first temperature whose result passes the
// thresholds; when none does, the best of those tried, reported at the last
// temperature (which then decides the prompt reset).
WindowResult decode_with_fallback(const detail::WindowDecoder& decoder, const Tokenizer& tok,
                                  std::shared_ptr<const EncodedWindow> enc,
                                  const std::vector<int>& prompt, const TranscribeOptions& o,
                                  const std::vector<int>& suppress, std::uint64_t seed) {
    std::vector<WindowResult> all, below_cr;
    for (std::size_t i = 0; i < o.temperatures.size(); ++i) {
        const float t = o.temperatures[i];
        DecodeOptions d;
        d.length_penalty = o.length_penalty;
        d.repetition_penalty = o.repetition_penalty;
        d.no_repeat_ngram_size = o.no_repeat_ngram_size;
        d.suppress_tokens = suppress;
        d.suppress_blank = o.suppress_blank;
        d.max_initial_timestamp_index = static_cast<int>(std::lround(o.max_initial_timestamp / 0.02));
        d.max_length = 448;
        if (t > 0.0f) {
            d.beam_size = 1;
            d.best_of = std::max(1, o.best_of);
            d.temperature = t;
            d.seed = seed * 131 + i;
        } else {
            d.beam_size = std::max(1, o.beam_size);
            d.patience = o.patience;
        }
        WindowResult w;
        w.result = decoder(enc, prompt, d);
        w.avg_logprob = w.result.avg_logprob;
        w.temperature = t;
        std::string text = tok.decode(w.result.tokens);
        auto b = text.find_first_not_of(" \t\n\r\f\v");
        auto e = text.find_last_not_of(" \t\n\r\f\v");
        text = b == std::string::npos ? std::string() : text.substr(b, e - b + 1);
        w.compression_ratio = compression_ratio(text);
        all.push_back(w);

        bool needs_fallback = false;
        if (o.compression_ratio_threshold && w.compression_ratio > *o.compression_ratio_threshold)
            needs_fallback = true;
        else
            below_cr.push_back(w);
        if (o.log_prob_threshold && w.avg_logprob < *o.log_prob_threshold) needs_fallback = true;
        if (o.no_speech_threshold && w.result.no_speech_prob > *o.no_speech_threshold && o.log_prob_threshold &&
            w.avg_logprob < *o.log_prob_threshold)
            needs_fallback = false;  // silence: accepted here, skipped by the caller
        if (!needs_fallback) return w;
    }
    const auto& pool = below_cr.empty() ? all : below_cr;
    WindowResult best = *std::max_element(pool.begin(), pool.end(), [](const WindowResult& a, const WindowResult& b) {
        return a.avg_logprob < b.avg_logprob;
    });
    best.temperature = o.temperatures.back();
    return best;
}

bool blank_text(const std::string& s) { return s.find_first_not_of(" \t\n\r\f\v") == std::string::npos; }

// Speech probabilities of the whole source, and its length.
std::vector<float> speech_probabilities(const vad::SileroModel& model, SampleSource& audio, std::int64_t& samples,
                                        const ParallelFor& threads) {
    std::vector<float> probs, piece(1 << 16);
    vad::SileroModel::Stream stream(model, threads);
    audio.rewind();
    samples = 0;
    for (;;) {
        const std::size_t got = audio.read(piece);
        stream.push(std::span<const float>(piece.data(), got), probs);
        samples += static_cast<std::int64_t>(got);
        if (got < piece.size()) break;
    }
    stream.finish(probs);
    return probs;
}

}  // namespace

TranscriptionInfo transcribe(const Model& model, const Tokenizer& tok, std::span<const float> audio,
                             const TranscribeOptions& o, const SegmentSink& on_segment,
                             const vad::SileroModel* vad_model) {
    SpanSource source(audio);
    return transcribe(model, tok, source, o, on_segment, vad_model);
}

TranscriptionInfo detail::transcribe_with(const Model& model, const Tokenizer& tok, std::span<const float> audio,
                                          const TranscribeOptions& o, const SegmentSink& on_segment,
                                          const vad::SileroModel* vad_model, const WindowDecoder& decoder) {
    SpanSource source(audio);
    return transcribe_with(model, tok, source, o, on_segment, vad_model, decoder);
}

TranscriptionInfo transcribe(const Model& model, const Tokenizer& tok, SampleSource& audio,
                             const TranscribeOptions& o, const SegmentSink& on_segment,
                             const vad::SileroModel* vad_model) {
    const SpecialTokens& sp = tok.special();
    return detail::transcribe_with(model, tok, audio, o, on_segment, vad_model,
                                   [&](std::shared_ptr<const EncodedWindow> w, const std::vector<int>& prompt,
                                       const DecodeOptions& d) { return decode_window(model, std::move(w), prompt, d, sp); });
}

TranscriptionInfo detail::transcribe_with(const Model& model, const Tokenizer& tok, SampleSource& audio,
                                          const TranscribeOptions& o, const SegmentSink& on_segment,
                                          const vad::SileroModel* vad_model, const WindowDecoder& decoder) {
    if (o.temperatures.empty()) throw std::invalid_argument("transcribe: no temperature to decode at");
    const SpecialTokens& sp = tok.special();
    const int language_token = tok.language_token(o.language);
    if (language_token < 0) throw std::invalid_argument("transcribe: the model has no language \"" + o.language + "\"");
    const int task_token = o.task == "translate" ? sp.translate : sp.transcribe;
    if (task_token < 0) throw std::invalid_argument("transcribe: the model has no task \"" + o.task + "\"");

    TranscriptionInfo info;
    info.language = o.language;

    // The work around the network runs on the network's threads.
    const ParallelFor threads = threads_of(model);

    // The audio to decode: the whole, or only its speech joined up.
    std::vector<vad::Chunk> chunks;
    std::optional<JoinedChunks> joined;
    SampleSource* speech = &audio;
    if (o.vad_filter) {
        if (!vad_model) throw std::invalid_argument("transcribe: the voice-activity filter needs its model");
        std::int64_t samples = 0;
        const std::vector<float> probs = speech_probabilities(*vad_model, audio, samples, threads);
        info.duration = static_cast<double>(samples) / kSampleRate;
        chunks = vad::speech_timestamps(probs, samples, o.vad_options);
        joined.emplace(audio, chunks, samples);
        speech = &*joined;
        if (chunks.empty()) return info;
    }
    const vad::TimestampMap time_map(chunks);

    const ModelDims& dims = model.dims();
    const int window_frames = 2 * dims.n_audio_ctx;
    // The clamp of every window's features depends on the peak of the whole.
    const MelPeak peak = log_mel_peak(*speech, dims.n_mels, threads);
    if (!o.vad_filter) info.duration = static_cast<double>(peak.samples) / kSampleRate;
    info.duration_after_vad = static_cast<double>(peak.samples) / kSampleRate;
    MelWindowReader mel(*speech, dims.n_mels, peak, threads);
    const int content_frames = static_cast<int>(mel_frame_count(static_cast<long>(peak.samples)) - 1);
    const std::vector<int> suppress = detail::suppressed_tokens(o.suppress_tokens, tok);

    std::vector<int> all_tokens;
    std::size_t prompt_reset_since = 0;
    if (!blank_text(o.initial_prompt)) {
        std::string p = o.initial_prompt;
        p.erase(0, p.find_first_not_of(" \t\n\r\f\v"));
        p.erase(p.find_last_not_of(" \t\n\r\f\v") + 1);
        all_tokens = tok.encode(" " + p);
    }

    int seek = 0;
    int id = 0;
    std::uint64_t window_index = 0;
    while (seek < content_frames) {
        const double time_offset = seek * 0.01;
        const int segment_size = std::min(window_frames, content_frames - seek);
        const double segment_duration = segment_size * 0.01;
        auto encoded = model.encode(mel.window(seek, segment_size, window_frames));
        std::vector<int> history(all_tokens.begin() + static_cast<std::ptrdiff_t>(prompt_reset_since), all_tokens.end());
        const std::vector<int> prompt =
            detail::window_prompt(history, sp, language_token, task_token, o.without_timestamps, dims.n_text_ctx);
        const WindowResult w =
            decode_with_fallback(decoder, tok, encoded, prompt, o, suppress, o.seed + 7919 * window_index++);

        if (o.no_speech_threshold && w.result.no_speech_prob > *o.no_speech_threshold &&
            !(o.log_prob_threshold && w.avg_logprob > *o.log_prob_threshold)) {
            seek += segment_size;
            continue;
        }

        const int previous_seek = seek;
        detail::WindowSplit split =
            detail::split_by_timestamps(w.result.tokens, sp.timestamp_begin, time_offset, segment_size, segment_duration);
        // A window that closes at its own start would be decoded again and
        // again; move on by the whole window instead.
        seek += split.seek_advance > 0 ? split.seek_advance : segment_size;

        for (auto& piece : split.pieces) {
            std::string text = tok.decode(piece.tokens);
            if (piece.start == piece.end || blank_text(text)) continue;
            all_tokens.insert(all_tokens.end(), piece.tokens.begin(), piece.tokens.end());
            Segment s;
            s.id = ++id;
            s.seek = previous_seek;
            s.start = piece.start;
            s.end = piece.end;
            if (!time_map.empty()) {
                s.start = time_map.original_time(s.start, false);
                s.end = time_map.original_time(s.end, true);
            }
            s.text = std::move(text);
            s.tokens = std::move(piece.tokens);
            s.avg_logprob = w.avg_logprob;
            s.compression_ratio = w.compression_ratio;
            s.no_speech_prob = w.result.no_speech_prob;
            s.temperature = w.temperature;
            if (on_segment && !on_segment(s)) return info;
        }
        if (!o.condition_on_previous_text || w.temperature > o.prompt_reset_on_temperature)
            prompt_reset_since = all_tokens.size();
    }
    return info;
}

}  // namespace whisper
