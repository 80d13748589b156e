// A plain driver for the fuzz targets where libFuzzer is not available:
// runs each seed, every truncation of it at a stride, and a fixed number of
// seeded random mutations (bit flips, boundary integers, cuts, inserts).
//
//   fuzz_x [--runs N] [--seed S] SEED_FILE...
#include "fuzz_targets.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <random>
#include <sstream>
#include <string>
#include <vector>

namespace {

void run(const std::string& s) {
    LLVMFuzzerTestOneInput(reinterpret_cast<const std::uint8_t*>(s.data()), s.size());
}

std::string mutate(std::string s, std::mt19937_64& rng) {
    static const std::uint32_t boundary[] = {0, 1, 2, 3, 4, 7, 8, 0x7f, 0x80, 0xff, 0x100, 0xffff, 0x10000,
                                             0x7fffffff, 0x80000000u, 0xfffffffeu, 0xffffffffu};
    const int n = 1 + static_cast<int>(rng() % 6);
    for (int i = 0; i < n; ++i) {
        if (s.empty()) s.push_back(static_cast<char>(rng()));
        const std::size_t pos = rng() % s.size();
        switch (rng() % 7) {
        case 0: s[pos] ^= static_cast<char>(1u << (rng() % 8)); break;
        case 1: s[pos] = static_cast<char>(rng()); break;
        case 2: {
            const std::uint32_t v = boundary[rng() % (sizeof boundary / sizeof boundary[0])];
            for (int b = 0; b < 4 && pos + b < s.size(); ++b) s[pos + b] = static_cast<char>(v >> (8 * b));
            break;
        }
        case 3: s.resize(pos); break;
        case 4: s.insert(pos, std::string(1 + rng() % 16, static_cast<char>(rng()))); break;
        case 5: s.erase(pos, 1 + rng() % 16); break;
        case 6: {  // copy a piece of the input elsewhere
            const std::size_t from = rng() % s.size(), len = std::min<std::size_t>(1 + rng() % 32, s.size() - from);
            s.insert(pos, s.substr(from, len));
            break;
        }
        }
    }
    return s;
}

}  // namespace

int main(int argc, char** argv) {
    long runs = 2000;
    unsigned long long seed = 1;
    std::vector<std::string> inputs;
    for (int i = 1; i < argc; ++i) {
        const std::string a = argv[i];
        if (a == "--runs" && i + 1 < argc) {
            runs = std::atol(argv[++i]);
        } else if (a == "--seed" && i + 1 < argc) {
            seed = std::strtoull(argv[++i], nullptr, 10);
        } else {
            std::ifstream in(a, std::ios::binary);
            if (!in) {
                std::fprintf(stderr, "cannot read %s\n", a.c_str());
                return 2;
            }
            std::ostringstream ss;
            ss << in.rdbuf();
            inputs.push_back(ss.str());
        }
    }
    if (inputs.empty()) inputs.emplace_back();
    for (const auto& s : inputs) {
        run(s);
        const std::size_t stride = std::max<std::size_t>(1, s.size() / 200);
        for (std::size_t cut = 0; cut < s.size(); cut += stride) run(s.substr(0, cut));
    }
    std::mt19937_64 rng(seed);
    for (long r = 0; r < runs; ++r) run(mutate(inputs[rng() % inputs.size()], rng));
    std::printf("%ld mutated runs over %zu seeds: no crash\n", runs, inputs.size());
    return 0;
}
