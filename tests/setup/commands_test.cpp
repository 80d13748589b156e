#include "setup/executable_search.h"
#include "setup/hardware.h"
#include "setup/ollama_cli.h"
#include "test_util.h"

#include <gtest/gtest.h>

#include <chrono>
#include <csignal>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

namespace {

namespace fs = std::filesystem;
using omb::test::TempDir;
using omb::test::write_text;

std::string read_all(const fs::path& p) { return omb::test::read_text(p); }

// A folder holding the fake under the real program's name.
fs::path plant(const TempDir& dir, const std::string& sub, const char* fake, const std::string& name) {
    fs::path folder = dir / sub;
    fs::create_directories(folder);
    fs::create_symlink(fake, folder / name);
    return folder;
}

TEST(ExecutableSearch, OnlyAbsolutePathEntriesThenFixedPlaces) {
    TempDir dir;
    fs::path bin = plant(dir, "bin", FAKE_OLLAMA_CLI, "ollama");
    plant(dir, "rel/bin", FAKE_OLLAMA_CLI, "ollama");
    write_text(dir / "plain/ollama", "not executable");
    fs::create_directories(dir / "folder/ollama");
    const std::string abs = bin.string();

    // A planted file behind an empty or relative entry is never found, from
    // whatever folder the program was started in.
    fs::path old = fs::current_path();
    fs::current_path(dir / "rel/bin");
    EXPECT_FALSE(omb::setup::find_executable("ollama", "", {}));
    EXPECT_FALSE(omb::setup::find_executable("ollama", ":.::bin", {}));
    fs::current_path(dir.path() / "rel");
    EXPECT_FALSE(omb::setup::find_executable("ollama", "bin:./bin", {}));
    fs::current_path(old);

    EXPECT_EQ(omb::setup::find_executable("ollama", "bin:" + abs, {}), abs + "/ollama");
    // Not a regular executable file: skipped.
    EXPECT_EQ(omb::setup::find_executable("ollama", (dir / "plain").string() + ":" + (dir / "folder").string() +
                                                        ":" + abs + "/",
                                          {}),
              abs + "/ollama");
    // Nothing on PATH: the fixed places, in order; relative ones ignored.
    EXPECT_EQ(omb::setup::find_executable("ollama", "/nonexistent", {"bin/ollama", "/nonexistent/ollama", abs + "/ollama"}),
              abs + "/ollama");
    EXPECT_FALSE(omb::setup::find_executable("../bin/ollama", abs, {}));
}

class FakeOllama : public ::testing::Test {
protected:
    void SetUp() override {
        bin_ = plant(dir_, "bin", FAKE_OLLAMA_CLI, "ollama");
        state_ = dir_ / "models";
        log_ = dir_ / "argv.log";
        setenv("FAKE_OLLAMA_STATE", state_.c_str(), 1);
        setenv("FAKE_OLLAMA_ARGV_LOG", log_.c_str(), 1);
        setenv("FAKE_OLLAMA_STEP_MS", "5", 1);
        ollama_ = *omb::setup::find_ollama(bin_.string() + ":/usr/bin");
    }
    TempDir dir_;
    fs::path bin_, state_, log_;
    std::string ollama_;
};

TEST_F(FakeOllama, PullStreamsCleanLinesThenListShowsTheModel) {
    write_text(state_, "mistral:latest\n");
    setenv("FAKE_OLLAMA_BAD_UTF8", "1", 1);
    std::vector<std::string> lines;
    auto r = omb::setup::ollama_pull(ollama_, "gemma4:e2b", [&](const std::string& l) { lines.push_back(l); });
    unsetenv("FAKE_OLLAMA_BAD_UTF8");
    EXPECT_TRUE(r.ok) << r.error;
    ASSERT_GE(lines.size(), 5u);
    EXPECT_EQ(lines.front(), "pulling manifest");
    EXPECT_EQ(lines[1], "pulling 2bada8a74506:   0% ▕████▏ 1.2 GB/3.0 GB");
    EXPECT_EQ(lines.back(), "success");
    for (auto& l : lines) EXPECT_EQ(l.find('\x1b'), std::string::npos) << l;
    EXPECT_NE(std::find(lines.begin(), lines.end(), "verifying sha256 \xEF\xBF\xBD digest"), lines.end());

    auto list = omb::setup::ollama_list(ollama_);
    EXPECT_TRUE(list.ran);
    EXPECT_EQ(list.models, (std::vector<std::string>{"mistral:latest", "gemma4:e2b"}));

    EXPECT_TRUE(omb::setup::ollama_rm(ollama_, "gemma4:e2b"));
    EXPECT_FALSE(omb::setup::ollama_rm(ollama_, "gemma4:e2b"));
    omb::setup::ollama_stop(ollama_, "mistral:latest");
    EXPECT_EQ(read_all(log_), "pull\tgemma4:e2b\nlist\nrm\tgemma4:e2b\nrm\tgemma4:e2b\nstop\tmistral:latest\n");
}

TEST_F(FakeOllama, FailedPullIsAFailureAndABadIdRunsNothing) {
    setenv("FAKE_OLLAMA_PULL_EXIT", "1", 1);
    std::vector<std::string> lines;
    auto r = omb::setup::ollama_pull(ollama_, "gemma4:e2b", [&](const std::string& l) { lines.push_back(l); });
    unsetenv("FAKE_OLLAMA_PULL_EXIT");
    EXPECT_FALSE(r.ok);
    EXPECT_FALSE(lines.empty());
    EXPECT_EQ(lines.back(), "Error: pull model manifest: file does not exist");
    EXPECT_TRUE(omb::setup::ollama_list(ollama_).models.empty());

    for (const char* bad : {"--help", "a b", "x;rm -rf /"}) {
        auto b = omb::setup::ollama_pull(ollama_, bad, nullptr);
        EXPECT_FALSE(b.ok);
        EXPECT_FALSE(b.error.empty());
        EXPECT_FALSE(omb::setup::ollama_rm(ollama_, bad));
        omb::setup::ollama_stop(ollama_, bad);
    }
    EXPECT_EQ(read_all(log_), "pull\tgemma4:e2b\nlist\n");
}

class FakeCard : public ::testing::Test {
protected:
    void SetUp() override {
        bin_ = plant(dir_, "bin", FAKE_NVIDIA_SMI, "nvidia-smi");
        log_ = dir_ / "argv.log";
        setenv("FAKE_NVIDIA_SMI_ARGV_LOG", log_.c_str(), 1);
        write_text(dir_ / "meminfo", "MemTotal:        8000000 kB\n");
        write_text(dir_ / "cpuinfo", "model name\t: Test CPU\n");
        sources_.meminfo_path = (dir_ / "meminfo").string();
        sources_.cpuinfo_path = (dir_ / "cpuinfo").string();
        sources_.search_path = bin_.string();
    }
    TempDir dir_;
    fs::path bin_, log_;
    omb::setup::HardwareSources sources_;
};

TEST_F(FakeCard, CardListedGivesTopTierAndIsAskedOnce) {
    setenv("FAKE_NVIDIA_SMI_OUTPUT", "NVIDIA GeForce RTX 3060, 12288\n", 1);
    omb::setup::HardwareCache cache(sources_);
    const auto& h = cache.get();
    EXPECT_EQ(h.gpu, std::optional<std::string>("NVIDIA GeForce RTX 3060, 12288"));
    EXPECT_EQ(h.tier, 3);
    EXPECT_EQ(h.chip, "Test CPU");
    EXPECT_NEAR(h.ram_gb, 7.6, 1e-9);
    EXPECT_EQ(h.summary, "8 GB RAM, Test CPU");
    cache.get();
    EXPECT_EQ(read_all(log_), "--query-gpu=name,memory.total\t--format=csv,noheader,nounits\n");
}

TEST_F(FakeCard, FailingOrMissingCardQueryGivesNoCard) {
    setenv("FAKE_NVIDIA_SMI_OUTPUT", "NVIDIA-SMI has failed\n", 1);
    setenv("FAKE_NVIDIA_SMI_EXIT", "9", 1);
    auto h = omb::setup::detect_hardware(sources_);
    unsetenv("FAKE_NVIDIA_SMI_EXIT");
    EXPECT_FALSE(h.gpu);
    EXPECT_EQ(h.tier, 1);

    sources_.search_path = "/nonexistent";
    sources_.cpuinfo_path = (dir_ / "missing").string();
    h = omb::setup::detect_hardware(sources_);
    EXPECT_FALSE(h.gpu);
    EXPECT_EQ(h.chip, h.arch);
}

TEST_F(FakeCard, HungQueryEndsAfterItsTimeOutAndLeavesNoChild) {
    setenv("FAKE_NVIDIA_SMI_OUTPUT", "NVIDIA T400, 2048\n", 1);
    setenv("FAKE_NVIDIA_SMI_SLEEP_S", "60", 1);
    setenv("FAKE_NVIDIA_SMI_CHILD_PID", (dir_ / "child.pid").c_str(), 1);
    auto start = std::chrono::steady_clock::now();
    auto h = omb::setup::detect_hardware(sources_);
    auto took = std::chrono::steady_clock::now() - start;
    EXPECT_FALSE(h.gpu);
    EXPECT_LT(took, std::chrono::seconds(8));
    EXPECT_GE(took, std::chrono::seconds(4));
    pid_t child = std::atoi(read_all(dir_ / "child.pid").c_str());
    ASSERT_GT(child, 0);
    // The child is gone or at most a zombie of nobody here; it no longer runs.
    bool gone = false;
    for (int i = 0; i < 50 && !gone; ++i) {
        std::string stat = read_all("/proc/" + std::to_string(child) + "/stat");
        gone = stat.empty() || stat.find(") Z ") != std::string::npos;
        if (!gone) std::this_thread::sleep_for(std::chrono::milliseconds(100));
    }
    EXPECT_TRUE(gone);
}

TEST(Hardware, MissingMeminfoFallsBackToTheKernelsFigure) {
    omb::setup::HardwareSources s;
    s.meminfo_path = "/nonexistent/meminfo";
    s.search_path = "/nonexistent";
    auto h = omb::setup::detect_hardware(s);
    EXPECT_GT(h.ram_gb, 0.1);
    EXPECT_FALSE(h.arch.empty());
}

}  // namespace
