#include "engine/hub_transport.h"
#include "engine/whisper/hf_hub.h"
#include "fake_hub.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>
#include <sstream>

#include <unistd.h>

namespace fs = std::filesystem;
using whisper::hf::HubError;

namespace {

std::string read(const fs::path& p) {
    std::ifstream in(p, std::ios::binary);
    std::stringstream ss;
    ss << in.rdbuf();
    return ss.str();
}

class TempDir {
public:
    TempDir() {
        static int n = 0;
        path_ = fs::temp_directory_path() / ("omb_hf_" + std::to_string(::getpid()) + "_" + std::to_string(n++));
        fs::create_directories(path_);
    }
    ~TempDir() { fs::remove_all(path_); }
    const fs::path& path() const { return path_; }

private:
    fs::path path_;
};

const std::string kCommit = "0123456789abcdef0123456789abcdef01234567";

std::string big_content() {
    std::string s;
    for (unsigned i = 0; i < 300000; ++i) s.push_back(static_cast<char>((i * 7919u) >> 3));
    return s;
}

std::map<std::string, fakes::FakeHub::File> model_files() {
    return {
        {"config.json", {R"({"d_model": 16})", false}},
        {"preprocessor_config.json", {R"({"feature_size": 80})", false}},
        {"tokenizer.json", {R"({"model": {}})", false}},
        {"vocabulary.json", {R"(["a","b"])", false}},
        {"model.bin", {big_content(), true}},
        {"model.safetensors", {std::string(1000, 'x'), true}},
        {"ggml-model.bin", {std::string(1000, 'y'), true}},
        {"onnx/encoder.onnx", {"z", false}},
    };
}

struct Env {
    Env(const char* name, const char* value) : name_(name) {
        if (const char* old = std::getenv(name)) old_ = old, had_ = true;
        if (value) setenv(name, value, 1); else unsetenv(name);
    }
    ~Env() {
        if (had_) setenv(name_, old_.c_str(), 1); else unsetenv(name_);
    }
    const char* name_;
    std::string old_;
    bool had_ = false;
};

whisper::hf::DownloadOptions options(const fakes::FakeHub& hub, const fs::path& cache) {
    whisper::hf::DownloadOptions o;
    o.endpoint = hub.endpoint();
    o.cache_dir = cache;
    o.stall_timeout_s = 2;
    o.connect_timeout_s = 5;
    o.transport = &omb::engine::hub_transport();
    return o;
}

}  // namespace

TEST(HubNames, IdsAndFileNamesAreCheckedBeforeUse) {
    struct C {
        const char* id;
        bool ok;
    };
    for (C c : std::vector<C>{{"KBLab/kb-whisper-small", true}, {"openai/whisper-tiny.en", true}, {"a/b", true},
                              {"x_y/z_1", true}, {"kb-whisper-small", false}, {"a/b/c", false}, {"../b", false},
                              {"a/..", false}, {"a/.b", false}, {"a/b.", false}, {"a--b/c", false},
                              {"a/b--c", false}, {"/a/b", false}, {"a/b c", false}, {"a/b;rm", false},
                              {"a/b?x=1", false}, {"a/b%2e", false}, {"", false}, {"a/", false}}) {
        EXPECT_EQ(whisper::hf::is_valid_repo_id(c.id), c.ok) << c.id;
    }
    for (C c : std::vector<C>{{"config.json", true}, {"onnx/encoder.onnx", true}, {"../config.json", false},
                              {"a/../../b", false}, {"/etc/passwd", false}, {"a//b", false}, {"a/./b", false},
                              {"a\\b", false}, {"a b", false}, {"", false}}) {
        EXPECT_EQ(whisper::hf::is_valid_repo_file(c.id), c.ok) << c.id;
    }
    for (C c : std::vector<C>{{"config.json", true}, {"model.bin", true}, {"vocabulary.txt", true},
                              {"vocabulary.json", true}, {"tokenizer.json", true}, {"preprocessor_config.json", true},
                              {"model.safetensors", false}, {"ggml-model.bin", false}, {"onnx/vocabulary.json", false},
                              {"vocabulary.", false}, {"generation_config.json", false}}) {
        EXPECT_EQ(whisper::hf::is_runtime_file(c.id), c.ok) << c.id;
    }
    EXPECT_THROW(whisper::hf::repo_folder("/tmp", "../../etc"), HubError);
    EXPECT_EQ(whisper::hf::repo_folder("/c", "KBLab/kb-whisper-small"), fs::path("/c/models--KBLab--kb-whisper-small"));
}

