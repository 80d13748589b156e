#include "engine/whisper/features.h"

#include "engine/whisper/mel_filters.h"

#include <algorithm>
#include <cmath>
#include <complex>
#include <functional>
#include <memory>
#include <utility>
#include <stdexcept>

namespace whisper {

namespace {

constexpr int kFftSize = 400;
constexpr int kBins = kFftBins;
constexpr int kPad = kFftSize / 2;

using cd = std::complex<double>;

// Mixed-radix decimation-in-time DFT of a fixed size; 400 = 2^4 * 5^2.
class Fft {
public:
    explicit Fft(int n) : n_(n), twiddle_(static_cast<std::size_t>(n)), scratch_(static_cast<std::size_t>(n)) {
        for (int j = 0; j < n; ++j) twiddle_[j] = std::polar(1.0, -2.0 * M_PI * j / n);
        int m = n;
        for (int p : {4, 2, 5, 3}) {
            while (m % p == 0) {
                factors_.push_back(p);
                m /= p;
            }
        }
        if (m != 1) factors_.push_back(m);  // a leftover prime runs as a plain DFT
    }

    void run(const cd* in, cd* out) { step(in, out, n_, 1, 0); }

private:
    void step(const cd* in, cd* out, int n, int stride, std::size_t level) {
        if (n == 1) {
            out[0] = in[0];
            return;
        }
        const int p = factors_[level];
        const int m = n / p;
        for (int r = 0; r < p; ++r) step(in + r * stride, out + r * m, m, stride * p, level + 1);
        // Combine p sub-transforms of length m: X[k + q m] = sum_r W_n^{r (k + q m)} Y_r[k].
        const int tw_step = n_ / n;
        cd* tmp = scratch_.data();
        for (int k = 0; k < m; ++k) {
            for (int q = 0; q < p; ++q) {
                cd acc = 0;
                const int idx = k + q * m;
                const int stride_t = idx * tw_step;  // < n_
                int t = 0;                           // r * stride_t mod n_
                for (int r = 0; r < p; ++r) {
                    acc += twiddle_[t] * out[r * m + k];
                    t += stride_t;
                    if (t >= n_) t -= n_;
                }
                tmp[idx] = acc;
            }
        }
        std::copy(tmp, tmp + n, out);
    }

    int n_;
    std::vector<cd> twiddle_;
    std::vector<cd> scratch_;
    std::vector<int> factors_;
};

// Index into a signal of length `len` reflected at both ends without
// repeating the edge sample.
long reflect(long i, long len) {
    if (len == 1) return 0;
    const long period = 2 * (len - 1);
    i %= period;
    if (i < 0) i += period;
    return i < len ? i : period - i;
}

}  // namespace

struct MelColumns::Impl {
    explicit Impl(int n_mels) : n_mels(n_mels), fft(kFftSize), in(kFftSize), out(kFftSize), power(kBins), window(kFftSize) {
        if (n_mels <= 0) throw std::invalid_argument("compute_log_mel: n_mels must be positive");
        // Each filter is non-zero on a short run of bins; keep only that run.
        bank = mel_filter_bank(n_mels);
        runs.assign(static_cast<std::size_t>(n_mels), {0, 0});
        for (int m = 0; m < n_mels; ++m) {
            const float* row = bank.data() + static_cast<std::size_t>(m) * kFftBins;
            int first = kFftBins, last = -1;
            for (int k = 0; k < kFftBins; ++k) {
                if (row[k] != 0.0f) {
                    first = std::min(first, k);
                    last = k;
                }
            }
            if (last >= 0) runs[m] = {first, last + 1};
        }
        for (int n = 0; n < kFftSize; ++n) window[n] = 0.5 - 0.5 * std::cos(2.0 * M_PI * n / kFftSize);
    }
    int n_mels;
    std::vector<float> bank;
    std::vector<std::pair<int, int>> runs;
    Fft fft;
    std::vector<cd> in, out;
    std::vector<double> power;
    std::vector<double> window;
};

MelColumns::MelColumns(int n_mels) : impl_(std::make_unique<Impl>(n_mels)) {}
MelColumns::~MelColumns() = default;
int MelColumns::n_mels() const { return impl_->n_mels; }

void MelColumns::column(const double* x, float* out) {
    Impl& s = *impl_;
    for (int n = 0; n < kFftSize; ++n) s.in[n] = cd(x[n] * s.window[n], 0.0);
    s.fft.run(s.in.data(), s.out.data());
    for (int k = 0; k < kBins; ++k) s.power[k] = std::norm(s.out[k]);
    for (int m = 0; m < s.n_mels; ++m) {
        const float* row = s.bank.data() + static_cast<std::size_t>(m) * kFftBins;
        double acc = 0.0;
        for (int k = s.runs[m].first; k < s.runs[m].second; ++k) acc += static_cast<double>(row[k]) * s.power[k];
        out[m] = std::log10(std::max(static_cast<float>(acc), 1e-10f));
    }
}

long mel_frame_count(long samples) { return (samples + kHopLength) / kHopLength; }

double padded_sample(long i, long samples, const std::function<float(long)>& at) {
    const long j = reflect(i, samples + kHopLength);
    return j < samples ? static_cast<double>(at(j)) : 0.0;
}

LogMel compute_log_mel(std::span<const float> samples, int n_mels) {
    MelColumns columns(n_mels);
    // The signal is the audio plus one hop of trailing zeros, reflect-padded
    // by half a window on both sides.
    const long n = static_cast<long>(samples.size());
    const std::function<float(long)> at = [&](long j) { return samples[static_cast<std::size_t>(j)]; };
    const long frames = mel_frame_count(n);  // the frame past the last full hop is dropped

    LogMel mel;
    mel.n_mels = n_mels;
    mel.n_frames = static_cast<int>(frames);
    mel.data.assign(static_cast<std::size_t>(n_mels) * static_cast<std::size_t>(frames), 0.0f);

    std::vector<double> x(kFftSize);
    std::vector<float> col(static_cast<std::size_t>(n_mels));
    float global_max = -INFINITY;
    for (long f = 0; f < frames; ++f) {
        const long base = f * kHopLength - kPad;  // padded index 0 is signal index -kPad
        const bool inside = base >= 0 && base + kFftSize <= n;
        for (int k = 0; k < kFftSize; ++k)
            x[k] = inside ? samples[static_cast<std::size_t>(base + k)] : padded_sample(base + k, n, at);
        columns.column(x.data(), col.data());
        for (int m = 0; m < n_mels; ++m) {
            mel.data[static_cast<std::size_t>(m) * frames + f] = col[m];
            global_max = std::max(global_max, col[m]);
        }
    }
    const float floor = global_max - 8.0f;
    for (float& v : mel.data) v = (std::max(v, floor) + 4.0f) / 4.0f;
    return mel;
}

MelWindow mel_window(const LogMel& mel, int start, int count, int frames) {
    if (frames < 0) throw std::invalid_argument("mel_window: negative frame count");
    MelWindow w;
    w.n_mels = mel.n_mels;
    w.n_frames = frames;
    w.data.assign(static_cast<std::size_t>(mel.n_mels) * static_cast<std::size_t>(frames), 0.0f);
    const int from = std::max(start, 0);
    const int to = std::min({start + std::max(count, 0), start + frames, mel.n_frames});
    for (int m = 0; m < mel.n_mels; ++m) {
        for (int c = from; c < to; ++c) {
            w.data[static_cast<std::size_t>(m) * frames + (c - start)] =
                mel.data[static_cast<std::size_t>(m) * mel.n_frames + c];
        }
    }
    return w;
}

}  // namespace whisper
