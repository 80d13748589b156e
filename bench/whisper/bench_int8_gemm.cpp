// Speed of the int8 linear layer alone, for the shapes of `small`: the
// encoder's products (1500 rows) and a decoding step's (5 beam rows, the
// logits projection among them).
//
//   bench_int8_gemm [--threads 1,8] [--kernel best|avx2|scalar] [--reps N] [--warm] [--layer]
//
// Small products read their weights cold (from memory, as in a decoding step)
// unless --warm is given.
// Prints the median time of each product and its rate in multiply-adds.
// --layer instead times one encoder layer part by part, as the encoder runs
// it (1500 positions), and scales the parts to a window's 12 layers.
#include "bench/host_stats.h"
#include "engine/whisper/int8_rows.h"
#include "engine/whisper/nn_ops.h"

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <random>
#include <sstream>
#include <string>
#include <vector>

namespace {

using clk = std::chrono::steady_clock;

struct Shape {
    const char* name;
    int m, k, n;
};

double median(std::vector<double> v) {
    std::sort(v.begin(), v.end());
    return v[v.size() / 2];
}

whisper::Linear random_linear(int out, int in, whisper::Int8Kernel kernel, std::mt19937& rng) {
    std::normal_distribution<float> dist(0.0f, 1.0f);
    whisper::Linear lin;
    lin.out = out;
    lin.in = in;
    lin.w.resize(static_cast<std::size_t>(out) * in);
    for (float& x : lin.w) x = 0.05f * dist(rng);
    lin.bias.assign(out, 0.1f);
    lin.quantize(kernel);
    return lin;
}

// The encoder's layer norm: blocks of 32 rows over the pool.
void layer_norm_rows(const whisper::LayerNorm& ln, const float* x, int rows, int d, float* y, whisper::ThreadPool& pool) {
    pool.parallel_for((rows + 31) / 32, [&](int t) {
        const int r0 = t * 32;
        ln.forward(x + static_cast<std::size_t>(r0) * d, std::min(32, rows - r0), d, y + static_cast<std::size_t>(r0) * d);
    });
}

// One encoder layer of `small` (1500 positions, d 768, 12 heads, FFN 3072),
// each part timed on its own; medians over `reps` layers.
void time_layer(whisper::Int8Kernel kernel, const std::vector<int>& thread_counts, int reps) {
    constexpr int C = 1500, D = 768, F = 3072, H = 12, layers = 12;
    std::mt19937 rng(11);
    std::normal_distribution<float> dist(0.0f, 1.0f);
    const whisper::Linear qkv = random_linear(3 * D, D, kernel, rng), out = random_linear(D, D, kernel, rng),
                          fc1 = random_linear(F, D, kernel, rng), fc2 = random_linear(D, F, kernel, rng);
    whisper::LayerNorm ln;
    ln.gamma.assign(D, 1.0f);
    ln.beta.assign(D, 0.0f);
    std::vector<float> x(static_cast<std::size_t>(C) * D), a(x.size()), big(static_cast<std::size_t>(C) * 3 * D);
    whisper::Int8Activations qa, qf;
    for (float& v : x) v = dist(rng);
    const char* names[] = {"layer norm", "qkv", "attention", "out", "layer norm", "fc1 + gelu", "fc2"};
    constexpr int parts = 7;
    for (int t : thread_counts) {
        whisper::ThreadPool pool(t);
        omb_bench::Steal steal;
        std::vector<std::vector<double>> times(parts);
        std::vector<double> totals;
        for (int r = 0; r < reps + 1; ++r) {
            double part[parts];
            auto mark = clk::now();
            auto lap = [&](int i) {
                const auto now = clk::now();
                part[i] = std::chrono::duration<double>(now - mark).count();
                mark = now;
            };
            // As the encoder runs an int8 layer: norms straight into int8,
            // fc1's rows handed to fc2 in int8 only.
            whisper::layer_norm_quantized(ln, x.data(), C, D, kernel, qkv.q.cols_padded, qa, pool);
            lap(0);
            qkv.forward(qa, big.data(), pool);
            lap(1);
            whisper::attention(big.data(), 3 * D, big.data() + D, 3 * D, big.data() + 2 * D, 3 * D, a.data(), D, C, C,
                               H, D / H, -1, pool);
            lap(2);
            out.forward(a.data(), C, x.data(), pool, true);
            lap(3);
            whisper::layer_norm_quantized(ln, x.data(), C, D, kernel, fc1.q.cols_padded, qa, pool);
            lap(4);
            whisper::prepare_activations(qf, C, fc2.q.cols_padded);
            fc1.forward(qa, nullptr, pool, false, true, &qf);
            lap(5);
            fc2.forward(qf, x.data(), pool, true);
            lap(6);
            // Keep the residual stream's scale steady over the repetitions.
            layer_norm_rows(ln, x.data(), C, D, x.data(), pool);
            if (r == 0) continue;
            double sum = 0;
            for (int i = 0; i < parts; ++i) {
                times[i].push_back(part[i]);
                sum += part[i];
            }
            totals.push_back(sum);
        }
        std::printf("encoder layer, %d threads (x %d layers = one window):\n", t, layers);
        for (int i = 0; i < parts; ++i)
            std::printf("  %-11s %8.3f ms  %7.1f ms per window\n", names[i], median(times[i]) * 1e3,
                        median(times[i]) * 1e3 * layers);
        std::printf("  %-11s %8.3f ms  %7.1f ms per window | steal %.1f %% | load average %.1f\n", "total",
                    median(totals) * 1e3, median(totals) * 1e3 * layers, steal.percent(), omb_bench::load_average());
    }
}

}  // namespace