TEST(HubNames, CacheFolderAndEndpointFromTheEnvironment) {
    Env home("HOME", "/home/u");
    {
        Env a("HF_HUB_CACHE", "/x/hub"), b("HF_HOME", "/y");
        EXPECT_EQ(whisper::hf::default_cache_dir(), fs::path("/x/hub"));
    }
    {
        Env a("HF_HUB_CACHE", ""), b("HF_HOME", "/y");
        EXPECT_EQ(whisper::hf::default_cache_dir(), fs::path("/y/hub"));
    }
    {
        Env a("HF_HUB_CACHE", nullptr), b("HF_HOME", nullptr);
        EXPECT_EQ(whisper::hf::default_cache_dir(), fs::path("/home/u/.cache/huggingface/hub"));
    }
    {
        Env a("HF_ENDPOINT", "http://127.0.0.1:9/");
        EXPECT_EQ(whisper::hf::default_endpoint(), "http://127.0.0.1:9");
    }
    Env a("HF_ENDPOINT", nullptr);
    EXPECT_EQ(whisper::hf::default_endpoint(), "https://huggingface.co");
}

TEST(HubCache, SnapshotFromRefsElseNewestElseNone) {
    TempDir t;
    fs::path repo = whisper::hf::repo_folder(t.path(), "org/m");
    EXPECT_FALSE(whisper::hf::find_snapshot(t.path(), "org/m"));
    const std::string older(40, 'a'), newer(40, 'b');
    fs::create_directories(repo / "snapshots" / older);
    fs::create_directories(repo / "snapshots" / newer);
    fs::create_directories(repo / "snapshots" / "not-a-commit");
    fs::last_write_time(repo / "snapshots" / older, fs::file_time_type::clock::now() - std::chrono::hours(1));
    EXPECT_EQ(*whisper::hf::find_snapshot(t.path(), "org/m"), repo / "snapshots" / newer);
    fs::create_directories(repo / "refs");
    std::ofstream(repo / "refs" / "main") << older << "\n";
    EXPECT_EQ(*whisper::hf::find_snapshot(t.path(), "org/m"), repo / "snapshots" / older);
    EXPECT_EQ(*whisper::hf::find_snapshot(t.path(), "org/m", newer), repo / "snapshots" / newer);
    EXPECT_FALSE(whisper::hf::has_runtime_files(repo / "snapshots" / older));
    for (const char* f : {"config.json", "tokenizer.json", "model.bin"}) std::ofstream(repo / "snapshots" / older / f) << "x";
    EXPECT_TRUE(whisper::hf::has_runtime_files(repo / "snapshots" / older));
    EXPECT_THROW(whisper::hf::find_snapshot(t.path(), "org/m", "../../x"), HubError);
}

TEST(HubDownload, FetchesOnlyTheRuntimeFilesThenStaysOffline) {
    fakes::FakeHub hub;
    hub.add_repo("org/tiny", kCommit, model_files());
    TempDir t;
    fs::path snap = whisper::hf::ensure_runtime_files("org/tiny", options(hub, t.path()));
    fs::path repo = t.path() / "models--org--tiny";
    EXPECT_EQ(snap, repo / "snapshots" / kCommit);
    EXPECT_EQ(read(repo / "refs" / "main"), kCommit);
    auto files = model_files();
    for (const char* f : {"config.json", "preprocessor_config.json", "tokenizer.json", "vocabulary.json", "model.bin"}) {
        ASSERT_TRUE(fs::is_symlink(snap / f)) << f;
        EXPECT_EQ(read(snap / f), files[f].content) << f;
        std::string blob = fs::read_symlink(snap / f).filename().string();
        EXPECT_EQ(blob, files[f].large ? fakes::FakeHub::sha256_hex(files[f].content)
                                       : fakes::FakeHub::git_sha1_hex(files[f].content)) << f;
        EXPECT_TRUE(fs::is_regular_file(repo / "blobs" / blob));
    }
    for (const char* f : {"model.safetensors", "ggml-model.bin", "onnx"}) EXPECT_FALSE(fs::exists(snap / f)) << f;
    for (const auto& r : hub.requests()) {
        EXPECT_EQ(r.path.find("safetensors"), std::string::npos) << r.path;
        EXPECT_EQ(r.path.find("ggml"), std::string::npos) << r.path;
    }
    hub.clear_requests();
    EXPECT_EQ(whisper::hf::ensure_runtime_files("org/tiny", options(hub, t.path())), snap);
    // What the cache holds needs no HTTP client; what it lacks cannot come without one.
    auto offline = options(hub, t.path());
    offline.transport = nullptr;
    EXPECT_EQ(whisper::hf::ensure_runtime_files("org/tiny", offline), snap);
    EXPECT_TRUE(hub.requests().empty());
    hub.add_repo("org/other", kCommit, model_files());
    EXPECT_THROW(whisper::hf::ensure_runtime_files("org/other", offline), HubError);
    EXPECT_TRUE(hub.requests().empty());
}

