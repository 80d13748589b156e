// A computer on which the start-up health check finds nothing missing, for
// tests of the running program that are about something else: the default
// speech model in a private hub cache, and a local runtime on PATH whose
// server answers and lists one model. Link omb_fake_ollama.
#pragma once

#include <filesystem>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>
#include <sys/stat.h>

#include "test_util.h"
#include "tests/fakes/ollama/fake_ollama.h"

namespace omb::test {

// Every language's speech model, with the files loading needs, in a hub
// cache at `hub` (for HF_HUB_CACHE): the start-up language picks one.
inline void cached_speech_models(const std::filesystem::path& hub) {
    namespace fs = std::filesystem;
    std::vector<std::string> models = {"KBLab/kb-whisper-small"};
    for (const auto& e : fs::directory_iterator(source_dir() / "lang")) {
        if (e.path().extension() != ".json") continue;
        auto pack = nlohmann::json::parse(read_text(e.path()), nullptr, false);
        if (pack.is_object() && pack.contains("whisper_model") && pack["whisper_model"].is_string())
            models.push_back(pack["whisper_model"]);
    }
    const std::string commit(40, 'a');
    for (std::string id : models) {
        if (id.find('/') == std::string::npos) continue;
        const fs::path repo = hub / ("models--" + id.replace(id.find('/'), 1, "--"));
        fs::create_directories(repo / "refs");
        write_text(repo / "refs" / "main", commit);
        fs::create_directories(repo / "snapshots" / commit);
        for (const char* f : {"config.json", "tokenizer.json", "model.bin"})
            write_text(repo / "snapshots" / commit / f, "");
    }
}

class HealthySetup {
public:
    explicit HealthySetup(const std::filesystem::path& dir) : dir_(dir) {
        namespace fs = std::filesystem;
        cached_speech_models(dir / "hub");
        fs::create_directories(dir / "bin");
        write_text(dir / "bin" / "ollama",
                   "#!/bin/sh\n[ \"$1\" = list ] && printf 'NAME ID SIZE MODIFIED\\ngemma4:e2b abc 3GB now\\n'\nexit 0\n");
        ::chmod((dir / "bin" / "ollama").c_str(), 0755);
        server_.set_models({"gemma4:e2b"});
    }
    // HF_HUB_CACHE, OLLAMA_HOST, and PATH with the runtime first.
    std::vector<std::string> env(const std::string& path = "/usr/bin:/bin") const {
        return {"HF_HUB_CACHE=" + (dir_ / "hub").string(), "OLLAMA_HOST=127.0.0.1:" + std::to_string(server_.port()),
                "PATH=" + (dir_ / "bin").string() + ":" + path};
    }

private:
    std::filesystem::path dir_;
    omb::fakes::FakeOllama server_;
};

}  // namespace omb::test