int main(int argc, char** argv) {
    std::vector<int> thread_counts = {1, 8};
    std::string kernel_name = "best";
    int reps = 0;
    bool cold = true, layer = false;
    for (int i = 1; i < argc; ++i) {
        const std::string a = argv[i];
        const std::string v = i + 1 < argc ? argv[i + 1] : "";
        if (a == "--threads") {
            thread_counts.clear();
            std::stringstream ss(v);
            std::string t;
            while (std::getline(ss, t, ',')) thread_counts.push_back(std::atoi(t.c_str()));
            ++i;
        } else if (a == "--kernel") {
            kernel_name = v;
            ++i;
        } else if (a == "--warm") {
            cold = false;
        } else if (a == "--layer") {
            layer = true;
        } else if (a == "--reps") {
            reps = std::atoi(v.c_str());
            ++i;
        } else {
            std::fprintf(stderr, "usage: %s [--threads 1,8] [--kernel best|avx2|scalar] [--reps N] [--warm] [--layer]\n",
                         argv[0]);
            return 2;
        }
    }
    whisper::Int8Kernel kernel = whisper::best_int8_kernel();
    if (kernel_name == "avx2") kernel = whisper::Int8Kernel::Avx2;
    else if (kernel_name == "scalar") kernel = whisper::Int8Kernel::Scalar;
    if (!whisper::int8_kernel_supported(kernel)) {
        std::fprintf(stderr, "kernel %s not available\n", kernel_name.c_str());
        return 1;
    }
    if (layer) {
        whisper::use_single_threaded_blas();  // as the model does: our pool is the one level of threads
        std::printf("kernel %s\n", whisper::int8_kernel_name(kernel));
        time_layer(kernel, thread_counts, reps > 0 ? reps : 12);
        return 0;
    }
    const Shape shapes[] = {
        {"enc qkv", 1500, 768, 2304}, {"enc fc1", 1500, 768, 3072}, {"enc fc2", 1500, 3072, 768},
        {"dec qkv", 5, 768, 2304},    {"dec out", 5, 768, 768},     {"dec fc1", 5, 768, 3072},
        {"dec fc2", 5, 3072, 768},    {"logits", 5, 768, 51865},    {"1 row", 1, 768, 768},
    };
    std::mt19937 rng(7);
    std::normal_distribution<float> dist(0.0f, 1.0f);
    std::printf("kernel %s\n", whisper::int8_kernel_name(kernel));
    omb_bench::Steal steal;
    for (const Shape& s : shapes) {
        whisper::Linear lin;
        lin.out = s.n;
        lin.in = s.k;
        lin.w.resize(static_cast<std::size_t>(s.n) * s.k);
        for (float& x : lin.w) x = 0.05f * dist(rng);
        lin.bias.assign(s.n, 0.1f);
        lin.quantize(kernel);
        // A decoding step reads each layer's weights from memory, not from a
        // warm cache: cycle through copies that together exceed the L3.
        const std::size_t bytes = static_cast<std::size_t>(s.n) * s.k;
        const int copies = cold && s.m < 100 ? static_cast<int>(std::max<std::size_t>(1, (96u << 20) / bytes)) : 1;
        std::vector<whisper::Linear> layers(copies, lin);
        std::vector<float> x(static_cast<std::size_t>(s.m) * s.k), y(static_cast<std::size_t>(s.m) * s.n);
        for (float& v : x) v = dist(rng);
        for (int t : thread_counts) {
            whisper::ThreadPool pool(t);
            const int n = reps > 0 ? reps : (s.m > 100 ? 5 : 60);
            std::vector<double> times;
            for (int r = 0; r < n + 1; ++r) {
                const auto a = clk::now();
                layers[r % copies].forward(x.data(), s.m, y.data(), pool);
                const auto b = clk::now();
                if (r > 0) times.push_back(std::chrono::duration<double>(b - a).count());
            }
            const double sec = median(times);
            std::printf("%-8s M %5d K %5d N %6d threads %d: %9.3f ms  %7.1f GMAC/s\n", s.name, s.m, s.k, s.n, t,
                        sec * 1e3, double(s.m) * s.k * s.n / sec / 1e9);
        }
    }
    std::printf("steal %.1f %% | load average %.1f\n", steal.percent(), omb_bench::load_average());
    return 0;
}