TEST(HubDownload, ResumesAfterACutOrAStall) {
    fakes::FakeHub hub;
    hub.add_repo("org/tiny", kCommit, model_files());
    const std::string model = model_files()["model.bin"].content;
    {
        TempDir t;
        hub.set_faults({.cut_after = 100000});
        fs::path snap = whisper::hf::ensure_runtime_files("org/tiny", options(hub, t.path()));
        EXPECT_EQ(read(snap / "model.bin"), model);
        bool resumed = false;
        for (const auto& r : hub.requests()) resumed |= r.range.rfind("bytes=", 0) == 0 && r.range != "bytes=0-";
        EXPECT_TRUE(resumed);
    }
    {
        TempDir t;
        hub.set_faults({.stall_after = 50000});
        auto o = options(hub, t.path());
        o.stall_timeout_s = 1;
        o.attempts = 1;
        try {
            whisper::hf::ensure_runtime_files("org/tiny", o);
            ADD_FAILURE() << "a stalled transfer succeeded";
        } catch (const HubError& e) {
            EXPECT_NE(std::string(e.what()).find("stalled"), std::string::npos) << e.what();
        }
        fs::path snap = t.path() / "models--org--tiny" / "snapshots" / kCommit;
        EXPECT_FALSE(fs::exists(snap / "model.bin"));
        EXPECT_FALSE(fs::exists(t.path() / "models--org--tiny" / "refs" / "main"));
        hub.set_faults({});
        hub.clear_requests();
        EXPECT_EQ(read(whisper::hf::ensure_runtime_files("org/tiny", o) / "model.bin"), model);
        bool resumed = false;
        for (const auto& r : hub.requests()) resumed |= r.range.rfind("bytes=50000-", 0) == 0;
        EXPECT_TRUE(resumed);
    }
    {
        TempDir t;  // a server that ignores the range: the partial file is replaced, not appended to
        hub.set_faults({.cut_after = 100000, .ignore_range = true});
        EXPECT_EQ(read(whisper::hf::ensure_runtime_files("org/tiny", options(hub, t.path())) / "model.bin"), model);
    }
}

TEST(HubDownload, RefusesWhatDoesNotMatchTheHub) {
    fakes::FakeHub hub;
    hub.add_repo("org/tiny", kCommit, model_files());
    TempDir t;
    hub.set_faults({.corrupt = true});
    try {
        whisper::hf::ensure_runtime_files("org/tiny", options(hub, t.path()));
        ADD_FAILURE() << "a corrupt file was accepted";
    } catch (const HubError& e) {
        EXPECT_NE(std::string(e.what()).find("checksum"), std::string::npos) << e.what();
    }
    fs::path repo = t.path() / "models--org--tiny";
    EXPECT_FALSE(whisper::hf::has_runtime_files(repo / "snapshots" / kCommit));
    for (auto& e : fs::recursive_directory_iterator(repo))
        EXPECT_EQ(e.path().string().find(".incomplete"), std::string::npos) << e.path();

    hub.set_faults({});
    hub.clear_requests();
    EXPECT_THROW(whisper::hf::ensure_runtime_files("org/missing", options(hub, t.path())), HubError);
    EXPECT_THROW(whisper::hf::ensure_runtime_files("../../etc", options(hub, t.path())), HubError);
    EXPECT_THROW(whisper::hf::ensure_runtime_files("org/tiny?x=1", options(hub, t.path())), HubError);
    ASSERT_EQ(hub.requests().size(), 1u);  // only the missing model was asked for
    EXPECT_EQ(hub.requests()[0].path, "/api/models/org/missing/revision/main");

    auto bad = model_files();
    bad.erase("model.bin");
    bad.erase("model.safetensors");
    hub.add_repo("org/noweights", kCommit, bad);
    EXPECT_THROW(whisper::hf::ensure_runtime_files("org/noweights", options(hub, t.path())), HubError);
}
