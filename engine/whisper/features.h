// Log-mel features of 16 kHz mono audio, computed as the reference runtime does.
#pragma once

#include "decoder_api.h"

#include <span>
#include <vector>

namespace whisper {

constexpr int kSampleRate = 16000;
constexpr int kHopLength = 160;
constexpr int kWindowFrames = 3000;  // one 30 s window

// The whole file's spectrogram: n_mels rows of n_frames columns (row-major),
// with the log clamp taken over the whole file. n_frames = samples/160 + 1.
struct LogMel {
    int n_mels = 0;
    int n_frames = 0;
    std::vector<float> data;
    // Frames of real content (n_frames - 1).
    int content_frames() const { return n_frames > 0 ? n_frames - 1 : 0; }
};

LogMel compute_log_mel(std::span<const float> samples, int n_mels);

// Columns [start, start + count) of `mel`, zero-padded (0.0) to `frames` columns.
MelWindow mel_window(const LogMel& mel, int start, int count, int frames = kWindowFrames);

}  // namespace whisper
