// The engine's own command line: omb_transcribe [command] [options].
#pragma once

#include <iosfwd>
#include <string>
#include <vector>

namespace omb::engine::cli {

struct Arguments {
    std::string command = "test";
    std::string file;
    std::string model = "KBLab/kb-whisper-small";
    int duration = 5;
    int chunk = 60;
    bool diarize = false;
    bool help = false;  // --help: print the usage, nothing else
};

// Throws std::invalid_argument with a usage message for unknown options or
// values that are not whole numbers.
Arguments parse_arguments(const std::vector<std::string>& args);

std::string usage();

// Runs one command; returns the exit status.
int run(const Arguments& args, std::ostream& out, std::ostream& err);

// "[0.0-2.5] text", the line a transcribed segment is printed as.
std::string segment_line(double start, double end, const std::string& text);

}  // namespace omb::engine::cli
