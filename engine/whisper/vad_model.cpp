// The Silero v6 16 kHz network, window by window.
#include "vad.h"
#include "onnx_weights.h"
#include "simd.h"

#include <algorithm>
#include <atomic>
#include <cmath>
#include <filesystem>
#include <stdexcept>

namespace whisper::vad {
namespace {

constexpr int kFft = 256;
constexpr int kHop = 128;
constexpr int kBins = 129;
constexpr int kInput = kWindow + kContext;   // 576
constexpr int kPadded = kInput + 64;         // reflect padding on the right
constexpr int kFrames = (kPadded - kFft) / kHop + 1;  // 4
constexpr int kHidden = 128;

// Finds the tensor named `suffix` of the 16 kHz network. The file also holds
// an 8 kHz network with the same names under another prefix; the prefix is
// taken from the STFT basis, whose shape tells the two apart.
const onnx::Tensor& find(const std::map<std::string, onnx::Tensor>& all, const std::string& prefix,
                         const std::string& suffix, const std::vector<std::int64_t>& dims) {
    auto it = all.find(prefix + suffix);
    if (it == all.end() || it->second.dims != dims)
        throw std::runtime_error("voice-activity model: tensor " + suffix + " not found");
    return it->second;
}

std::string network_prefix(const std::map<std::string, onnx::Tensor>& all) {
    const std::string suffix = "stft.forward_basis_buffer";
    std::string prefix;
    int hits = 0;
    for (const auto& [name, t] : all) {
        if (name.size() >= suffix.size() && name.compare(name.size() - suffix.size(), suffix.size(), suffix) == 0 &&
            t.dims == std::vector<std::int64_t>{258, 1, kFft}) {
            prefix = name.substr(0, name.size() - suffix.size());
            ++hits;
        }
    }
    if (hits != 1) throw std::runtime_error("voice-activity model: no single 16 kHz network in the file");
    return prefix;
}

std::atomic<bool> vector_kernels_allowed{true};

bool vector_kernels() { return cpu_has_avx512f() && vector_kernels_allowed.load(std::memory_order_relaxed); }

// acc[o] += w[o] * x for o < n: each product and sum rounded on its own, as
// the portable loops compute them, sixteen outputs at a time.
__attribute__((target("avx512f"))) void scaled_add_avx512(float* acc, const float* w, float x, int n) {
    constexpr int rnd = _MM_FROUND_TO_NEAREST_INT | _MM_FROUND_NO_EXC;
    const __m512 xv = _mm512_set1_ps(x);
    int o = 0;
    for (; o + 16 <= n; o += 16)
        _mm512_storeu_ps(acc + o, _mm512_add_round_ps(_mm512_loadu_ps(acc + o),
                                                      _mm512_mul_round_ps(_mm512_loadu_ps(w + o), xv, rnd), rnd));
    if (o < n) {
        const __mmask16 m = static_cast<__mmask16>((1u << (n - o)) - 1);
        _mm512_mask_storeu_ps(acc + o, m,
                              _mm512_add_round_ps(_mm512_maskz_loadu_ps(m, acc + o),
                                                  _mm512_mul_round_ps(_mm512_maskz_loadu_ps(m, w + o), xv, rnd), rnd));
    }
}

inline void scaled_add(bool vec, float* __restrict acc, const float* __restrict w, float x, int n) {
    if (vec) {
        scaled_add_avx512(acc, w, x, n);
        return;
    }
    for (int o = 0; o < n; ++o) acc[o] += w[o] * x;
}

// gs[g] += wi[g] * bk + wh[g] * hk over k, for the 512 gates: the portable
// loop's own products and sums (rounded one by one, never fused) in its order,
// sixteen gates at a time.
__attribute__((target("avx512f"))) void gate_sums_avx512(const float* w_ih_t, const float* w_hh_t, const float* b,
                                                         const float* h, float* gs) {
    constexpr int rnd = _MM_FROUND_TO_NEAREST_INT | _MM_FROUND_NO_EXC;
    constexpr int kVectors = 4 * kHidden / 16;  // 32
    constexpr int kHalf = kVectors / 2;         // accumulators held at once
    for (int part = 0; part < 2; ++part) {
        __m512 acc[kHalf];
        for (int v = 0; v < kHalf; ++v) acc[v] = _mm512_loadu_ps(gs + 16 * (part * kHalf + v));
        for (int k = 0; k < kHidden; ++k) {
            const __m512 bk = _mm512_set1_ps(b[k]), hk = _mm512_set1_ps(h[k]);
            const float* wi = w_ih_t + static_cast<std::size_t>(k) * 4 * kHidden + 16 * part * kHalf;
            const float* wh = w_hh_t + static_cast<std::size_t>(k) * 4 * kHidden + 16 * part * kHalf;
#pragma GCC unroll 16
            for (int v = 0; v < kHalf; ++v) {
                const __m512 ti = _mm512_mul_round_ps(_mm512_loadu_ps(wi + 16 * v), bk, rnd);
                const __m512 th = _mm512_mul_round_ps(_mm512_loadu_ps(wh + 16 * v), hk, rnd);
                acc[v] = _mm512_add_round_ps(acc[v], _mm512_add_round_ps(ti, th, rnd), rnd);
            }
        }
        for (int v = 0; v < kHalf; ++v) _mm512_storeu_ps(gs + 16 * (part * kHalf + v), acc[v]);
    }
}

float sigmoid(float x) { return 1.0f / (1.0f + std::exp(-x)); }

// y[out, t_out] = relu(b + sum w[out, in, k] * x[in, t*stride + k - 1]), with
// the weights as [k, in, out]: every output adds its terms in (k, in) order.
void conv_relu(const std::vector<float>& x, int cin, int t_in, const std::vector<float>& w_t,
               const std::vector<float>& b, int cout, int stride, std::vector<float>& y, int& t_out,
               std::vector<float>& acc, bool vec) {
    t_out = (t_in + 2 - 3) / stride + 1;
    y.assign(static_cast<std::size_t>(cout) * t_out, 0.0f);
    acc.resize(static_cast<std::size_t>(cout));
    float* __restrict sum = acc.data();
    for (int t = 0; t < t_out; ++t) {
        std::copy(b.begin(), b.begin() + cout, acc.begin());
        for (int k = 0; k < 3; ++k) {
            const int src = t * stride + k - 1;
            if (src < 0 || src >= t_in) continue;
            for (int i = 0; i < cin; ++i) {
                const float xi = x[static_cast<std::size_t>(i) * t_in + src];
                scaled_add(vec, sum, &w_t[(static_cast<std::size_t>(k) * cin + i) * cout], xi, cout);
            }
        }
        for (int o = 0; o < cout; ++o) y[static_cast<std::size_t>(o) * t_out + t] = std::max(acc[o], 0.0f);
    }
}

// [rows, cols] -> [cols, rows].
std::vector<float> transposed(const std::vector<float>& m, std::size_t rows, std::size_t cols) {
    std::vector<float> t(m.size());
    for (std::size_t r = 0; r < rows; ++r)
        for (std::size_t c = 0; c < cols; ++c) t[c * rows + r] = m[r * cols + c];
    return t;
}

}  // namespace

SileroModel SileroModel::load(const std::string& onnx_path) {
    std::map<std::string, onnx::Tensor> all;
    try {
        all = onnx::read_float_tensors_file(onnx_path);
    } catch (const std::exception& e) {
        throw std::runtime_error("voice-activity model " + onnx_path + ": " + e.what());
    }
    SileroModel m;
    Weights& w = m.w_;
    const std::string pre = network_prefix(all);
    w.stft = find(all, pre, "stft.forward_basis_buffer", {258, 1, kFft}).values;
    for (int i = 0; i < 4; ++i) {
        std::string p = "encoder." + std::to_string(i) + ".reparam_conv.";
        w.conv_w[i] = find(all, pre, p + "weight", {w.conv_out[i], w.conv_in[i], 3}).values;
        w.conv_b[i] = find(all, pre, p + "bias", {w.conv_out[i]}).values;
    }
    w.w_ih = find(all, pre, "decoder.rnn.weight_ih", {4 * kHidden, kHidden}).values;
    w.w_hh = find(all, pre, "decoder.rnn.weight_hh", {4 * kHidden, kHidden}).values;
    w.b_ih = find(all, pre, "decoder.rnn.bias_ih", {4 * kHidden}).values;
    w.b_hh = find(all, pre, "decoder.rnn.bias_hh", {4 * kHidden}).values;
    w.out_w = find(all, pre, "decoder.decoder.2.weight", {1, kHidden, 1}).values;
    w.out_b = find(all, pre, "decoder.decoder.2.bias", {1}).values.at(0);
    w.stft_t = transposed(w.stft, 2 * kBins, kFft);
    for (int i = 0; i < 4; ++i) {
        // [out, in, 3] -> [3, in, out]
        const std::size_t co = static_cast<std::size_t>(w.conv_out[i]), ci = static_cast<std::size_t>(w.conv_in[i]);
        w.conv_t[i].resize(co * ci * 3);
        for (std::size_t o = 0; o < co; ++o)
            for (std::size_t c = 0; c < ci; ++c)
                for (std::size_t k = 0; k < 3; ++k) w.conv_t[i][(k * ci + c) * co + o] = w.conv_w[i][(o * ci + c) * 3 + k];
    }
    w.w_ih_t = transposed(w.w_ih, 4 * kHidden, kHidden);
    w.w_hh_t = transposed(w.w_hh, 4 * kHidden, kHidden);
    return m;
}

namespace {

// The part of one window's network that does not depend on the windows before
// it (spectrum and convolutions), with its scratch: one per task.
struct Front {
    std::vector<float> x = std::vector<float>(kPadded), mag = std::vector<float>(static_cast<std::size_t>(kBins) * kFrames);
    std::vector<float> a, b, acc;
    std::vector<float> spec = std::vector<float>(2 * kBins);

