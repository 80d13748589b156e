// Log-mel of audio read from a source in order, a window at a time, equal to
// the columns of compute_log_mel over the whole: one pass finds the peak the
// clamp needs, a second computes each window's columns from the samples under it.
#pragma once

#include "features.h"
#include "sample_source.h"

#include <cstdint>

namespace whisper {

struct MelPeak {
    float max = 0.0f;          // the largest column value of the whole audio
    std::int64_t samples = 0;  // the audio's length
};

// Reads `source` from its start to its end.
MelPeak log_mel_peak(SampleSource& source, int n_mels);

class MelWindowReader {
public:
    // Rewinds `source`; `peak` is log_mel_peak of the same source.
    MelWindowReader(SampleSource& source, int n_mels, MelPeak peak);

    // As mel_window(compute_log_mel(all samples), start, count, frames).
    // Windows must come in order of `start`: samples before it are let go.
    MelWindow window(int start, int count, int frames = kWindowFrames);

private:
    SampleCursor cursor_;
    MelColumns columns_;
    MelPeak peak_;
    long n_frames_;
    int last_start_ = 0;
};

}  // namespace whisper
