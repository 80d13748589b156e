#include "engine/pipeline/chunk_cutting.h"

#include <algorithm>
#include <cmath>
#include <cstdint>

namespace omb::engine {

std::size_t find_silence_cut(const float* audio, std::size_t frames, int channels, int sample_rate,
                             double min_seconds, double max_seconds, double silence_threshold,
                             double silence_duration_s) {
    const auto lo = static_cast<std::int64_t>(std::llround(min_seconds * sample_rate));
    const auto hi = std::min<std::int64_t>(std::llround(max_seconds * sample_rate),
                                           static_cast<std::int64_t>(frames));
    const auto pause = static_cast<std::int64_t>(std::llround(silence_duration_s * sample_rate));
    if (hi <= lo) return static_cast<std::size_t>(std::max<std::int64_t>(hi, 0));
    const std::int64_t window = std::max(1, sample_rate / 10);
    // Compared in single precision, as the samples are: a level of exactly the
    // threshold is not quiet.
    const float threshold = static_cast<float>(silence_threshold);
    std::int64_t quiet = 0;
    for (std::int64_t k = 0; k * window < hi - lo - window; ++k) {
        const std::int64_t start = lo + k * window;
        const float* p = audio + start * channels;
        const std::int64_t n = window * channels;
        double sum = 0.0;
        for (std::int64_t i = 0; i < n; ++i) sum += static_cast<double>(p[i]) * p[i];
        const auto rms = static_cast<float>(std::sqrt(sum / static_cast<double>(n)));
        if (rms < threshold) {
            ++quiet;
            if (quiet * window >= pause) return static_cast<std::size_t>(start + window / 2);
        } else {
            quiet = 0;
        }
    }
    return static_cast<std::size_t>(hi);
}

ChunkCutter::ChunkCutter(int sample_rate, int channels, int chunk_seconds, double overlap_seconds,
                         int first_chunk_seconds)
    : rate_(sample_rate),
      channels_(channels),
      chunk_seconds_(chunk_seconds),
      chunk_frames_(static_cast<std::size_t>(chunk_seconds) * sample_rate),
      first_frames_(static_cast<std::size_t>(first_chunk_seconds) * sample_rate),
      overlap_frames_(static_cast<std::size_t>(std::llround(overlap_seconds * sample_rate))) {}

std::size_t ChunkCutter::target_frames() const { return first_done_ ? chunk_frames_ : first_frames_; }

std::size_t ChunkCutter::cut_point(const float* audio, std::size_t frames) const {
    if (!first_done_) return std::min(first_frames_, frames);
    const double lo = std::max(30, chunk_seconds_ - 30);
    const double hi = chunk_seconds_ + 30;
    return std::min(find_silence_cut(audio, frames, channels_, rate_, lo, hi, 0.01, 1.0), frames);
}

std::size_t ChunkCutter::keep_from(std::size_t cut) const {
    return cut > overlap_frames_ ? cut - overlap_frames_ : 0;
}

}  // namespace omb::engine
