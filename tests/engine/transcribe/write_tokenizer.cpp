// Test tool: writes the synthetic tokenizer.json of the test fixtures.
#include "tests/fakes/whisper/tokenizer_fixture.h"

#include <fstream>
#include <iostream>

int main(int argc, char** argv) {
    if (argc != 2) {
        std::cerr << "usage: write_tokenizer OUT\n";
        return 2;
    }
    std::ofstream(argv[1]) << whisper::testing::make_tokenizer_json();
    return 0;
}
