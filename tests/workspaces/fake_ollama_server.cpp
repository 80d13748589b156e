// The fake local runtime as a program, for the end-to-end run of the real
// window: lists the models given, answers every note request with "ANSWER"
// streamed in both endpoints' shapes, prints its address and runs until its
// standard input closes.
//   fake_ollama_server ANSWER MODEL...
#include <iostream>
#include <string>

#include <nlohmann/json.hpp>

#include "tests/fakes/ollama/fake_ollama.h"

int main(int argc, char** argv) {
    if (argc < 3) {
        std::cerr << "usage: fake_ollama_server ANSWER MODEL...\n";
        return 2;
    }
    omb::fakes::FakeOllama ollama;
    std::vector<std::string> models(argv + 2, argv + argc);
    ollama.set_models(models);
    omb::fakes::StreamScript s;
    auto line = [](const std::string& piece, bool done) {
        nlohmann::ordered_json j{{"model", "m"}, {"response", piece},
                                 {"message", {{"role", "assistant"}, {"content", piece}}}, {"done", done}};
        if (done) {
            j["total_duration"] = 2500000000LL;
            j["eval_duration"] = 2000000000LL;
        }
        return j.dump();
    };
    s.lines = {line(argv[1], false), line("", true)};
    ollama.set_default_script(s);
    std::cout << ollama.url() << std::endl;
    std::string ignored;
    while (std::getline(std::cin, ignored)) {
    }
    for (const auto& r : ollama.requests()) std::cerr << r.method << " " << r.path << "\n";
    return 0;
}
