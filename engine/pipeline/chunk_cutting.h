// Where a live recording's sample buffer is cut into chunks.
#pragma once

#include <cstddef>

namespace omb::engine {

// First pause of `silence_duration_s` (consecutive 100-ms windows whose RMS is
// below `silence_threshold`) between `min_seconds` and `max_seconds` into
// `audio` (interleaved, `frames` frames of `channels`). Returns the frame in
// the middle of the window that completes the pause, else the upper bound
// (`max_seconds`, at most `frames`).
std::size_t find_silence_cut(const float* audio, std::size_t frames, int channels, int sample_rate,
                             double min_seconds, double max_seconds, double silence_threshold,
                             double silence_duration_s);

// The cutting rule of a live recording: the first chunk after
// `first_chunk_seconds`, later ones once `chunk_seconds` are buffered, at the
// first pause after max(30, chunk - 30) s, each new chunk starting with the last
// `overlap_seconds` of the one before.
class ChunkCutter {
public:
    ChunkCutter(int sample_rate, int channels, int chunk_seconds, double overlap_seconds,
                int first_chunk_seconds);

    // Frames the buffer must hold before the next chunk is cut.
    std::size_t target_frames() const;
    // Cut point (frames) in a buffer of at least target_frames() frames.
    std::size_t cut_point(const float* audio, std::size_t frames) const;
    // First frame the buffer keeps after a cut at `cut`.
    std::size_t keep_from(std::size_t cut) const;
    // Called once a chunk has been cut (written); later targets use the chunk length.
    void mark_cut() { first_done_ = true; }
    bool first_done() const { return first_done_; }
    void reset() { first_done_ = false; }
    std::size_t overlap_frames() const { return overlap_frames_; }

private:
    int rate_;
    int channels_;
    int chunk_seconds_;
    std::size_t chunk_frames_;
    std::size_t first_frames_;
    std::size_t overlap_frames_;
    bool first_done_ = false;
};

}  // namespace omb::engine
