// The version rule, the model configuration's cache age and what it applies,
// and the requests the fake service sees.
#include <gtest/gtest.h>

#include <cstdlib>
#include <map>
#include <string>
#include <vector>

#include "setup/remote_config.h"
#include "setup/version_check.h"
#include "tests/fakes/service/fake_service.h"

namespace {

using namespace omb::setup;
using ojson = nlohmann::ordered_json;
using namespace std::chrono_literals;

TEST(VersionIsNewer, Cases) {
    struct Case {
        const char* remote;
        const char* local;
        bool newer;
    };
    const Case cases[] = {
        {"1.0.100", "1.0.97", true},
        {"1.1", "1.0.97", true},
        {"1.0.97.1", "1.0.97", true},
        {"1.0.97", "1.0.97", false},
        {"1.0.96", "1.0.97", false},
        {"1.0", "1.0.97", false},
        {"01.0.98", "1.0.97", true},      // leading zeros are the same number
        {"1.0.097", "1.0.97", false},
        {"v1.0.98", "1.0.97", false},     // a letter before the first number
        {"1..98", "1.0.97", false},       // an empty piece
        {"1.0.98.", "1.0.97", false},
        {"", "1.0.97", false},
        {"1.0.98", "", false},
        {"+1", "0", false},               // signs and blanks are not digits
        {" 1", "0", false},
        {"1 ", "0", false},
        {"1.0.98a", "1.0.97", false},
        {"1.0.99999999999999999999999999", "1.0.99999999999999999999999998", true},
        {"1.0.99999999999999999999999998", "1.0.99999999999999999999999999", false},
        {"100000000000000000000000000000", "99999999999999999999999999999", true},
        {"١.٠.٩٨", "1.0.97", false},       // digits of another script
    };
    for (const Case& c : cases)
        EXPECT_EQ(_version_is_newer(c.remote, c.local), c.newer) << '"' << c.remote << "\" vs \"" << c.local << '"';
}

TEST(ReplyFields, NonStringsReadAsEmptyAndTheSwedishNoteWins) {
    ojson r = {{"version", 2}, {"download_url", nullptr}, {"changelog_sv", ""}, {"changelog_en", "Faster"}};
    EXPECT_EQ(reply_text(r, "version"), "");
    EXPECT_EQ(reply_text(r, "download_url"), "");
    EXPECT_EQ(reply_text(r, "missing"), "");
    EXPECT_EQ(changelog_note(r), "");  // present though empty: no note
    r.erase("changelog_sv");
    EXPECT_EQ(changelog_note(r), "Faster");
    r["changelog_sv"] = 5;  // present, not a string: empty
    EXPECT_EQ(changelog_note(r), "");
}

TEST(BrowserUrl, OnlyHttpsReachesTheBrowser) {
    const std::string site = "https://ombrix.example";
    EXPECT_EQ(browser_url("https://dl.example/x.zip", site), "https://dl.example/x.zip");
    for (const char* bad : {"http://dl.example/x", "http://127.0.0.1:8080/x", "file:///etc/passwd",
                            "javascript:alert(1)", "", "-x", "ftp://a/b", "https://dl.example/a b", "https://"})
        EXPECT_EQ(browser_url(bad, site), site) << bad;
    EXPECT_TRUE(download_url_allowed("https://dl.example/x.zip"));
    EXPECT_TRUE(download_url_allowed("http://127.0.0.1:8080/x.zip"));
    EXPECT_FALSE(download_url_allowed("http://dl.example/x.zip"));
    EXPECT_FALSE(download_url_allowed("file:///tmp/x.zip"));
}

TEST(ServiceBase, SettingOrEnvironmentHttpsOrLoopback) {
    ::unsetenv("OMBRIX_SERVICE_URL");
    EXPECT_EQ(service_base(ojson::object()), "");
    EXPECT_EQ(service_base({{"service_url", "https://svc.example/"}}), "https://svc.example");
    std::string why;
    EXPECT_EQ(service_base({{"service_url", "http://svc.example"}}, &why), "");
    EXPECT_FALSE(why.empty());
    EXPECT_EQ(service_base({{"service_url", "http://127.0.0.1:9"}}), "http://127.0.0.1:9");
    ::setenv("OMBRIX_SERVICE_URL", "https://env.example", 1);
    EXPECT_EQ(service_base({{"service_url", "https://svc.example"}}), "https://env.example");
    ::unsetenv("OMBRIX_SERVICE_URL");
}

TEST(ServiceRequests, VersionAndModelsSendTheirHeaders) {
    omb::fakes::FakeService svc;
    svc.set_reply("/version", {200, R"({"version": "1.0.98"})"});
    svc.set_reply("/models", {200, R"({"cloud_llm": "claude-x"})"});
    EXPECT_EQ(fetch_version(svc.url(), "1.0.97")["version"], "1.0.98");
    EXPECT_EQ(fetch_models(svc.url(), "1.0.97")["cloud_llm"], "claude-x");
    auto reqs = svc.requests();
    ASSERT_EQ(reqs.size(), 2u);
    EXPECT_EQ(reqs[0].method, "GET");
    EXPECT_EQ(reqs[0].path, "/version");
    EXPECT_EQ(reqs[0].header("User-Agent"), "Ombrix/1.0.97");
    EXPECT_EQ(reqs[0].header_count("User-Agent"), 1);
    EXPECT_EQ(reqs[0].header("X-App-Version"), "1.0.97");
    EXPECT_EQ(reqs[1].path, "/models");
    EXPECT_EQ(reqs[1].header("User-Agent"), "Ombrix/1.0.97");
    EXPECT_EQ(reqs[1].header_count("X-App-Version"), 0);
}

TEST(ServiceRequests, FailuresThrow) {
    omb::fakes::FakeService svc;
    svc.set_reply("/version", {500, "{}"});
    EXPECT_THROW(fetch_version(svc.url(), "1.0.97"), std::runtime_error);
    svc.set_reply("/version", {200, "[1, 2]"});
    EXPECT_THROW(fetch_version(svc.url(), "1.0.97"), std::runtime_error);
    svc.set_reply("/version", {200, "not json"});
    EXPECT_THROW(fetch_version(svc.url(), "1.0.97"), std::runtime_error);
    svc.set_reply("/version", {200, "{}", "application/json", 1.5});
    EXPECT_THROW(fetch_version(svc.url(), "1.0.97", 0.5), std::runtime_error);
}

TEST(IsoLocal, RoundTripsAndRejectsJunk) {
    const auto now = Clock::now();
    auto back = parse_iso_local(iso_local(now));
    ASSERT_TRUE(back);
    EXPECT_EQ(std::chrono::duration_cast<std::chrono::microseconds>(*back - now).count(), 0);
    EXPECT_TRUE(parse_iso_local("2025-03-14"));
    EXPECT_TRUE(parse_iso_local("2025-03-14 09:30:12"));
    EXPECT_TRUE(parse_iso_local("2025-03-14T09:30:12.5"));
    for (const char* bad : {"", "yesterday", "2025-02-31T00:00:00", "2025-03-14T25:00:00", "2025-03-14T09:30",
                            "2025-03-14T09:30:12Z", "2025-03-14T09:30:12+01:00", "14/03/2025"})
        EXPECT_FALSE(parse_iso_local(bad)) << bad;
}

// The model configuration over a scripted fetch and a clock fixed at `now`.
struct ConfigRun {
    Clock::time_point now = Clock::now();
    ojson stored = ojson::object();
    std::optional<ojson> reply;  // nullopt: the fetch fails
    int fetches = 0;
    std::optional<ojson> saved;
    std::vector<std::string> lines;
    std::map<std::string, std::string> engine;
    std::string cloud_id;

