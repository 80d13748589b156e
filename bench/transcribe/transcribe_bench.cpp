// Real-time factor of transcribing a recording with the file-mode and
// live-mode settings of the recogniser, on a model folder given by path.
//   transcribe_bench MODEL_DIR AUDIO_FILE [THREADS] [file|live|both] [--fallback]
// Prints, per mode: audio seconds, wall seconds, real-time factor, windows,
// decoder calls, generated tokens and the host's steal time during the run.
#include "engine/whisper/audio_decode.h"
#include "engine/whisper/model.h"
#include "engine/whisper/tokenizer.h"
#include "engine/whisper/transcribe.h"
#include "engine/whisper/vad.h"

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

namespace {

// Jiffies of hypervisor steal and of all CPU time, from /proc/stat.
std::pair<long long, long long> cpu_steal() {
    std::ifstream in("/proc/stat");
    std::string cpu;
    long long v, total = 0, steal = 0;
    in >> cpu;
    for (int i = 0; i < 8 && in >> v; ++i) {
        total += v;
        if (i == 7) steal = v;
    }
    return {steal, total};
}

std::string program_dir() {
    return std::filesystem::read_symlink("/proc/self/exe").parent_path().string();
}

}  // namespace

int main(int argc, char** argv) {
    if (argc < 3) {
        std::fprintf(stderr, "usage: transcribe_bench MODEL_DIR AUDIO_FILE [THREADS] [file|live|both] [--fallback]\n");
        return 2;
    }
    const std::string dir = argv[1], audio_path = argv[2];
    const int threads = argc > 3 ? std::atoi(argv[3]) : 8;
    const std::string which = argc > 4 ? argv[4] : "both";
    const bool fallback = argc > 5 && std::string(argv[5]) == "--fallback";

    whisper::LoadOptions lo;
    lo.compute_type = "int8";
    lo.threads = threads;
    auto t0 = std::chrono::steady_clock::now();
    auto model = whisper::load_model(dir, lo);
    auto tok = whisper::Tokenizer::load(dir + "/tokenizer.json");
    auto vad = whisper::vad::SileroModel::load(whisper::vad::find_model_file("", program_dir()));
    const std::vector<float> audio = whisper::decode_audio_file(audio_path);
    const double load_s = std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
    const double audio_s = audio.size() / 16000.0;
    std::printf("model %s (%s, %d threads), audio %.1f s, load+decode %.1f s\n", dir.c_str(),
                model->compute_type().c_str(), model->threads(), audio_s, load_s);

    for (const char* mode : {"file", "live"}) {
        if (which != "both" && which != mode) continue;
        const bool live = std::string(mode) == "live";
        whisper::TranscribeOptions o;
        o.beam_size = live ? 5 : 10;
        o.best_of = live ? 1 : 3;
        o.repetition_penalty = 1.2f;
        o.no_repeat_ngram_size = 3;
        o.vad_filter = true;
        o.vad_options.threshold = 0.6f;
        o.vad_options.min_silence_duration_ms = 2000;
        o.initial_prompt = "Medicinskt samtal. Journalanteckning: anamnes, status, bedömning, åtgärd.";
        // Random weights fail every threshold; without this the figure would
        // measure six temperatures per window, which a real model rarely needs.
        if (!fallback) o.temperatures = {0.0f};
        int segments = 0;
        std::size_t tokens = 0;
        auto s0 = cpu_steal();
        auto start = std::chrono::steady_clock::now();
        whisper::TranscriptionInfo info = whisper::transcribe(
            *model, tok, audio, o,
            [&](const whisper::Segment& s) {
                ++segments;
                tokens += s.tokens.size();
                return true;
            },
            &vad);
        const double wall = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
        auto s1 = cpu_steal();
        const double steal = s1.second > s0.second ? 100.0 * (s1.first - s0.first) / double(s1.second - s0.second) : 0;
        std::printf("%s mode (beam %d, best-of %d): %.1f s audio (%.1f s after VAD) in %.1f s, RTF %.3f, "
                    "%d segments, %zu segment tokens, steal %.1f%%\n",
                    mode, o.beam_size, o.best_of, info.duration, info.duration_after_vad, wall, wall / audio_s,
                    segments, tokens, steal);
        std::fflush(stdout);
    }
    return 0;
}
