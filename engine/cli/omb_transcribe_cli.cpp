#include "engine/cli/omb_transcribe_cli.h"

#include "engine/cli/cli_commands.h"
#include "engine/omb_transcribe_config.h"
#include "engine/transcriber.h"

#include <cstdio>
#include <ostream>
#include <stdexcept>

namespace omb::engine::cli {
namespace {

const char* kUsage =
    "OMB Transcribe — Taligenkänning\n"
    "usage: omb_transcribe [command] [options]\n"
    "commands:\n"
    "  test (default)        offline demonstration of a consultation note\n"
    "  test-stream           offline demonstration of a streamed recording\n"
    "  record [-d N]         record N seconds to a WAV file\n"
    "  transcribe -f FILE    transcribe an audio file\n"
    "  pipeline [-f FILE]    transcribe (or record, then transcribe) and write the note\n"
    "  stream [-c N]         live recording in N-second chunks until Enter\n"
    "options:\n"
    "  --file, -f FILE       Ljudfil att transkribera\n"
    "  --model, -m MODEL     Whisper-modell (default KBLab/kb-whisper-small)\n"
    "  --duration, -d N      Inspelningslängd i sekunder (default 5)\n"
    "  --chunk, -c N         Chunk-längd i sekunder (streaming) (default 60)\n"
    "  --diarize             Aktivera talardiarisering\n";

int whole_number(const std::string& option, const std::string& value) {
    try {
        std::size_t used = 0;
        int v = std::stoi(value, &used);
        if (used == value.size()) return v;
    } catch (const std::exception&) {
    }
    throw std::invalid_argument(option + " needs a whole number, not \"" + value + "\"\n" + kUsage);
}

int at_least(const std::string& option, const std::string& value, int least) {
    int v = whole_number(option, value);
    if (v < least)
        throw std::invalid_argument(option + " must be at least " + std::to_string(least) + ", not " + value + "\n" +
                                    kUsage);
    return v;
}

bool known_command(const std::string& c) {
    for (const char* k : {"test", "test-stream", "record", "transcribe", "pipeline", "stream"})
        if (c == k) return true;
    return false;
}

}  // namespace

Arguments parse_arguments(const std::vector<std::string>& args) {
    Arguments a;
    bool have_command = false;
    for (std::size_t i = 0; i < args.size(); ++i) {
        const std::string& s = args[i];
        auto value = [&]() -> std::string {
            if (i + 1 >= args.size()) throw std::invalid_argument(s + " needs a value\n" + kUsage);
            return args[++i];
        };
        if (s == "--file" || s == "-f") a.file = value();
        else if (s == "--model" || s == "-m") a.model = value();
        else if (s == "--duration" || s == "-d") a.duration = at_least(s, value(), 1);
        // Each chunk carries the last 2 s of the one before.
        else if (s == "--chunk" || s == "-c") a.chunk = at_least(s, value(), 3);
        else if (s == "--diarize") a.diarize = true;
        else if (s == "--help" || s == "-h") {
            a.help = true;
            return a;
        }
        else if (!s.empty() && s[0] == '-') throw std::invalid_argument("unknown option " + s + "\n" + kUsage);
        else if (!have_command) {
            if (!known_command(s)) throw std::invalid_argument("unknown command " + s + "\n" + kUsage);
            a.command = s;
            have_command = true;
        } else throw std::invalid_argument("unexpected argument " + s + "\n" + kUsage);
    }
    return a;
}

std::string usage() { return kUsage; }

std::string segment_line(double start, double end, const std::string& text) {
    char times[64];
    std::snprintf(times, sizeof times, "[%.1f-%.1f] ", start, end);
    return times + text;
}

int run(const Arguments& a, std::ostream& out, std::ostream& err) {
    nlohmann::ordered_json config = DEFAULT_CONFIG();
    config["model"] = a.model;
    if (a.command == "transcribe") {
        if (a.file.empty()) {
            out << "❌ Ange --file <sökväg>" << std::endl;
            return 1;
        }
        try {
            Transcriber t(config);
            for (const Segment& s : t.transcribe(a.file)) out << segment_line(s.start, s.end, s.text) << "\n";
            out.flush();
            return 0;
        } catch (const std::exception& e) {
            std::fflush(stdout);
            err << "❌ " << e.what() << std::endl;
            return 1;
        }
    }
    if (a.command == "test") {
        test_pipeline_offline(out);
        return 0;
    }
    if (a.command == "test-stream") {
        test_streaming_offline(out);
        return 0;
    }
    if (a.command == "record") return run_record(out, err, a.duration);
    if (a.command == "pipeline") return run_pipeline(out, err, a.model, a.file, a.duration, a.diarize);
    if (a.command == "stream") return run_stream(out, err, a.model, a.chunk);
    err << "❌ unknown command " << a.command << "\n" << kUsage;
    return 2;
}

}  // namespace omb::engine::cli