    // `in` holds the previous window's last kContext samples and this
    // window's kWindow; `out` gets the recurrent layer's kHidden inputs.
    void run(const SileroModel::Weights& w_, const float* in, float* out) {
        const bool vec = vector_kernels();
        for (int j = 0; j < kInput; ++j) x[j] = in[j];
        for (int j = 0; j < kPadded - kInput; ++j) x[kInput + j] = x[kInput - 2 - j];

        for (int f = 0; f < kFrames; ++f) {
            const float* frame = &x[static_cast<std::size_t>(f) * kHop];
            std::fill(spec.begin(), spec.end(), 0.0f);
            float* __restrict sp = spec.data();
            for (int n = 0; n < kFft; ++n)
                scaled_add(vec, sp, &w_.stft_t[static_cast<std::size_t>(n) * 2 * kBins], frame[n], 2 * kBins);
            for (int k = 0; k < kBins; ++k) {
                const float re = spec[k], im = spec[kBins + k];
                mag[static_cast<std::size_t>(k) * kFrames + f] = std::sqrt(re * re + im * im);
            }
        }
        int t = kFrames, t_out = 0;
        conv_relu(mag, w_.conv_in[0], t, w_.conv_t[0], w_.conv_b[0], w_.conv_out[0], w_.conv_stride[0], a, t_out, acc, vec);
        t = t_out;
        conv_relu(a, w_.conv_in[1], t, w_.conv_t[1], w_.conv_b[1], w_.conv_out[1], w_.conv_stride[1], b, t_out, acc, vec);
        t = t_out;
        conv_relu(b, w_.conv_in[2], t, w_.conv_t[2], w_.conv_b[2], w_.conv_out[2], w_.conv_stride[2], a, t_out, acc, vec);
        t = t_out;
        conv_relu(a, w_.conv_in[3], t, w_.conv_t[3], w_.conv_b[3], w_.conv_out[3], w_.conv_stride[3], b, t_out, acc, vec);
        // b is now [128, 1].
        std::copy(b.begin(), b.begin() + kHidden, out);
    }
};

// Windows per task below which splitting is not worth it.
constexpr int kMinTaskWindows = 8;
constexpr int kMaxTasks = 16;

}  // namespace

struct SileroModel::Stream::State {
    std::vector<float> h = std::vector<float>(kHidden, 0.0f), c = std::vector<float>(kHidden, 0.0f);
    std::vector<float> gates = std::vector<float>(4 * kHidden);
    std::vector<std::unique_ptr<Front>> fronts = [] {
        std::vector<std::unique_ptr<Front>> v;
        v.push_back(std::make_unique<Front>());
        return v;
    }();
    std::vector<float> inputs;  // kHidden per window of the current piece

