// Log-mel of audio read from a source in order, a window at a time, equal to
// the columns of compute_log_mel over the whole: one pass finds the peak the
// clamp needs, a second computes each window's columns from the samples under it.
#pragma once

#include "features.h"
#include "sample_source.h"
#include "shared_threads.h"

#include <cstdint>
#include <memory>
#include <vector>

namespace whisper {

struct MelPeak {
    float max = 0.0f;          // the largest column value of the whole audio
    std::int64_t samples = 0;  // the audio's length
};

// Columns computed in blocks on `par`'s threads, each block with scratch of
// its own; a column's value does not depend on the block it falls in.
class ColumnBlocks {
public:
    ColumnBlocks(int n_mels, ParallelFor par);
    ~ColumnBlocks();
    int n_mels() const { return n_mels_; }
    // use(block, c, values) for every column c in [from, to) of the audio
    // under `cursor` (its samples held); `total` is the audio's length, or -1
    // while it is not known. Returns the number of blocks used (< kMaxBlocks).
    template <class Use>
    int run(const SampleCursor& cursor, long from, long to, long total, Use&& use);
    static constexpr int kMaxBlocks = 16;

private:
    int blocks_for(long columns) const;
    void run_blocks(const SampleCursor& cursor, long from, long to, long total, int blocks,
                    const std::function<void(int, long, const float*)>& use);
    int n_mels_;
    ParallelFor par_;
    std::vector<std::unique_ptr<MelColumns>> columns_;
};

template <class Use>
int ColumnBlocks::run(const SampleCursor& cursor, long from, long to, long total, Use&& use) {
    const int blocks = blocks_for(to - from);
    run_blocks(cursor, from, to, total, blocks, use);
    return blocks;
}

// Reads `source` from its start to its end.
MelPeak log_mel_peak(SampleSource& source, int n_mels, const ParallelFor& par = {});

class MelWindowReader {
public:
    // Rewinds `source`; `peak` is log_mel_peak of the same source.
    MelWindowReader(SampleSource& source, int n_mels, MelPeak peak, const ParallelFor& par = {});

    // As mel_window(compute_log_mel(all samples), start, count, frames).
    // Windows must come in order of `start`: samples before it are let go.
    MelWindow window(int start, int count, int frames = kWindowFrames);

private:
    SampleCursor cursor_;
    ColumnBlocks columns_;
    MelPeak peak_;
    long n_frames_;
    int last_start_ = 0;
};

}  // namespace whisper
