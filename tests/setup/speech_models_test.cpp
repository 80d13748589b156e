#include "setup/speech_models.h"
#include "setup/model_jobs.h"

#include <gtest/gtest.h>

#include <atomic>
#include <fstream>
#include <thread>

#include "test_util.h"

namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

void put(const fs::path& root, const std::string& folder, bool complete) {
    const std::string commit(40, 'a');
    fs::create_directories(root / folder / "refs");
    omb::test::write_text(root / folder / "refs" / "main", commit);
    fs::create_directories(root / folder / "snapshots" / commit);
    if (complete)
        for (const char* f : {"config.json", "tokenizer.json", "model.bin"})
            omb::test::write_text(root / folder / "snapshots" / commit / f, "x");
}

TEST(SpeechModels, InstalledNeedsWhisperInTheNameAndTheRuntimeFiles) {
    omb::test::TempDir tmp;
    const fs::path root = tmp / "hub";
    put(root, "models--KBLab--kb-whisper-small", true);
    put(root, "models--org--Whisper-Large", false);    // interrupted download
    put(root, "models--KBLab--wav2vec2-large", true);  // no "whisper" in its name
    auto listed = omb::setup::list_installed_whisper(root);
    std::map<std::string, bool> got;
    for (const auto& m : listed) got[m.id] = m.complete;
    EXPECT_EQ(got, (std::map<std::string, bool>{{"KBLab/kb-whisper-small", true}, {"org/Whisper-Large", false}}));
    EXPECT_TRUE(omb::setup::is_speech_model_installed(listed, "KBLab/kb-whisper-small"));
    EXPECT_FALSE(omb::setup::is_speech_model_installed(listed, "org/Whisper-Large"));
    EXPECT_FALSE(omb::setup::is_speech_model_installed(listed, ""));
    EXPECT_TRUE(omb::setup::list_installed_whisper(tmp / "none").empty());
}

TEST(SpeechModels, OneModelOfTwoLanguagesListsBoth) {
    using J = nlohmann::ordered_json;
    auto map = omb::setup::speech_model_languages({
        {"Svenska", J{{"whisper_model", "KBLab/kb-whisper-small"}, {"whisper_model_large", "KBLab/kb-whisper-large"}}},
        {"Dansk", J{{"whisper_model", "m/whisper-da"}, {"whisper_model_fallback", "KBLab/kb-whisper-small"}}},
        {"Norsk", J{{"whisper_model", ""}}},
    });
    EXPECT_EQ(map["KBLab/kb-whisper-small"], (std::vector<std::string>{"Dansk", "Svenska"}));
    EXPECT_EQ(map.size(), 3u);
}

TEST(SpeechModels, UninstallRemovesOnlyTheListedFolderAndFollowsNoLink) {
    omb::test::TempDir tmp;
    const fs::path root = tmp / "hub";
    put(root, "models--KBLab--kb-whisper-small", true);
    put(root, "models--KBLab--kb-whisper-large", true);
    // Something precious outside the cache, linked from inside the model's folder.
    fs::create_directories(tmp / "precious");
    omb::test::write_text(tmp / "precious" / "keep.txt", "keep");
    fs::create_directory_symlink(tmp / "precious", root / "models--KBLab--kb-whisper-small" / "snapshots" / "link");
    // A model "folder" that is itself a link out of the cache.
    fs::create_directory_symlink(tmp / "precious", root / "models--evil--whisper");

    auto r = omb::setup::uninstall_speech_model(root, "KBLab/kb-whisper-small");
    EXPECT_TRUE(r.ok) << r.error;
    EXPECT_FALSE(fs::exists(root / "models--KBLab--kb-whisper-small"));
    EXPECT_TRUE(fs::exists(root / "models--KBLab--kb-whisper-large"));
    EXPECT_EQ(omb::test::read_text(tmp / "precious" / "keep.txt"), "keep");

    EXPECT_FALSE(omb::setup::uninstall_speech_model(root, "evil/whisper").ok);
    EXPECT_TRUE(fs::exists(tmp / "precious" / "keep.txt"));
    EXPECT_FALSE(omb::setup::uninstall_speech_model(root, "../precious").ok);
    EXPECT_FALSE(omb::setup::uninstall_speech_model(root, "KBLab/kb-whisper-small").ok) << "already gone";
}

TEST(ModelJobs, ASecondCallerJoinsTheRunningJobAndHearsItsLines) {
    auto& jobs = omb::setup::ModelJobs::shared();
    std::atomic<int> runs{0};
    std::atomic<bool> go{false};
    std::vector<std::string> first_lines, second_lines;
    omb::setup::JobOutcome a, b;
    std::thread first([&] {
        a = jobs.run("ollama:gemma4:e2b", [&](const omb::setup::ModelJobs::Lines& report) {
            ++runs;
            while (!go) std::this_thread::sleep_for(1ms);
            report("pulling 50%");
            return omb::setup::JobOutcome{false, "exit code 1", 1};
        }, [&](const std::string& l) { first_lines.push_back(l); });
    });
    while (!jobs.running("ollama:gemma4:e2b")) std::this_thread::sleep_for(1ms);
    std::thread second([&] {
        b = jobs.run("ollama:gemma4:e2b", [&](const omb::setup::ModelJobs::Lines&) {
            ++runs;
            return omb::setup::JobOutcome{true, "", 0};
        }, [&](const std::string& l) { second_lines.push_back(l); });
    });
    std::this_thread::sleep_for(50ms);
    go = true;
    first.join();
    second.join();
    EXPECT_EQ(runs, 1);
    EXPECT_EQ(a.error, "exit code 1");
    EXPECT_EQ(b.error, "exit code 1");
    EXPECT_EQ(first_lines, std::vector<std::string>{"pulling 50%"});
    EXPECT_EQ(second_lines, std::vector<std::string>{"pulling 50%"});
    EXPECT_FALSE(jobs.running("ollama:gemma4:e2b"));
    // Afterwards a new call runs again; a throwing job is a failure with its text.
    auto c = jobs.run("hf:a/b", [](const omb::setup::ModelJobs::Lines&) -> omb::setup::JobOutcome {
        throw std::runtime_error("disk full");
    });
    EXPECT_FALSE(c.ok);
    EXPECT_EQ(c.error, "disk full");
}

TEST(ModelJobs, UninstallIsRefusedWhileThatModelDownloads) {
    omb::test::TempDir tmp;
    put(tmp.path(), "models--KBLab--kb-whisper-small", true);
    std::atomic<bool> release{false};
    std::thread dl([&] {
        omb::setup::ModelJobs::shared().run("hf:KBLab/kb-whisper-small", [&](const omb::setup::ModelJobs::Lines&) {
            while (!release) std::this_thread::sleep_for(1ms);
            return omb::setup::JobOutcome{true, "", 0};
        });
    });
    while (!omb::setup::ModelJobs::shared().running("hf:KBLab/kb-whisper-small")) std::this_thread::sleep_for(1ms);
    auto r = omb::setup::uninstall_speech_model(tmp.path(), "KBLab/kb-whisper-small");
    EXPECT_FALSE(r.ok);
    EXPECT_NE(r.error.find("downloading"), std::string::npos);
    release = true;
    dl.join();
    EXPECT_TRUE(omb::setup::uninstall_speech_model(tmp.path(), "KBLab/kb-whisper-small").ok);
}

}  // namespace
