// The fixers on their own threads against scripted seams (and once the fake
// hub), on a scaled clock: delays of seconds run in milliseconds.
#include "setup/recovery_fixers.h"

#include <gtest/gtest.h>

#include <atomic>
#include <fstream>
#include <thread>

#include "fake_hub.h"
#include "recovery_loop.h"
#include "test_util.h"

namespace {

using omb::setup::FixerSeams;
using omb::setup::IssueKind;
namespace fs = std::filesystem;
using namespace std::chrono_literals;

constexpr double kScale = 200;  // 1 s of the dialog's clock = 5 ms
constexpr const char* kRepo = "KBLab/kb-whisper-small";

std::string fallback(std::string_view, std::string_view fb) { return std::string(fb); }

omb::setup::PullResult pulled(bool ok, int exit_code, std::string error) {
    omb::setup::PullResult r;
    r.ok = ok;
    r.exit_code = exit_code;
    r.error = std::move(error);
    return r;
}

struct Fixers : ::testing::Test {
    omb::test::TempDir tmp;
    omb::test::RecoveryLoop loop;
    std::shared_ptr<FixerSeams> seams = std::make_shared<FixerSeams>();
    std::atomic<bool> installed{false};
    std::atomic<int> opened{0};
    std::string opened_url;
    std::vector<std::string> listed;  // what `ollama list` shows
    std::atomic<int> pulls{0};
    // A pull: each line after its pause (scaled ms), then the result.
    std::vector<std::pair<int, std::string>> pull_lines = {{10, "pulling manifest"}, {10, "pulling 2bada8: 45% ▕██ ▏"}};
    omb::setup::PullResult pull_result = pulled(true, 0, "");

