#include "mel_stream.h"

#include <algorithm>
#include <cmath>
#include <stdexcept>
#include <vector>

namespace whisper {
namespace {

constexpr long kHalf = kFrameSamples / 2;
// Columns the peak pass computes per round of blocks (30 s of audio).
constexpr long kPeakBatch = kWindowFrames;
// Fewer columns than this per block are not worth a task.
constexpr long kMinBlockColumns = 64;

// The samples under frame f. `total` is the audio's length, or -1 while it is
// not known yet: then every sample up to the frame's end is held, and only the
// start's padding is needed (which then mirrors the first samples).
void gather(const SampleCursor& cursor, long f, long total, std::vector<double>& x) {
    const long base = f * kHopLength - kHalf;
    const std::function<float(long)> at = [&](long j) { return cursor.at(j); };
    for (long k = 0; k < kFrameSamples; ++k) {
        const long i = base + k;
        if (total >= 0 && (i < 0 || i >= total))
            x[static_cast<std::size_t>(k)] = padded_sample(i, total, at);
        else
            x[static_cast<std::size_t>(k)] = cursor.at(i < 0 ? -i : i);
    }
}

}  // namespace

ColumnBlocks::ColumnBlocks(int n_mels, ParallelFor par) : n_mels_(n_mels), par_(std::move(par)) {
    columns_.push_back(std::make_unique<MelColumns>(n_mels));  // checks n_mels
}

ColumnBlocks::~ColumnBlocks() = default;

int ColumnBlocks::blocks_for(long columns) const {
    if (!par_) return 1;
    return static_cast<int>(std::clamp(columns / kMinBlockColumns, 1L, static_cast<long>(kMaxBlocks)));
}

void ColumnBlocks::run_blocks(const SampleCursor& cursor, long from, long to, long total, int blocks,
                              const std::function<void(int, long, const float*)>& use) {
    if (from >= to) return;
    while (static_cast<int>(columns_.size()) < blocks) columns_.push_back(std::make_unique<MelColumns>(n_mels_));
    const long n = to - from;
    run_parallel(par_, blocks, [&](int b) {
        const long lo = from + n * b / blocks, hi = from + n * (b + 1) / blocks;
        MelColumns& columns = *columns_[static_cast<std::size_t>(b)];
        std::vector<double> x(kFrameSamples);
        std::vector<float> col(static_cast<std::size_t>(n_mels_));
        for (long c = lo; c < hi; ++c) {
            gather(cursor, c, total, x);
            columns.column(x.data(), col.data());
            use(b, c, col.data());
        }
    });
}

MelPeak log_mel_peak(SampleSource& source, int n_mels, const ParallelFor& par) {
    SampleCursor cursor(source);
    ColumnBlocks columns(n_mels, par);
    float block_peak[ColumnBlocks::kMaxBlocks];
    float peak = -INFINITY;
    for (long f = 0;;) {
        // Every sample under the batch's columns, or the source's end.
        const long last = f + kPeakBatch;
        cursor.fill_to((last - 1) * kHopLength + kHalf);
        const long total = cursor.ended() ? static_cast<long>(cursor.held_end()) : -1;
        const long to = total >= 0 ? std::min(last, mel_frame_count(total)) : last;
        if (f >= to) break;
        std::fill(std::begin(block_peak), std::end(block_peak), -INFINITY);
        const int blocks = columns.run(cursor, f, to, total, [&](int b, long, const float* col) {
            float& p = block_peak[b];
            for (int m = 0; m < n_mels; ++m) p = std::max(p, col[m]);
        });
        for (int b = 0; b < blocks; ++b) peak = std::max(peak, block_peak[b]);
        f = to;
        cursor.drop_before(f * kHopLength - kHalf);
    }
    return {peak, cursor.held_end()};
}

MelWindowReader::MelWindowReader(SampleSource& source, int n_mels, MelPeak peak, const ParallelFor& par)
    : cursor_(source), columns_(n_mels, par), peak_(peak), n_frames_(mel_frame_count(static_cast<long>(peak.samples))) {}

MelWindow MelWindowReader::window(int start, int count, int frames) {
    if (frames < 0) throw std::invalid_argument("mel_window: negative frame count");
    if (start < last_start_) throw std::logic_error("mel windows must come in order");
    last_start_ = start;
    const int n_mels = columns_.n_mels();
    MelWindow w;
    w.n_mels = n_mels;
    w.n_frames = frames;
    w.data.assign(static_cast<std::size_t>(n_mels) * static_cast<std::size_t>(frames), 0.0f);
    const long from = std::max(start, 0);
    const long to = std::min<long>({static_cast<long>(start) + std::max(count, 0), static_cast<long>(start) + frames, n_frames_});
    if (from >= to) return w;
    cursor_.drop_before(from * kHopLength - kHalf);
    cursor_.fill_to((to - 1) * kHopLength + kHalf);
    const long total = static_cast<long>(peak_.samples);
    const float floor = peak_.max - 8.0f;
    columns_.run(cursor_, from, to, total, [&](int, long c, const float* col) {
        for (int m = 0; m < n_mels; ++m)
            w.data[static_cast<std::size_t>(m) * frames + static_cast<std::size_t>(c - start)] =
                (std::max(col[m], floor) + 4.0f) / 4.0f;
    });
    return w;
}

}  // namespace whisper