    void run(bool engine_loaded = true, const std::string& lang = "sv") {
        RemoteConfigIo io;
        io.stored = stored;
        io.fetch = [this]() -> ojson {
            ++fetches;
            if (!reply) throw std::runtime_error("no network");
            return *reply;
        };
        io.store = [this](const ojson& c) { saved = c; };
        io.now = [this] { return now; };
        io.say = [this](const std::string& l) { lines.push_back(l); };
        ModelTargets t;
        t.set_cloud_model_id = [this](const std::string& id) { cloud_id = id; };
        t.engine_loaded = engine_loaded;
        t.set_engine = [this](const std::string& k, const std::string& v) { engine[k] = v; };
        t.transcription_language = lang;
        apply_remote_model_config(io, t);
    }
    bool printed(const std::string& part) const {
        for (const auto& l : lines)
            if (l.find(part) != std::string::npos) return true;
        return false;
    }
};

TEST(RemoteConfig, CacheAgeDecidesWhetherToFetch) {
    struct Case {
        const char* what;
        Clock::duration age;  // of the stored reply
        bool fetches;
    };
    const Case cases[] = {
        {"6 d 23 h", 6 * 24h + 23h, false},
        {"7 d", 7 * 24h, true},
        {"8 d", 8 * 24h, true},
        {"in the future", -3 * 24h, false},
        {"just now", 0s, false},
    };
    for (const Case& c : cases) {
        ConfigRun r;
        r.stored = {{"cloud_llm", "claude-old"}, {"_cached_at", iso_local(r.now - c.age)}};
        r.reply = ojson{{"cloud_llm", "claude-new"}};
        r.run();
        EXPECT_EQ(r.fetches, c.fetches ? 1 : 0) << c.what;
        EXPECT_EQ(r.cloud_id, c.fetches ? "claude-new" : "claude-old") << c.what;
        EXPECT_EQ(r.saved.has_value(), c.fetches) << c.what;
    }
}

TEST(RemoteConfig, UnreadableDateFetchesAndStoresTheWholeReplyWithItsTime) {
    ConfigRun r;
    r.stored = {{"cloud_llm", "claude-old"}, {"_cached_at", "last tuesday"}};
    r.reply = ojson{{"cloud_llm", "claude-new"}, {"extra", {1, 2}}};
    r.run();
    EXPECT_EQ(r.fetches, 1);
    ASSERT_TRUE(r.saved);
    EXPECT_EQ((*r.saved)["extra"], ojson({1, 2}));
    EXPECT_EQ((*r.saved)["_cached_at"], iso_local(r.now));
    EXPECT_TRUE(r.printed("📡 Modellkonfig hämtad från server"));
}

TEST(RemoteConfig, OfflineUsesAStoredReplyOfAnyAgeThatHoldsCloudLlm) {
    ConfigRun r;
    r.stored = {{"cloud_llm", "claude-old"}, {"_cached_at", "2020-01-02T03:04:05.000000"}};
    r.run();
    EXPECT_EQ(r.fetches, 1);
    EXPECT_TRUE(r.printed("⚠ Modellkonfig: kunde ej hämta (no network)"));
    EXPECT_TRUE(r.printed("📦 Modellkonfig: använder cachad (2020-01-02)"));
    EXPECT_EQ(r.cloud_id, "claude-old");
    EXPECT_FALSE(r.saved);

    ConfigRun none;  // nothing stored
    none.run();
    EXPECT_EQ(none.cloud_id, "");
    EXPECT_TRUE(none.engine.empty());

    ConfigRun without;  // a stored reply without cloud_llm is not used
    without.stored = {{"local_llm", "gemma:2b"}, {"_cached_at", "2020-01-02T03:04:05"}};
    without.run();
    EXPECT_TRUE(without.engine.empty());
}

TEST(RemoteConfig, FreshReplyWithoutCloudLlmChangesNothingAndAsksNothing) {
    ConfigRun r;
    r.stored = {{"local_llm", "gemma:2b"}, {"_cached_at", iso_local(r.now - 24h)}};
    r.reply = ojson{{"cloud_llm", "claude-new"}};
    r.run();
    EXPECT_EQ(r.fetches, 0);
    EXPECT_TRUE(r.engine.empty());
    EXPECT_EQ(r.cloud_id, "");
}

TEST(RemoteConfig, ApplyingTable) {
    struct Case {
        const char* what;
        const char* reply;
        bool engine_loaded;
        const char* lang;
        const char* cloud;   // expected claude id ("" untouched)
        const char* local;   // expected llm_model ("" untouched)
        const char* model;   // expected speech model ("" untouched)
    };
    const Case cases[] = {
        {"all, sv", R"({"cloud_llm":"claude-a","local_llm":"gemma4:e4b","whisper":{"sv":"KBLab/kb-whisper-small","default":"Systran/faster-whisper-small"}})",
         true, "sv", "claude-a", "gemma4:e4b", "KBLab/kb-whisper-small"},
        {"default for en", R"({"cloud_llm":"claude-a","whisper":{"sv":"KBLab/kb-whisper-small","default":"Systran/faster-whisper-small"}})",
         true, "en", "claude-a", "", "Systran/faster-whisper-small"},
        {"neither entry", R"({"cloud_llm":"claude-a","whisper":{"sv":"KBLab/kb-whisper-small"}})", true, "en",
         "claude-a", "", ""},
        {"language entry not a string", R"({"cloud_llm":"claude-a","whisper":{"en":5,"default":"org/m"}})", true, "en",
         "claude-a", "", ""},
        {"no engine: only the cloud id", R"({"cloud_llm":"claude-a","local_llm":"gemma4:e4b","whisper":{"default":"org/m"}})",
         false, "sv", "claude-a", "", ""},
        {"wrong types", R"({"cloud_llm":7,"local_llm":["x"],"whisper":"org/m"})", true, "sv", "", "", ""},
        {"empty strings", R"({"cloud_llm":"","local_llm":"","whisper":{}})", true, "sv", "", "", ""},
        {"bad ids skipped", R"({"cloud_llm":"-rm -rf","local_llm":"gemma;reboot","whisper":{"sv":"../../etc"}})", true,
         "sv", "", "", ""},
        {"one bad id, others kept", R"({"cloud_llm":"claude-a","local_llm":"bad id","whisper":{"sv":"org/good-model"}})",
         true, "sv", "claude-a", "", "org/good-model"},
    };
    for (const Case& c : cases) {
        ConfigRun r;
        r.reply = ojson::parse(c.reply);
        r.run(c.engine_loaded, c.lang);
        EXPECT_EQ(r.cloud_id, c.cloud) << c.what;
        EXPECT_EQ(r.engine.count("llm_model") ? r.engine["llm_model"] : "", c.local) << c.what;
        EXPECT_EQ(r.engine.count("model") ? r.engine["model"] : "", c.model) << c.what;
    }
}

TEST(RemoteConfig, AppliedLinesAndBadIdWarnings) {
    ConfigRun r;
    r.reply = ojson::parse(R"({"cloud_llm":"claude-a","local_llm":"gemma4:e4b","whisper":{"sv":"x y"}})");
    r.run(true, "sv");
    EXPECT_TRUE(r.printed("  ☁ Cloud LLM: claude-a"));
    EXPECT_TRUE(r.printed("  🤖 Lokal LLM: gemma4:e4b"));
    EXPECT_TRUE(r.printed("⚠ Modellkonfig: ogiltigt id för whisper"));
    EXPECT_FALSE(r.printed("x y"));  // the refused id itself is not echoed
}

TEST(RemoteConfig, ASaveFailureStillAppliesTheFetchedReply) {
    RemoteConfigIo io;
    io.fetch = [] { return ojson{{"cloud_llm", "claude-a"}}; };
    io.store = [](const ojson&) { throw std::runtime_error("disk full"); };
    std::vector<std::string> lines;
    io.say = [&](const std::string& l) { lines.push_back(l); };
    std::string id;
    ModelTargets t;
    t.set_cloud_model_id = [&](const std::string& v) { id = v; };
    apply_remote_model_config(io, t);
    EXPECT_EQ(id, "claude-a");
}

}  // namespace