    void SetUp() override {
        seams->text = fallback;
        seams->find_ollama = [this]() -> std::optional<std::string> {
            if (!installed) return std::nullopt;
            return "/opt/ollama";
        };
        seams->ensure_server = [](const std::string&) {
            omb::setup::ServerCheck sc;
            sc.state = omb::setup::ServerState::answering;
            return sc;
        };
        seams->list = [this](const std::string&) {
            omb::setup::ListResult l;
            l.ran = true;
            l.out = "NAME ID SIZE MODIFIED\n";
            for (auto& m : listed) l.out += m + " abc 3GB now\n";
            return l;
        };
        seams->pull = [this](const std::string&, const std::string&, const std::function<void(const std::string&)>& on) {
            ++pulls;
            for (auto& [ms, line] : pull_lines) {
                std::this_thread::sleep_for(std::chrono::milliseconds(ms));
                on(line);
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(50));
            return pull_result;
        };
        seams->open_url = [this](const std::string& url) {
            opened_url = url;
            ++opened;
            return true;
        };
        seams->download_page = "https://ollama.com/download/linux";
        seams->site_name = "ollama.com";
        seams->small_model = "gemma4:e2b";
        seams->speech_model = kRepo;
        seams->cache_root = tmp / "hub";
        seams->speech_total = [](const std::string&) -> std::uint64_t { throw std::runtime_error("offline"); };
        seams->speech_download = [](const std::string&) {};
    }
    void TearDown() override {
        // Fixers still running post into a closed dialog.
        if (loop.ctx) loop.ctx->close();
    }
    void start(IssueKind k) { omb::setup::start_fixer(k, loop.ctx, seams); }
    const omb::setup::RecoveryRow& row(IssueKind k) {
        auto* r = loop.row(k);
        EXPECT_TRUE(r);
        return *r;
    }
};

TEST_F(Fixers, PullShowsLinesAndTheLatestPercentageThenInstalled) {
    loop.make({{IssueKind::ollama_no_model, "No AI model installed"}}, kScale);
    installed = true;
    pull_lines = {{5, "pulling manifest"}, {60, "pulling 2bada8: 45% ▕██ ▏ 1.2 GB"}, {60, "verifying sha256 digest"}};
    start(IssueKind::ollama_no_model);
    ASSERT_TRUE(loop.run_until([&] { return row(IssueKind::ollama_no_model).progress == "⬇ pulling manifest"; }));
    EXPECT_EQ(row(IssueKind::ollama_no_model).desc, "Installing AI model");
    EXPECT_TRUE(row(IssueKind::ollama_no_model).bar.shown);
    EXPECT_FALSE(row(IssueKind::ollama_no_model).bar.determinate) << "moving until a percentage arrives";
    ASSERT_TRUE(loop.run_until([&] { return row(IssueKind::ollama_no_model).bar.determinate; }));
    EXPECT_EQ(row(IssueKind::ollama_no_model).bar.value, 45);
    // A line without a percentage changes only the text.
    ASSERT_TRUE(loop.run_until([&] { return row(IssueKind::ollama_no_model).progress == "⬇ verifying sha256 digest"; }));
    EXPECT_EQ(row(IssueKind::ollama_no_model).bar.value, 45);
    ASSERT_TRUE(loop.run_until([&] { return row(IssueKind::ollama_no_model).done; }));
    const auto& r = row(IssueKind::ollama_no_model);
    EXPECT_TRUE(r.success);
    EXPECT_EQ(r.progress, "✅ gemma4:e2b installed");
    EXPECT_EQ(r.desc, "AI model installed");
    EXPECT_FALSE(r.bar.shown);
    EXPECT_TRUE(loop.rows().continue_enabled());
}

TEST_F(Fixers, PullFailuresFinishTheRow) {
    struct Case {
        const char* name;
        bool runtime;
        omb::setup::PullResult result;
        bool server_down;
        std::string want;
    };
    const std::vector<Case> cases = {
        {"non-zero exit", true, pulled(false, 1, "exit code 1"), false, "Download failed"},
        {"not started", true, pulled(false, -1, "cannot start /opt/ollama: Permission denied"), false,
         "cannot start /opt/ollama: Permission denied"},
        {"no runtime", false, pulled(true, 0, ""), false, "Ollama not found — install it first"},
        {"server down", true, pulled(true, 0, ""), true, "Ollama is installed but does not answer at 127.0.0.1:1"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        loop.make({{IssueKind::ollama_no_model, "No AI model installed"}}, kScale);
        installed = c.runtime;
        pull_result = c.result;
        seams->ensure_server = [&](const std::string&) {
            omb::setup::ServerCheck sc;
            sc.state = c.server_down ? omb::setup::ServerState::not_answering : omb::setup::ServerState::answering;
            sc.message = "Ollama is installed but does not answer at 127.0.0.1:1";
            return sc;
        };
        start(IssueKind::ollama_no_model);
        ASSERT_TRUE(loop.run_until([&] { return row(IssueKind::ollama_no_model).done; }));
        EXPECT_FALSE(row(IssueKind::ollama_no_model).success);
        EXPECT_EQ(row(IssueKind::ollama_no_model).progress, c.want);
        EXPECT_TRUE(loop.rows().continue_enabled());
        loop.ctx->close();
    }
}

TEST_F(Fixers, ASilentPullGetsTheHeartbeatText) {
    loop.make({{IssueKind::ollama_no_model, "No AI model installed"}}, kScale);
    installed = true;
    // One line, then 200 s of silence (1 s here), then done.
    pull_lines = {{5, "pulling manifest"}, {1000, "success"}};
    start(IssueKind::ollama_no_model);
    ASSERT_TRUE(loop.run_until(
        [&] { return row(IssueKind::ollama_no_model).progress == "⬇ Downloading gemma4:e2b — please wait…"; }, 3000));
    ASSERT_TRUE(loop.run_until([&] { return row(IssueKind::ollama_no_model).done; }));
}

TEST_F(Fixers, RuntimeRowRetryThenDetectedThenAModelRowAndItsPull) {
    loop.make({{IssueKind::ollama_missing, "Ollama is not installed"},
               {IssueKind::whisper_missing, "Speech model not downloaded yet"}},
              kScale);
    start(IssueKind::ollama_missing);
    ASSERT_TRUE(loop.run_until([&] { return static_cast<bool>(row(IssueKind::ollama_missing).on_retry); }));
    EXPECT_EQ(row(IssueKind::ollama_missing).progress, "Install Ollama, then it will be detected automatically");
    EXPECT_EQ(row(IssueKind::ollama_missing).icon, omb::setup::RowIcon::download);
    row(IssueKind::ollama_missing).on_download();
    EXPECT_EQ(opened_url, "https://ollama.com/download/linux");
    row(IssueKind::ollama_missing).on_retry();
    EXPECT_EQ(row(IssueKind::ollama_missing).progress, "Ollama not found yet — install and retry");
    EXPECT_FALSE(row(IssueKind::ollama_missing).done);

    installed = true;
    row(IssueKind::ollama_missing).on_retry();
    EXPECT_TRUE(row(IssueKind::ollama_missing).done);
    EXPECT_EQ(row(IssueKind::ollama_missing).progress, "Ollama detected");
    EXPECT_FALSE(row(IssueKind::ollama_missing).on_retry) << "the buttons go";
    ASSERT_TRUE(loop.run_until([&] { return loop.row(IssueKind::ollama_no_model) != nullptr; }));
    EXPECT_EQ(loop.rows().rows().front().kind, IssueKind::ollama_no_model) << "above the other rows";
    EXPECT_EQ(row(IssueKind::ollama_no_model).desc, "AI model (gemma4:e2b)");
    loop.rows().mark_done(IssueKind::whisper_missing, true);
    EXPECT_FALSE(loop.rows().continue_enabled()) << "the new row runs";
    ASSERT_TRUE(loop.run_until([&] { return row(IssueKind::ollama_no_model).done; }));
    EXPECT_EQ(row(IssueKind::ollama_no_model).progress, "✅ gemma4:e2b installed");
    EXPECT_EQ(row(IssueKind::ollama_no_model).desc, "AI model installed");
    EXPECT_TRUE(loop.rows().continue_enabled());
    EXPECT_EQ(pulls, 1);
}

TEST_F(Fixers, ThePollFindsTheRuntimeAndAListedFamilyAddsNoRow) {
    loop.make({{IssueKind::ollama_missing, "Ollama is not installed"}}, kScale);
    listed = {"gemma4:e4b"};  // another size of the Small tier's family
    start(IssueKind::ollama_missing);
    ASSERT_TRUE(loop.run_until([&] { return static_cast<bool>(row(IssueKind::ollama_missing).on_retry); }));
    loop.run_for(100);  // poll after 60 s = 300 ms: not yet
    installed = true;
    ASSERT_TRUE(loop.run_until([&] { return row(IssueKind::ollama_missing).done; }, 2000));
    EXPECT_EQ(row(IssueKind::ollama_missing).progress, "Ollama detected");
    loop.run_for(200);
    EXPECT_EQ(loop.row(IssueKind::ollama_no_model), nullptr);
    EXPECT_TRUE(loop.rows().continue_enabled());
    EXPECT_EQ(pulls, 0);
}

TEST_F(Fixers, ASubstringOfTheFamilyIsNotTheFamily) {
    loop.make({{IssueKind::ollama_missing, "Ollama is not installed"}}, kScale);
    listed = {"gemma4-uncensored:latest"};
    installed = true;
    start(IssueKind::ollama_missing);
    ASSERT_TRUE(loop.run_until([&] { return static_cast<bool>(row(IssueKind::ollama_missing).on_retry); }));
    row(IssueKind::ollama_missing).on_retry();
    ASSERT_TRUE(loop.run_until([&] { return loop.row(IssueKind::ollama_no_model) && row(IssueKind::ollama_no_model).done; }));
    EXPECT_EQ(pulls, 1);
}

// Writes the model into the cache the way the hub client does: a growing
// partial blob, then the blob and a snapshot link to it.
void grow_model(const fs::path& cache, std::size_t total, int steps, int step_ms) {
    const fs::path repo = cache / "models--KBLab--kb-whisper-small";
    fs::create_directories(repo / "blobs");
    const fs::path partial = repo / "blobs" / "abc.incomplete";
    for (int i = 1; i <= steps; ++i) {
        std::ofstream(partial, std::ios::binary | std::ios::app) << std::string(total / steps, 'x');
        std::this_thread::sleep_for(std::chrono::milliseconds(step_ms));
    }
    fs::rename(partial, repo / "blobs" / "abc");
    fs::create_directories(repo / "snapshots" / std::string(40, 'a'));
    fs::create_symlink("../../blobs/abc", repo / "snapshots" / std::string(40, 'a') / "model.bin");
    std::this_thread::sleep_for(std::chrono::milliseconds(step_ms * 3));
}

TEST_F(Fixers, SpeechPercentRisesAndStaysBelowTheEndUntilTheDownloadReturns) {
    loop.make({{IssueKind::whisper_missing, "Speech model not downloaded yet"}}, kScale);
    const std::size_t total = 4 * 1048576;
    seams->speech_total = [&](const std::string& repo) -> std::uint64_t {
        EXPECT_EQ(repo, kRepo);
        return total;
    };
    seams->speech_download = [&](const std::string&) { grow_model(seams->cache_root, total, 8, 150); };
    std::vector<int> values;
    std::vector<std::string> texts;
    loop.on_pass = [&] {
        const auto* r = loop.row(IssueKind::whisper_missing);
        if (!r->done && r->bar.determinate) values.push_back(r->bar.value);
        if (texts.empty() || texts.back() != r->progress) texts.push_back(r->progress);
    };
    start(IssueKind::whisper_missing);
    ASSERT_TRUE(loop.run_until([&] { return row(IssueKind::whisper_missing).done; }));
    const auto& r = row(IssueKind::whisper_missing);
    EXPECT_TRUE(r.success);
    EXPECT_EQ(r.progress, "kb-whisper-small ready");
    EXPECT_EQ(r.desc, "Speech model installed");
    EXPECT_FALSE(r.bar.shown);
    ASSERT_GE(values.size(), 3u);
    EXPECT_TRUE(std::is_sorted(values.begin(), values.end()));
    EXPECT_LT(values.front(), 99);
    EXPECT_LE(values.back(), 99) << "the link to the finished blob does not count it twice";
    EXPECT_EQ(values.back(), 99) << "the whole model arrived before the download returned";
    // The size, once known, is set as the row's text; at this test's clock the
    // first poll replaces it within a pass, so the row's log line says it.
    EXPECT_NE(loop.log().find(": ⬇ Downloading kb-whisper-small (4 MB)...\n"), std::string::npos) << loop.log();
    EXPECT_NE(std::find(texts.begin(), texts.end(), "⬇ kb-whisper-small — 99%  (4 / 4 MB)"), texts.end());
}

TEST_F(Fixers, SpeechWithoutModelInformationShowsMegabytesOnly) {
    loop.make({{IssueKind::whisper_missing, "Speech model not downloaded yet"}}, kScale);
    seams->speech_download = [&](const std::string&) { grow_model(seams->cache_root, 3 * 1048576, 3, 150); };
    std::vector<std::string> texts;
    loop.on_pass = [&] {
        const auto* r = loop.row(IssueKind::whisper_missing);
        if (texts.empty() || texts.back() != r->progress) texts.push_back(r->progress);
        EXPECT_FALSE(!r->done && r->bar.shown && r->bar.determinate) << "no percentage without a total";
    };
    start(IssueKind::whisper_missing);
    ASSERT_TRUE(loop.run_until([&] { return row(IssueKind::whisper_missing).done; }));
    EXPECT_NE(std::find(texts.begin(), texts.end(), "⬇ kb-whisper-small — 2 MB"), texts.end());
    for (const auto& t : texts) EXPECT_EQ(t.find('%'), std::string::npos) << t;
    EXPECT_NE(loop.log().find("[fix_whisper] Modellinformation saknas: offline"), std::string::npos);
}

TEST_F(Fixers, SpeechWarningsAtNinetySecondsAndErrorsCutTo80) {
    struct Case {
        const char* name;
        std::size_t bytes_first;  // written at once, then nothing
        std::string want;
    };
    for (const Case& c : {Case{"nothing arrives", 0,
                               "⬇ kb-whisper-small — connecting to HuggingFace… (check internet / firewall)"},
                          Case{"bytes, then nothing", 2 * 1048576, "⬇ kb-whisper-small — download stalled, retrying…"}}) {
        SCOPED_TRACE(c.name);
        omb::test::TempDir cache;
        seams->cache_root = cache.path();
        loop.make({{IssueKind::whisper_missing, "Speech model not downloaded yet"}}, kScale);
        std::atomic<bool> release{false};
        seams->speech_download = [&](const std::string&) {
            if (c.bytes_first) {
                fs::create_directories(cache / "models--KBLab--kb-whisper-small" / "blobs");
                std::ofstream(cache / "models--KBLab--kb-whisper-small" / "blobs" / "x.incomplete")
                    << std::string(c.bytes_first, 'x');
            }
            while (!release) std::this_thread::sleep_for(5ms);
            // Ééé… : code points, not bytes, are counted.
            throw std::runtime_error(std::string(100, 'e') + "é" + std::string(99, 'z'));
        };
        start(IssueKind::whisper_missing);
        ASSERT_TRUE(loop.run_until([&] { return row(IssueKind::whisper_missing).progress == c.want; }, 3000))
            << row(IssueKind::whisper_missing).progress;
        release = true;
        ASSERT_TRUE(loop.run_until([&] { return row(IssueKind::whisper_missing).done; }));
        EXPECT_FALSE(row(IssueKind::whisper_missing).success);
        EXPECT_EQ(row(IssueKind::whisper_missing).progress, "❌ " + std::string(80, 'e'));
        loop.ctx->close();
    }
}

TEST_F(Fixers, RealSpeechDownloadFetchesOnlyTheRuntimeFilesWithTheirTotal) {
    fakes::FakeHub hub;
    const std::string weights(300000, 'w');
    hub.add_repo(kRepo, std::string(40, 'c'),
                 {{"config.json", {R"({"a":1})"}},
                  {"tokenizer.json", {"{}"}},
                  {"vocabulary.json", {"[]"}},
                  {"model.bin", {weights, true}},
                  {"model.safetensors", {std::string(500000, 's'), true}},
                  {"onnx/encoder.onnx", {std::string(1000, 'o'), true}}});
    ::setenv("HF_ENDPOINT", hub.endpoint().c_str(), 1);
    auto real = omb::setup::real_fixer_seams(fallback, "gemma4:e2b", kRepo, tmp / "hub");
    EXPECT_EQ(real.speech_total(kRepo), weights.size() + 7 + 2 + 2);
    seams = std::make_shared<FixerSeams>(real);
    loop.make({{IssueKind::whisper_missing, "Speech model not downloaded yet"}}, kScale);
    start(IssueKind::whisper_missing);
    ASSERT_TRUE(loop.run_until([&] { return row(IssueKind::whisper_missing).done; }));
    EXPECT_EQ(row(IssueKind::whisper_missing).progress, "kb-whisper-small ready");
    for (const auto& r : hub.requests()) {
        EXPECT_EQ(r.path.find("safetensors"), std::string::npos) << r.path;
        EXPECT_EQ(r.path.find("onnx"), std::string::npos) << r.path;
    }
    ::unsetenv("HF_ENDPOINT");
}

}  // namespace
