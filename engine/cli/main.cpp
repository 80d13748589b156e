#include "engine/cli/omb_transcribe_cli.h"

#include <iostream>
#include <stdexcept>

int main(int argc, char** argv) {
    std::vector<std::string> args(argv + 1, argv + argc);
    omb::engine::cli::Arguments a;
    try {
        a = omb::engine::cli::parse_arguments(args);
    } catch (const std::invalid_argument& e) {
        std::cerr << e.what();
        return 2;
    }
    if (a.help) {
        std::cout << omb::engine::cli::usage();
        return 0;
    }
    return omb::engine::cli::run(a, std::cout, std::cerr);
}
