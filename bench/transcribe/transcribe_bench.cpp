// Real-time factor of the recogniser in file mode and in live mode, on a
// random-weight model folder of the real shapes, in two cases:
//  - worst case: every window decoded to the length limit (random weights
//    never end a window);
//  - realistic: each window's text bounded to what the fixture's own
//    transcript has for that much speech.
// Both run the product's own paths and settings: file mode is
// Transcriber::transcribe, live mode is the StreamingPipeline with its chunk
// cutting and the recogniser's live settings. See confident_model.h for what
// the bench changes in the network's output (and nothing in its cost).
//
//   transcribe_bench MODEL_DIR AUDIO_FILE THREADS --passage-seconds S
//       (--passage-tokens N [--tokens-from LABEL] | --passage-text FILE --count-tokenizer TOKENIZER_JSON)
//       [--mode file|live|both] [--case worst|realistic|both] [--speed K] [--live-runs N]
//
// The live figure counts only runs in which every chunk was recognised: a
// chunk that gave no text (or failed) took less time than one recognised, so
// such a run is printed apart and left out of the verdict.
#include "bench/host_stats.h"
#include "bench/transcribe/confident_model.h"
#include "bench/transcribe/live_run.h"

#include "engine/omb_transcribe_config.h"
#include "engine/transcriber.h"
#include "engine/whisper/audio_decode.h"
#include "engine/whisper/model.h"
#include "engine/whisper/tokenizer.h"
#include "engine/whisper/vad.h"

#include <unistd.h>
#include <fcntl.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <vector>

namespace {

using Clock = std::chrono::steady_clock;

FILE* out = stdout;

// Host conditions over one run.
struct Host {
    omb_bench::Steal steal;
    double load0 = omb_bench::load_average();
    std::string describe() const {
        char buf[96];
        std::snprintf(buf, sizeof buf, "load average %.1f -> %.1f, steal %.1f%%", load0, omb_bench::load_average(),
                      steal.percent());
        return buf;
    }
};

std::string program_dir() {
    return std::filesystem::read_symlink("/proc/self/exe").parent_path().string();
}

std::string read_text(const std::string& path) {
    std::ifstream in(path);
    std::stringstream ss;
    ss << in.rdbuf();
    std::string s = ss.str();
    while (!s.empty() && (s.back() == '\n' || s.back() == ' ')) s.pop_back();
    return s;
}

int usage() {
    std::fprintf(stderr,
                 "usage: transcribe_bench MODEL_DIR AUDIO_FILE THREADS --passage-seconds S\n"
                 "         (--passage-tokens N [--tokens-from LABEL] | --passage-text FILE --count-tokenizer JSON)\n"
                 "         [--mode file|live|both] [--case worst|realistic|both] [--speed K] [--live-runs N]\n");
    return 2;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc < 4) return usage();
    const std::string dir = argv[1], audio_path = argv[2];
    const int threads = std::atoi(argv[3]);
    std::map<std::string, std::string> opt;
    for (int i = 4; i + 1 < argc; i += 2) opt[argv[i]] = argv[i + 1];
    auto get = [&](const char* k, const char* d) { return opt.count(k) ? opt[k] : std::string(d); };
    const std::string which_mode = get("--mode", "both"), which_case = get("--case", "both");
    const double speed = std::atof(get("--speed", "20").c_str());
    const double passage_s = std::atof(get("--passage-seconds", "0").c_str());
    const int live_runs = std::atoi(get("--live-runs", "1").c_str());
    if (!(passage_s > 0) || !(speed > 0) || live_runs < 1) return usage();

    // Everything the product logs goes to /dev/null; the figures to the real output.
    std::fflush(stdout);
    out = fdopen(dup(STDOUT_FILENO), "w");
    if (int null = ::open("/dev/null", O_WRONLY); null >= 0) {
        dup2(null, STDOUT_FILENO);
        ::close(null);
    }

