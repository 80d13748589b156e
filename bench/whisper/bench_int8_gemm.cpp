// Speed of the int8 linear layer alone, for the shapes of `small`: the
// encoder's products (1500 rows) and a decoding step's (5 beam rows, the
// logits projection among them).
//
//   bench_int8_gemm [--threads 1,8] [--kernel best|avx2|scalar] [--reps N] [--warm]
//
// Small products read their weights cold (from memory, as in a decoding step)
// unless --warm is given.
// Prints the median time of each product and its rate in multiply-adds.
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

}  // namespace

int main(int argc, char** argv) {
    std::vector<int> thread_counts = {1, 8};
    std::string kernel_name = "best";
    int reps = 0;
    bool cold = true;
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
        } else if (a == "--reps") {
            reps = std::atoi(v.c_str());
            ++i;
        } else {
            std::fprintf(stderr, "usage: %s [--threads 1,8] [--kernel best|avx2|scalar] [--reps N] [--warm]\n", argv[0]);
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
    const Shape shapes[] = {
        {"enc qkv", 1500, 768, 2304}, {"enc fc1", 1500, 768, 3072}, {"enc fc2", 1500, 3072, 768},
        {"dec qkv", 5, 768, 2304},    {"dec out", 5, 768, 768},     {"dec fc1", 5, 768, 3072},
        {"dec fc2", 5, 3072, 768},    {"logits", 5, 768, 51865},    {"1 row", 1, 768, 768},
    };
    std::mt19937 rng(7);
    std::normal_distribution<float> dist(0.0f, 1.0f);
    std::printf("kernel %s\n", whisper::int8_kernel_name(kernel));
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
    return 0;
}