    // The recurrent layer and the output on one window's front values `b`;
    // the windows must come in order.
    float step(const Weights& w_, const float* b) {
        float* __restrict gs = gates.data();
        for (int g = 0; g < 4 * kHidden; ++g) gs[g] = w_.b_ih[g] + w_.b_hh[g];
        if (vector_kernels()) {
            gate_sums_avx512(w_.w_ih_t.data(), w_.w_hh_t.data(), b, h.data(), gs);
        } else {
            for (int k = 0; k < kHidden; ++k) {
                const float bk = b[k], hk = h[k];
                const float* __restrict wi = &w_.w_ih_t[static_cast<std::size_t>(k) * 4 * kHidden];
                const float* __restrict wh = &w_.w_hh_t[static_cast<std::size_t>(k) * 4 * kHidden];
                for (int g = 0; g < 4 * kHidden; ++g) gs[g] += wi[g] * bk + wh[g] * hk;
            }
        }
        float out = w_.out_b;
        for (int k = 0; k < kHidden; ++k) {
            float ig = sigmoid(gates[k]);
            float fg = sigmoid(gates[kHidden + k]);
            float gg = std::tanh(gates[2 * kHidden + k]);
            float og = sigmoid(gates[3 * kHidden + k]);
            c[k] = fg * c[k] + ig * gg;
            h[k] = og * std::tanh(c[k]);
            out += w_.out_w[k] * std::max(h[k], 0.0f);
        }
        return sigmoid(out);
    }