    whisper::LoadOptions lo;
    lo.compute_type = "int8";
    lo.threads = threads;
    auto t0 = Clock::now();
    std::shared_ptr<const whisper::WhisperModel> network = whisper::load_model(dir, lo);
    auto tok = std::make_shared<const whisper::Tokenizer>(whisper::Tokenizer::load(dir + "/tokenizer.json"));
    auto vad = std::make_shared<const whisper::vad::SileroModel>(
        whisper::vad::SileroModel::load(whisper::vad::find_model_file("", program_dir())));
    const std::vector<float> audio = whisper::decode_audio_file(audio_path);
    const double audio_s = static_cast<double>(audio.size()) / 16000.0;
    std::fprintf(out, "model %s (%s, %d threads), audio %.1f s, loaded in %.1f s\n", dir.c_str(),
                 network->compute_type().c_str(), network->threads(), audio_s,
                 std::chrono::duration<double>(Clock::now() - t0).count());

    long passage_tokens = 0;
    std::string counted_by = get("--tokens-from", "given");
    if (opt.count("--count-tokenizer")) {
        const auto counter = whisper::Tokenizer::load(opt["--count-tokenizer"]);
        passage_tokens = static_cast<long>(counter.encode(" " + read_text(get("--passage-text", ""))).size());
        counted_by = opt["--count-tokenizer"];
    } else {
        passage_tokens = std::atol(get("--passage-tokens", "0").c_str());
    }
    if (passage_tokens <= 0) return usage();
    const double rate = static_cast<double>(passage_tokens) / passage_s;
    std::fprintf(out, "fixture transcript: %ld text tokens per %.2f s period of the fixture (counted by %s): "
                      "%.2f text tokens per second of window audio\n",
                 passage_tokens, passage_s, counted_by.c_str(), rate);
    std::fprintf(out, "both cases scale the network's logits x30 (same ranking) so the fall-back thresholds pass "
                      "as for a confident model; the product's settings are used unchanged\n");

