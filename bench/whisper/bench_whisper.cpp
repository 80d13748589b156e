// Speed and memory of the Whisper network on a random model with the real
// shapes of `small` (d_model 768, 12 + 12 layers, vocabulary 51865).
//
//   bench_whisper [--model DIR] [--threads 8] [--rounds 3] [--compute int8,float32]
//
// Without --model, the random model.bin (float16, as converted checkpoints
// are) is written once to $TMPDIR/omb_bench_small. Each compute type runs in
// a child process of its own so that its peak memory is its own. Printed per
// round and as medians: encoder time per 30 s window, decoder tokens per
// second with 5 beams, a 60 s live chunk (two windows, 75 steps x 5 beams
// each: 150 tokens of text), the longer comparison run (two windows, 220
// steps x 5 beams), peak resident memory and hypervisor steal.
#include "engine/whisper/model.h"
#include "bench/host_stats.h"

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <numeric>
#include <random>
#include <spawn.h>
#include <sstream>
#include <string>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

extern char** environ;

namespace {

using omb_bench::load_average;
using omb_bench::Steal;

using clk = std::chrono::steady_clock;
double secs(clk::time_point a, clk::time_point b) { return std::chrono::duration<double>(b - a).count(); }

double median(std::vector<double> v) {
    std::sort(v.begin(), v.end());
    return v.empty() ? 0 : v[v.size() / 2];
}

long peak_rss_kb() {
    std::ifstream in("/proc/self/status");
    std::string line;
    while (std::getline(in, line))
        if (line.rfind("VmHWM:", 0) == 0) return std::atol(line.c_str() + 6);
    return -1;
}

// CPU seconds used by this process so far (all threads).
double cpu_seconds() {
    rusage u{};
    getrusage(RUSAGE_SELF, &u);
    return u.ru_utime.tv_sec + u.ru_stime.tv_sec + 1e-6 * (u.ru_utime.tv_usec + u.ru_stime.tv_usec);
}

whisper::MelWindow random_mel(const whisper::ModelDims& d, unsigned seed) {
    whisper::MelWindow m;
    m.n_mels = d.n_mels;
    m.n_frames = 2 * d.n_audio_ctx;
    m.data.resize(static_cast<std::size_t>(m.n_mels) * m.n_frames);
    std::mt19937 rng(seed);
    std::uniform_real_distribution<float> u(-1.5f, 1.5f);
    for (float& x : m.data) x = u(rng);
    return m;
}

// Beam search work without the decoding rules: every step scores the beams'
// log-probabilities, keeps the best `beams` continuations, reorders the
// caches and runs the next step. Special tokens are never chosen.
int beam_steps(const whisper::Model& model, std::shared_ptr<const whisper::EncodedWindow> w, int beams, int steps) {
    const int V = model.dims().n_vocab;
    const int text_vocab = std::min(V, 50257);
    auto s = model.start(std::move(w));
    std::vector<float> logits;
    s->forward({{50258, 50259, 50359, 50363}}, logits);
    std::vector<double> score(1, 0.0);
    int evaluated = 0;
    std::vector<std::pair<double, int>> cand;
    for (int step = 0; step < steps; ++step) {
        const int B = s->batch();
        cand.clear();
        // Per row: log-sum-exp over the vocabulary, then only its best `beams`
        // continuations can be among the best `beams` overall.
        for (int b = 0; b < B; ++b) {
            const float* row = logits.data() + static_cast<std::size_t>(b) * V;
            const float mx = *std::max_element(row, row + V);
            float sum = 0;
            for (int i = 0; i < V; ++i) sum += std::exp(row[i] - mx);
            const double lse = mx + std::log(double(sum));
            std::vector<int> idx(text_vocab);
            std::iota(idx.begin(), idx.end(), 0);
            std::nth_element(idx.begin(), idx.begin() + beams, idx.end(),
                             [&](int x, int y) { return row[x] > row[y]; });
            for (int k = 0; k < beams; ++k) cand.emplace_back(score[b] + row[idx[k]] - lse, b * V + idx[k]);
        }
        std::vector<int> parents(beams);
        std::vector<std::vector<int>> next(beams);
        score.assign(beams, 0.0);
        for (int k = 0; k < beams; ++k) {
            parents[k] = cand[k].second / V;
            next[k] = {cand[k].second % V};
            score[k] = cand[k].first;
        }
        s->select(parents);
        s->forward(next, logits);
        evaluated += beams;
    }
    return evaluated;
}

struct Figures {
    std::vector<double> encoder, encoder_cpu, tokens_per_s, chunk60, long_run, steal, load;
    int chunk_tokens = 0, long_tokens = 0;
};

int run_child(const std::string& dir, const std::string& compute, int threads, int rounds) {
    auto t0 = clk::now();
    auto model = whisper::load_model(dir, {.compute_type = compute, .threads = threads, .weights_file = "model.bin"});
    const double load = secs(t0, clk::now());
    const long rss_loaded = peak_rss_kb();
    const auto& d = model->dims();
    std::printf("[%s] loaded %s in %.2f s: d_model %d, %d+%d layers, vocab %d, %d threads; peak RSS %.0f MB\n",
                compute.c_str(), model->weights_file().c_str(), load, d.d_model, d.n_encoder_layers,
                d.n_decoder_layers, d.n_vocab, model->threads(), rss_loaded / 1024.0);
    const auto mel1 = random_mel(d, 1), mel2 = random_mel(d, 2);
    Figures f;
    for (int r = 0; r < rounds; ++r) {
        Steal steal;
        const double c0 = cpu_seconds();
        auto a = clk::now();
        auto w1 = model->encode(mel1);
        auto b = clk::now();
        f.encoder.push_back(secs(a, b));
        f.encoder_cpu.push_back(cpu_seconds() - c0);

        // Decoder throughput alone: 5 beams, 100 steps on the encoded window.
        a = clk::now();
        const int n = beam_steps(*model, w1, 5, 100);
        f.tokens_per_s.push_back(n / secs(a, clk::now()));

        // A 60 s live chunk: two windows, 75 steps of 5 beams each (150 tokens of text).
        a = clk::now();
        f.chunk_tokens = 0;
        for (const auto* mel : {&mel1, &mel2}) f.chunk_tokens += beam_steps(*model, model->encode(*mel), 5, 75) / 5;
        f.chunk60.push_back(secs(a, clk::now()));

        // The comparison run: two windows, 220 steps x 5 beams each.
        a = clk::now();
        f.long_tokens = 0;
        for (const auto* mel : {&mel1, &mel2}) f.long_tokens += beam_steps(*model, model->encode(*mel), 5, 220);
        f.long_run.push_back(secs(a, clk::now()));
        f.steal.push_back(steal.percent());
        f.load.push_back(load_average());
        std::printf("[%s] round %d: encoder %.3f s (%.2f CPU s), decoder %.0f tokens/s, 60 s chunk %.2f s, "
                    "2 x 220 steps x 5 beams %.2f s, steal %.1f %%, load average %.1f\n",
                    compute.c_str(), r + 1, f.encoder.back(), f.encoder_cpu.back(), f.tokens_per_s.back(),
                    f.chunk60.back(), f.long_run.back(), f.steal.back(), f.load.back());
        std::fflush(stdout);
    }
    const double peak = peak_rss_kb() / 1024.0;
    std::printf("[%s] MEDIAN encoder (30 s window) %.3f s, %.2f CPU s | decoder beam 5 %.0f tokens/s | 60 s chunk "
                "(2 windows, %d tokens x 5 beams) %.2f s | 2 windows x 220 steps x 5 beams (%d evaluations) %.2f s | "
                "peak RSS %.0f MB | steal %.1f %% | load average %.1f\n",
                compute.c_str(), median(f.encoder), median(f.encoder_cpu), median(f.tokens_per_s), f.chunk_tokens, median(f.chunk60),
                f.long_tokens, median(f.long_run), peak, median(f.steal), median(f.load));
    if (compute == "int8") {
        std::printf("[int8] target encoder <= 1.0 s: %s; 60 s chunk <= 6 s: %s; peak memory <= 1 GB: %s\n",
                    median(f.encoder) <= 1.0 ? "met" : "MISSED", median(f.chunk60) <= 6.0 ? "met" : "MISSED",
                    peak <= 1024.0 ? "met" : "MISSED");
    }
    return 0;
}

std::string make_model() {
    namespace fs = std::filesystem;
    const fs::path dir = fs::temp_directory_path() / "omb_bench_small";
    if (fs::exists(dir / "model.bin") && fs::exists(dir / "config.json")) return dir.string();
    std::printf("writing a random model with the shapes of small to %s ...\n", dir.c_str());
    std::fflush(stdout);
    const std::string cmd = "OPENBLAS_NUM_THREADS=4 /usr/bin/python3 " + std::string(OMB_TOOLS_DIR) +
                            "/make_model.py " + dir.string() + " --shape small --dtype float16 --formats bin";
    if (std::system(cmd.c_str()) != 0) {
        std::fprintf(stderr, "could not write the model\n");
        std::exit(1);
    }
    return dir.string();
}

}  // namespace

