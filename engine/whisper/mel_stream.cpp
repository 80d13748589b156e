#include "mel_stream.h"

#include <algorithm>
#include <cmath>
#include <stdexcept>
#include <vector>

namespace whisper {
namespace {

constexpr long kHalf = kFrameSamples / 2;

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

MelPeak log_mel_peak(SampleSource& source, int n_mels) {
    SampleCursor cursor(source);
    MelColumns columns(n_mels);
    std::vector<double> x(kFrameSamples);
    std::vector<float> col(static_cast<std::size_t>(n_mels));
    float peak = -INFINITY;
    for (long f = 0;; ++f) {
        cursor.fill_to(f * kHopLength + kHalf);
        const long total = cursor.ended() ? static_cast<long>(cursor.held_end()) : -1;
        if (total >= 0 && f >= mel_frame_count(total)) break;
        gather(cursor, f, total, x);
        columns.column(x.data(), col.data());
        for (float v : col) peak = std::max(peak, v);
        cursor.drop_before((f + 1) * kHopLength - kHalf);
    }
    return {peak, cursor.held_end()};
}

MelWindowReader::MelWindowReader(SampleSource& source, int n_mels, MelPeak peak)
    : cursor_(source), columns_(n_mels), peak_(peak), n_frames_(mel_frame_count(static_cast<long>(peak.samples))) {}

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
    std::vector<double> x(kFrameSamples);
    std::vector<float> col(static_cast<std::size_t>(n_mels));
    for (long c = from; c < to; ++c) {
        gather(cursor_, c, total, x);
        columns_.column(x.data(), col.data());
        for (int m = 0; m < n_mels; ++m)
            w.data[static_cast<std::size_t>(m) * frames + static_cast<std::size_t>(c - start)] =
                (std::max(col[m], floor) + 4.0f) / 4.0f;
    }
    return w;
}

}  // namespace whisper