    // The probabilities of `windows` windows starting kWindow apart at `in`:
    // their fronts side by side on `par`'s threads, then the recurrent layer
    // through them in order.
    void run(const Weights& w_, const float* in, int windows, const ParallelFor& par, std::vector<float>& probs) {
        if (windows <= 0) return;
        const int tasks = par ? std::clamp(windows / kMinTaskWindows, 1, kMaxTasks) : 1;
        while (static_cast<int>(fronts.size()) < tasks) fronts.push_back(std::make_unique<Front>());
        inputs.resize(static_cast<std::size_t>(windows) * kHidden);
        run_parallel(par, tasks, [&](int t) {
            Front& front = *fronts[static_cast<std::size_t>(t)];
            const int lo = windows * t / tasks, hi = windows * (t + 1) / tasks;
            for (int k = lo; k < hi; ++k)
                front.run(w_, in + static_cast<std::size_t>(k) * kWindow, inputs.data() + static_cast<std::size_t>(k) * kHidden);
        });
        for (int k = 0; k < windows; ++k) probs.push_back(step(w_, inputs.data() + static_cast<std::size_t>(k) * kHidden));
    }
};

// Before the first window there is silence.
SileroModel::Stream::Stream(const SileroModel& model, ParallelFor par)
    : model_(model), state_(std::make_unique<State>()), pending_(kContext, 0.0f), par_(std::move(par)) {}

SileroModel::Stream::~Stream() = default;

void SileroModel::Stream::push(std::span<const float> samples, std::vector<float>& probs) {
    pending_.insert(pending_.end(), samples.begin(), samples.end());
    const std::size_t have = pending_.size();
    const int windows = have >= static_cast<std::size_t>(kInput) ? static_cast<int>((have - kInput) / kWindow) + 1 : 0;
    state_->run(model_.w_, pending_.data(), windows, par_, probs);
    const std::size_t used = static_cast<std::size_t>(windows) * kWindow;
    pending_.erase(pending_.begin(), pending_.begin() + static_cast<std::ptrdiff_t>(used));
}

void SileroModel::Stream::finish(std::vector<float>& probs) {
    // The audio is padded to whole windows, always by at least one sample.
    pending_.resize(kInput, 0.0f);
    state_->run(model_.w_, pending_.data(), 1, par_, probs);
    pending_.assign(kContext, 0.0f);
}

std::vector<float> SileroModel::probabilities(std::span<const float> audio) const {
    std::vector<float> probs;
    probs.reserve(audio.size() / kWindow + 1);
    Stream stream(*this);
    constexpr std::size_t kPiece = 1 << 16;  // keeps the stream's own copy small
    for (std::size_t at = 0; at < audio.size(); at += kPiece)
        stream.push(audio.subspan(at, std::min(kPiece, audio.size() - at)), probs);
    stream.finish(probs);
    return probs;
}

void allow_vector_kernels(bool allowed) { vector_kernels_allowed.store(allowed, std::memory_order_relaxed); }

std::string find_model_file(const std::string& explicit_path, const std::string& program_dir) {
    namespace fs = std::filesystem;
    std::error_code ec;
    if (!explicit_path.empty()) return fs::is_regular_file(explicit_path, ec) ? explicit_path : std::string();
    if (program_dir.empty()) return {};
    fs::path p = fs::path(program_dir) / "silero_vad_v6.onnx";
    return fs::is_regular_file(p, ec) ? p.string() : std::string();
}

}  // namespace whisper::vad