    // Per case and mode: the figure, the runs it stands for and the host's conditions.
    struct Figure {
        double rtf = 0;
        int counted = 0, runs = 0;
        std::string host;
    };
    std::map<std::string, Figure> fig;
    for (const char* c : {"worst", "realistic"}) {
        if (which_case != "both" && which_case != c) continue;
        const bool realistic = std::string(c) == "realistic";
        bench::ConfidenceSettings settings;
        settings.tokens_per_second = realistic ? rate : 0.0;
        auto confident = std::make_shared<const bench::ConfidentModel>(network, tok->special(), settings);
        auto sm = std::make_shared<omb::engine::SpeechModel>();
        sm->id = dir;
        sm->device = "cpu";
        sm->compute_type = "int8";
        sm->network = confident;
        sm->tokenizer = tok;
        sm->vad = vad;
        std::fprintf(out, "%s\n", realistic ? "realistic case (text length of the fixture's transcript per window):"
                                            : "worst case (random weights, every window decoded to the length limit):");
        std::fflush(out);
        for (const char* mode : {"file", "live"}) {
            if (which_mode != "both" && which_mode != mode) continue;
            auto transcriber = std::make_shared<omb::engine::Transcriber>(omb::engine::DEFAULT_CONFIG());
            transcriber->set_model(sm);
            Figure& g = fig[std::string(c) + "/" + mode];
            if (std::string(mode) == "file") {
                const long w0 = confident->windows(), d0 = confident->decodes();
                const double e0 = confident->encode_seconds(), n0 = confident->decoder_seconds();
                Host host;
                const auto start = Clock::now();
                const omb::engine::Segments segs = transcriber->transcribe(audio_path);
                const double wall = std::chrono::duration<double>(Clock::now() - start).count();
                g = {wall / audio_s, 1, 1, host.describe()};
                const double enc = confident->encode_seconds() - e0, dec = confident->decoder_seconds() - n0;
                std::fprintf(out, "  file mode (beam 10, best-of 3): %.1f s for %.1f s, RTF %.3f; %ld windows, "
                                  "%ld decodes (encoder %.1f s, decoder network %.1f s, outside the network %.1f s: "
                                  "RTF %.4f), %zu segments kept; %s\n",
                             wall, audio_s, g.rtf, confident->windows() - w0, confident->decodes() - d0, enc, dec,
                             wall - enc - dec, (wall - enc - dec) / audio_s, segs.size(), g.host.c_str());
            } else {
                std::vector<double> counted;
                std::string hosts;
                for (int k = 0; k < live_runs; ++k) {
                    const long w0 = confident->windows(), d0 = confident->decodes();
                    const double e0 = confident->encode_seconds(), n0 = confident->decoder_seconds();
                    Host host;
                    const bench::LiveFigures f = bench::run_live(transcriber, audio, speed);
                    const std::string h = host.describe();
                    const bool ok = f.every_chunk_recognised();
                    char apart[256];
                    std::snprintf(apart, sizeof apart,
                                  "NOT COUNTED: %s (%.1f s of chunk audio without text), so its RTF understates the cost",
                                  f.shortfall().c_str(), f.without_text_audio_s);
                    const double enc = confident->encode_seconds() - e0, dec = confident->decoder_seconds() - n0;
                    const double rest = f.recognise_s - enc - dec;
                    std::fprintf(out, "  live mode (beam 5, 60 s chunks) run %d: recogniser %.1f s for %.1f s recorded, "
                                      "RTF %.3f (%d chunks, %.1f s chunk audio, worst chunk RTF %.3f); %ld windows, "
                                      "%ld decodes (encoder %.1f s, decoder network %.1f s, outside the network "
                                      "%.1f s: RTF %.4f), %d segments kept; %s; %s\n",
                                 k + 1, f.recognise_s, f.recording_s, f.rtf(), f.chunks, f.chunk_audio_s,
                                 f.worst_chunk_rtf, confident->windows() - w0, confident->decodes() - d0, enc, dec,
                                 rest, f.recording_s > 0 ? rest / f.recording_s : 0.0, f.segments, h.c_str(),
                                 ok ? "every chunk recognised" : apart);
                    std::fflush(out);
                    if (ok) {
                        counted.push_back(f.rtf());
                        hosts += (hosts.empty() ? "" : " | ") + h;
                    }
                }
                std::sort(counted.begin(), counted.end());
                g.runs = live_runs;
                g.counted = static_cast<int>(counted.size());
                g.rtf = counted.empty() ? 0.0 : counted[counted.size() / 2];
                g.host = hosts;
            }
            std::fflush(out);
        }
    }
    char workload[200];
    std::snprintf(workload, sizeof workload,
                  "workload: the %.0f s recording, random weights of small's shapes with sharpened logits, each "
                  "window's text bounded to %.2f tokens per second of its audio", audio_s, rate);
    if (fig.count("realistic/file")) {
        const Figure& g = fig["realistic/file"];
        std::fprintf(out, "target: file mode RTF <= 0.05, judged on the realistic file figure: RTF %.3f, %s (%s; %s)\n",
                     g.rtf, g.rtf <= 0.05 ? "met" : "not met", workload, g.host.c_str());
    }
    if (fig.count("realistic/live")) {
        const Figure& g = fig["realistic/live"];
        if (g.counted == 0)
            std::fprintf(out, "target: live mode RTF <= 0.035: not judged, no live run had every chunk recognised "
                              "(a chunk without text costs less, so such a run would understate the RTF)\n");
        else
            std::fprintf(out, "target: live mode RTF <= 0.035, judged on the realistic live figure over the runs in "
                              "which every chunk was recognised (%d of %d): RTF %.3f, %s (%s; %s)\n",
                         g.counted, g.runs, g.rtf, g.rtf <= 0.035 ? "met" : "not met", workload, g.host.c_str());
    }
    std::fflush(out);
    return 0;
}
