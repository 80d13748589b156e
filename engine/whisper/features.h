// Log-mel features of 16 kHz mono audio, computed as the reference runtime does.
#pragma once

#include "decoder_api.h"

#include <functional>
#include <memory>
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

constexpr int kFrameSamples = 400;  // samples under one column, centred on its hop

// Columns of a spectrogram one at a time: frame f covers signal indices
// [f * 160 - 200, f * 160 + 200), the values before the clamp (log10 of the
// mel energies). compute_log_mel is built from it, so a column computed alone
// equals the same column of the whole.
class MelColumns {
public:
    explicit MelColumns(int n_mels);
    ~MelColumns();
    int n_mels() const;
    // `x`: the frame's kFrameSamples samples, padding included; `out`: n_mels values.
    void column(const double* x, float* out);

private:
    struct Impl;
    std::unique_ptr<Impl> impl_;
};

// Columns of audio `samples` long (the last one only feeds the clamp).
long mel_frame_count(long samples);

// Signal index `i` of audio `samples` long, with the padding around it: one
// hop of zeros at the end, reflected at both ends. `at(j)` reads sample j.
double padded_sample(long i, long samples, const std::function<float(long)>& at);

// Columns [start, start + count) of `mel`, zero-padded (0.0) to `frames` columns.
MelWindow mel_window(const LogMel& mel, int start, int count, int frames = kWindowFrames);

}  // namespace whisper