int main(int argc, char** argv) {
    std::string dir, computes = "int8,float32", child;
    int threads = 8, rounds = 3;
    for (int i = 1; i < argc; ++i) {
        const std::string a = argv[i];
        auto next = [&] { return i + 1 < argc ? std::string(argv[++i]) : std::string(); };
        if (a == "--model") dir = next();
        else if (a == "--threads") threads = std::atoi(next().c_str());
        else if (a == "--rounds") rounds = std::atoi(next().c_str());
        else if (a == "--compute") computes = next();
        else if (a == "--child") child = next();
        else {
            std::fprintf(stderr, "usage: %s [--model DIR] [--threads N] [--rounds N] [--compute int8,float32]\n",
                         argv[0]);
            return 2;
        }
    }
    try {
        if (!child.empty()) return run_child(dir, child, threads, rounds);
        if (dir.empty()) dir = make_model();
        std::stringstream ss(computes);
        std::string c;
        while (std::getline(ss, c, ',')) {
            const std::string t = std::to_string(threads), r = std::to_string(rounds);
            std::vector<std::string> args = {"/proc/self/exe", "--model", dir, "--threads", t, "--rounds", r,
                                             "--child", c};
            std::vector<char*> av;
            for (auto& s : args) av.push_back(s.data());
            av.push_back(nullptr);
            pid_t pid;
            if (posix_spawn(&pid, "/proc/self/exe", nullptr, nullptr, av.data(), environ) != 0) {
                std::perror("posix_spawn");
                return 1;
            }
            int status = 0;
            waitpid(pid, &status, 0);
            if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) std::fprintf(stderr, "%s run failed\n", c.c_str());
        }
    } catch (const std::exception& e) {
        std::fprintf(stderr, "bench_whisper: %s\n", e.what());
        return 1;
    }
    return 0;
}
