#include "engine/whisper/features.h"

#include "engine/whisper/mel_filters.h"

#include <algorithm>
#include <cmath>
#include <functional>
#include <memory>
#include <utility>
#include <stdexcept>

namespace whisper {

namespace {

constexpr int kFftSize = 400;
constexpr int kBins = kFftBins;
constexpr int kPad = kFftSize / 2;

// Power spectrum of a real frame of even length n: the frame's even and odd
// samples make one complex signal of n/2 points, whose transform (iterative
// mixed radix, decimation in time) is then split into the real signal's n/2 + 1
// bins. 400 = 2 * 2^3 * 5^2.
class RealPowerSpectrum {
public:
    explicit RealPowerSpectrum(int n) : n_(n), h_(n / 2) {
        if (n < 2 || n % 2 != 0) throw std::invalid_argument("RealPowerSpectrum: the length must be even");
        int m = h_;
        for (int p : {4, 2, 5, 3}) {
            while (m % p == 0) {
                radices_.push_back(p);
                m /= p;
            }
        }
        if (m != 1) radices_.push_back(m);  // a leftover prime runs as a plain DFT
        // Leaf order of the recursive split: output slot o starts from input order_[o].
        order_.resize(static_cast<std::size_t>(h_));
        fill_order(0, 1, 0, 0);
        // Stages run from the innermost split outwards; stage s combines groups
        // of span * p points, where span is the product of the radices after it.
        int span = 1;
        for (std::size_t level = radices_.size(); level-- > 0;) {
            const int p = radices_[level];
            Stage st;
            st.p = p;
            st.span = span;
            const int len = p * span;
            for (int k = 0; k < span; ++k)
                for (int r = 0; r < p; ++r) {
                    const double a = -2.0 * M_PI * static_cast<double>(r) * k / len;
                    st.twiddle_re.push_back(std::cos(a));
                    st.twiddle_im.push_back(std::sin(a));
                }
            for (int q = 0; q < p; ++q)
                for (int r = 0; r < p; ++r) {
                    const double a = -2.0 * M_PI * static_cast<double>((r * q) % p) / p;
                    st.root_re.push_back(std::cos(a));
                    st.root_im.push_back(std::sin(a));
                }
            stages_.push_back(std::move(st));
            span = len;
        }
        for (int k = 0; k <= h_; ++k) {
            const double a = -2.0 * M_PI * k / n_;
            split_re_.push_back(std::cos(a));
            split_im_.push_back(std::sin(a));
        }
        re_.resize(static_cast<std::size_t>(h_));
        im_.resize(static_cast<std::size_t>(h_));
        t_re_.resize(radices_.empty() ? 1 : static_cast<std::size_t>(*std::max_element(radices_.begin(), radices_.end())));
        t_im_.resize(t_re_.size());
    }

    // power[k] = |X_k|^2 for k in [0, n/2], X the DFT of x[0..n).
    void run(const double* x, double* power) {
        for (int o = 0; o < h_; ++o) {
            const int j = order_[static_cast<std::size_t>(o)];
            re_[static_cast<std::size_t>(o)] = x[2 * j];
            im_[static_cast<std::size_t>(o)] = x[2 * j + 1];
        }
        for (const Stage& st : stages_) {
            switch (st.p) {
            case 2: combine<2>(st); break;
            case 4: combine<4>(st); break;
            case 5: combine<5>(st); break;
            default: combine<0>(st); break;
            }
        }
        // Z = E + iO with E, O the transforms of the even and odd samples:
        // X_k = E_k + W_n^k O_k.
        for (int k = 0; k <= h_; ++k) {
            const std::size_t a = static_cast<std::size_t>(k % h_), b = static_cast<std::size_t>((h_ - k) % h_);
            const double zr = re_[a], zi = im_[a], cr = re_[b], ci = -im_[b];
            const double er = 0.5 * (zr + cr), ei = 0.5 * (zi + ci);
            const double or_ = 0.5 * (zi - ci), oi = -0.5 * (zr - cr);
            const double wr = split_re_[static_cast<std::size_t>(k)], wi = split_im_[static_cast<std::size_t>(k)];
            const double xr = er + (wr * or_ - wi * oi), xi = ei + (wr * oi + wi * or_);
            power[k] = xr * xr + xi * xi;
        }
    }

private:
    struct Stage {
        int p = 0, span = 0;
        std::vector<double> twiddle_re, twiddle_im;  // [k][r]: W_{p span}^{r k}
        std::vector<double> root_re, root_im;        // [q][r]: W_p^{r q}
    };

    void fill_order(int out, int stride, int first, std::size_t level) {
        if (level == radices_.size()) {
            order_[static_cast<std::size_t>(out)] = first;
            return;
        }
        const int p = radices_[level];
        int m = h_ / stride;
        m /= p;
        for (int r = 0; r < p; ++r) fill_order(out + r * m, stride * p, first + r * stride, level + 1);
    }

    // One stage; P is the radix when known at compile time, 0 for a radix
    // taken from the stage (a leftover prime).
    template <int P>
    void combine(const Stage& st) {
        const int p = P > 0 ? P : st.p, span = st.span, len = p * span;
        double fixed_re[P > 0 ? P : 1], fixed_im[P > 0 ? P : 1];
        double* tr = P > 0 ? fixed_re : t_re_.data();
        double* ti = P > 0 ? fixed_im : t_im_.data();
        for (int base = 0; base < h_; base += len) {
            for (int k = 0; k < span; ++k) {
                const double* wr = &st.twiddle_re[static_cast<std::size_t>(k) * p];
                const double* wi = &st.twiddle_im[static_cast<std::size_t>(k) * p];
                for (int r = 0; r < p; ++r) {
                    const std::size_t at = static_cast<std::size_t>(base + r * span + k);
                    const double yr = re_[at], yi = im_[at];
                    tr[r] = wr[r] * yr - wi[r] * yi;
                    ti[r] = wr[r] * yi + wi[r] * yr;
                }
                for (int q = 0; q < p; ++q) {
                    const double* rr = &st.root_re[static_cast<std::size_t>(q) * p];
                    const double* ri = &st.root_im[static_cast<std::size_t>(q) * p];
                    double ar = 0.0, ai = 0.0;
                    for (int r = 0; r < p; ++r) {
                        ar += rr[r] * tr[r] - ri[r] * ti[r];
                        ai += rr[r] * ti[r] + ri[r] * tr[r];
                    }
                    const std::size_t at = static_cast<std::size_t>(base + q * span + k);
                    re_[at] = ar;
                    im_[at] = ai;
                }
            }
        }
    }

    int n_, h_;
    std::vector<int> radices_;
    std::vector<int> order_;
    std::vector<Stage> stages_;
    std::vector<double> split_re_, split_im_;
    std::vector<double> re_, im_, t_re_, t_im_;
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
    explicit Impl(int n_mels) : n_mels(n_mels), spectrum(kFftSize), frame(kFftSize), power(kBins), window(kFftSize) {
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
    RealPowerSpectrum spectrum;
    std::vector<double> frame;
    std::vector<double> power;
    std::vector<double> window;
};

MelColumns::MelColumns(int n_mels) : impl_(std::make_unique<Impl>(n_mels)) {}
MelColumns::~MelColumns() = default;
int MelColumns::n_mels() const { return impl_->n_mels; }

void MelColumns::column(const double* x, float* out) {
    Impl& s = *impl_;
    for (int n = 0; n < kFftSize; ++n) s.frame[n] = x[n] * s.window[n];
    s.spectrum.run(s.frame.data(), s.power.data());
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
