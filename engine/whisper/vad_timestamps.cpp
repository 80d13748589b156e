// From window probabilities to speech chunks, and back from joined audio to
// the original time line. The comparisons mirror the reference runtime's
// exactly (strict where it is strict), so that its thresholds keep their meaning.
#include "vad.h"

#include <algorithm>
#include <cmath>

namespace whisper::vad {

std::vector<Chunk> speech_timestamps(std::span<const float> probs, std::int64_t audio_length,
                                     const Options& o) {
    const double sr = kSampleRate;
    const double min_speech = sr * o.min_speech_duration_ms / 1000.0;
    const double pad = sr * o.speech_pad_ms / 1000.0;
    const double max_speech = sr * o.max_speech_duration_s - kWindow - 2 * pad;
    const double min_silence = sr * o.min_silence_duration_ms / 1000.0;
    const double min_silence_at_max = sr * 98 / 1000.0;
    const float neg = o.neg_threshold >= 0.0f ? o.neg_threshold : std::max(o.threshold - 0.15f, 0.01f);

    std::vector<Chunk> out;
    bool triggered = false;
    bool have_start = false;
    Chunk cur;
    std::int64_t temp_end = 0, prev_end = 0, next_start = 0;
    auto reset_cur = [&] { cur = Chunk{}; have_start = false; };

    for (std::size_t i = 0; i < probs.size(); ++i) {
        const float p = probs[i];
        const std::int64_t s = static_cast<std::int64_t>(i) * kWindow;
        if (p >= o.threshold && temp_end != 0) {
            temp_end = 0;
            if (next_start < prev_end) next_start = s;
        }
        if (p >= o.threshold && !triggered) {
            triggered = true;
            cur.start = s;
            have_start = true;
            continue;
        }
        if (triggered && static_cast<double>(s - cur.start) > max_speech) {
            if (prev_end != 0) {
                cur.end = prev_end;
                out.push_back(cur);
                reset_cur();
                if (next_start < prev_end) {
                    triggered = false;
                } else {
                    cur.start = next_start;
                    have_start = true;
                }
                prev_end = next_start = temp_end = 0;
            } else {
                cur.end = s;
                out.push_back(cur);
                reset_cur();
                prev_end = next_start = temp_end = 0;
                triggered = false;
                continue;
            }
        }
        if (p < neg && triggered) {
            if (temp_end == 0) temp_end = s;
            if (static_cast<double>(s - temp_end) > min_silence_at_max) prev_end = temp_end;
            if (static_cast<double>(s - temp_end) < min_silence) continue;
            cur.end = temp_end;
            if (static_cast<double>(cur.end - cur.start) > min_speech) out.push_back(cur);
            reset_cur();
            prev_end = next_start = temp_end = 0;
            triggered = false;
        }
    }
    if (have_start && static_cast<double>(audio_length - cur.start) > min_speech) {
        cur.end = audio_length;
        out.push_back(cur);
    }

    const auto ipad = static_cast<std::int64_t>(pad);
    for (std::size_t k = 0; k < out.size(); ++k) {
        if (k == 0) out[k].start = std::max<std::int64_t>(0, out[k].start - ipad);
        if (k + 1 < out.size()) {
            std::int64_t gap = out[k + 1].start - out[k].end;
            if (static_cast<double>(gap) < 2 * pad) {
                out[k].end += gap / 2;
                out[k + 1].start = std::max<std::int64_t>(0, out[k + 1].start - gap / 2);
            } else {
                out[k].end = std::min(audio_length, out[k].end + ipad);
                out[k + 1].start = std::max<std::int64_t>(0, out[k + 1].start - ipad);
            }
        } else {
            out[k].end = std::min(audio_length, out[k].end + ipad);
        }
    }
    return out;
}

std::vector<float> collect_chunks(std::span<const float> audio, const std::vector<Chunk>& chunks) {
    std::vector<float> out;
    const auto n = static_cast<std::int64_t>(audio.size());
    for (const Chunk& c : chunks) {
        std::int64_t a = std::clamp<std::int64_t>(c.start, 0, n), b = std::clamp<std::int64_t>(c.end, 0, n);
        if (b > a) out.insert(out.end(), audio.begin() + a, audio.begin() + b);
    }
    return out;
}

TimestampMap::TimestampMap(const std::vector<Chunk>& chunks, int sample_rate) : sample_rate_(sample_rate) {
    std::int64_t previous_end = 0, silent = 0;
    for (const Chunk& c : chunks) {
        silent += c.start - previous_end;
        previous_end = c.end;
        chunk_end_.push_back(c.end - silent);
        silence_before_.push_back(static_cast<double>(silent) / sample_rate_);
    }
}

std::size_t TimestampMap::chunk_index(double t, bool is_end) const {
    const auto s = static_cast<std::int64_t>(t * sample_rate_);
    if (is_end) {
        auto it = std::find(chunk_end_.begin(), chunk_end_.end(), s);
        if (it != chunk_end_.end()) return static_cast<std::size_t>(it - chunk_end_.begin());
    }
    auto pos = static_cast<std::size_t>(std::upper_bound(chunk_end_.begin(), chunk_end_.end(), s) - chunk_end_.begin());
    return std::min(pos, chunk_end_.size() - 1);
}

double TimestampMap::original_time(double t, bool is_end) const {
    if (chunk_end_.empty()) return t;
    double v = silence_before_[chunk_index(t, is_end)] + t;
    return std::round(v * 100.0) / 100.0;
}

}  // namespace whisper::vad
