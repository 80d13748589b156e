#include "setup/health_check.h"

#include <gtest/gtest.h>

#include "test_util.h"

namespace {

using omb::setup::IssueKind;
namespace fs = std::filesystem;

constexpr const char* kModel = "KBLab/kb-whisper-small";
const std::string kCommit(40, 'a');

// A cache holding the model with the files loading needs, or only a folder
// left by an interrupted download.
void put_model(const fs::path& root, bool whole) {
    const fs::path repo = root / "models--KBLab--kb-whisper-small";
    fs::create_directories(repo / "refs");
    omb::test::write_text(repo / "refs" / "main", kCommit);
    const fs::path snap = repo / "snapshots" / kCommit;
    fs::create_directories(snap);
    if (!whole) return;
    for (const char* f : {"config.json", "tokenizer.json", "model.bin"}) omb::test::write_text(snap / f, "x");
}

enum class Cache { hit, miss, no_root, partial, unreadable };
enum class Runtime { none, header_only, one_model, timeout, server_down };

struct Case {
    const char* name;
    const char* consent;
    Runtime runtime;
    Cache cache;
    bool engine;
    std::vector<IssueKind> want;
};

TEST(HealthCheck, FindsWhatIsMissingInRowOrder) {
    const std::vector<Case> cases = {
        {"cloud, model cached", "cloud", Runtime::none, Cache::hit, true, {}},
        {"cloud, model missing", "cloud", Runtime::none, Cache::miss, true, {IssueKind::whisper_missing}},
        {"cloud, no cache root yet", "cloud", Runtime::none, Cache::no_root, true, {IssueKind::whisper_missing}},
        {"cloud, interrupted download", "cloud", Runtime::none, Cache::partial, true, {IssueKind::whisper_missing}},
        {"cloud, unreadable root skips the test", "cloud", Runtime::none, Cache::unreadable, true, {}},
        {"local, no runtime", "local", Runtime::none, Cache::hit, true, {IssueKind::ollama_missing}},
        {"no choice counts as local", "", Runtime::none, Cache::hit, true, {IssueKind::ollama_missing}},
        {"local, list header only", "local", Runtime::header_only, Cache::hit, true, {IssueKind::ollama_no_model}},
        {"local, list timed out", "local", Runtime::timeout, Cache::hit, true, {IssueKind::ollama_no_model}},
        {"local, server down", "local", Runtime::server_down, Cache::hit, true, {IssueKind::ollama_no_model}},
        {"local, a model", "local", Runtime::one_model, Cache::hit, true, {}},
        {"local, all missing", "local", Runtime::none, Cache::miss, true,
         {IssueKind::ollama_missing, IssueKind::whisper_missing}},
        {"local, no model, no speech model", "local", Runtime::header_only, Cache::no_root, true,
         {IssueKind::ollama_no_model, IssueKind::whisper_missing}},
        {"engine not loaded: no speech test", "cloud", Runtime::none, Cache::miss, false, {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        omb::test::TempDir tmp;
        fs::path root = tmp / "hub";
        if (c.cache == Cache::hit || c.cache == Cache::partial) put_model(root, c.cache == Cache::hit);
        if (c.cache == Cache::miss) fs::create_directories(root / "models--other--whisper-x");
        if (c.cache == Cache::unreadable) omb::test::write_text(root, "not a folder");
        int lists = 0;
        std::string logged;
        omb::setup::HealthSeams s;
        s.ai_consent = c.consent;
        s.find_ollama = [&]() -> std::optional<std::string> {
            if (c.runtime == Runtime::none) return std::nullopt;
            return "/opt/ollama";
        };
        s.ensure_server = [&](const std::string&) {
            omb::setup::ServerCheck sc;
            sc.state = c.runtime == Runtime::server_down ? omb::setup::ServerState::not_answering
                                                         : omb::setup::ServerState::answering;
            if (c.runtime == Runtime::server_down) sc.message = "Ollama is installed but does not answer at 127.0.0.1:11434";
            return sc;
        };
        s.list = [&](const std::string&) {
            ++lists;
            omb::setup::ListResult l;
            l.ran = c.runtime != Runtime::timeout;
            l.out = "NAME   ID   SIZE   MODIFIED\n\n";
            if (c.runtime == Runtime::one_model || c.runtime == Runtime::timeout) l.out += "gemma4:e2b  abc  3 GB  now\n";
            return l;
        };
        s.engine_loaded = c.engine;
        s.speech_model = kModel;
        s.cache_root = root;
        s.text = [](std::string_view key, std::string_view fb) { return std::string(key) + "|" + std::string(fb); };
        s.log = [&](const std::string& l) { logged += l + "\n"; };

        const auto issues = omb::setup::find_setup_issues(s);
        std::vector<IssueKind> got;
        for (const auto& i : issues) got.push_back(i.kind);
        EXPECT_EQ(got, c.want);
        EXPECT_NE(logged.find("[verify_setup] ai_consent=" + std::string(*c.consent ? c.consent : "local")),
                  std::string::npos)
            << logged;
        for (const auto& i : issues) {
            std::string want = "health_no_whisper|Speech model not downloaded yet";
            if (i.kind == IssueKind::ollama_missing) want = "health_no_ollama|Ollama is not installed";
            if (i.kind == IssueKind::ollama_no_model)
                want = c.runtime == Runtime::server_down ? "Ollama is installed but does not answer at 127.0.0.1:11434"
                                                         : "health_no_model|No AI model installed";
            EXPECT_EQ(i.description, want);
        }
        // A server that does not answer is not asked for its list.
        EXPECT_EQ(lists, c.runtime == Runtime::none || c.runtime == Runtime::server_down ? 0 : 1);
        if (lists) {
            EXPECT_NE(logged.find("NAME   ID"), std::string::npos) << "the list output is logged";
        }
    }
}

}  // namespace
