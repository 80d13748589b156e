#include "engine/llm/ollama_client.h"

#include "tests/engine/llm/llm_test_support.h"
#include "tests/fakes/service/fake_service.h"

#include <gtest/gtest.h>

#include <sys/stat.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <stdexcept>

namespace {

using omb::engine::CloudOptions;
using omb::engine::Note;
using omb::engine::OllamaSummarizer;
using omb::engine::Segment;
using omb::engine::Segments;
using omb::fakes::FakeService;
using omb::fakes::ServiceReply;
using ojson = nlohmann::ordered_json;
namespace fs = std::filesystem;

const char* kUnreachable = "Kunde inte nå Ombrix-servern. Kontrollera internetanslutningen.";

class CloudClient : public ::testing::Test {
protected:
    FakeService service;
    omb::engine::NotePromptView view = omb::engine::test::marker_view();
    fs::path config_dir;

    void SetUp() override {
        ::unsetenv("OMBRIX_SERVICE_KEY");
        ::unsetenv("OMBRIX_SERVICE_URL");
        config_dir = fs::temp_directory_path() / ("omb_cloud_test_" + std::to_string(::getpid()));
        fs::remove_all(config_dir);
        fs::create_directories(config_dir);
        ::setenv("XDG_CONFIG_HOME", config_dir.c_str(), 1);
    }
    void TearDown() override { fs::remove_all(config_dir); }

    CloudOptions options(std::optional<std::string> key = std::string("test-key-123")) {
        CloudOptions o;
        o.ai_consent = "cloud";
        o.service_url = service.url();
        o.service_key = key;
        o.app_version = "1.2.3";
        return o;
    }

    omb::engine::MaybeNote run(const CloudOptions& o, const omb::engine::StreamCallback& cb = nullptr) {
        Segments segs = {Segment{0, 1, "Jag har ont i bröstet", ""},
                         Segment{1, 2, "Vi konstaterar ömhet och remitterar till röntgen", ""}};
        return OllamaSummarizer(nlohmann::json::object(), omb::engine::test::fixed(view)).summarize_proxy(segs, o, cb);
    }

    void reply_text(const std::string& body, int status = 200) { service.set_reply("/summarize", ServiceReply{status, body}); }
};

TEST_F(CloudClient, SendsTheMessagesRequestAndAddsUsage) {
    reply_text(FakeService::message_reply("── Aktuellt ──\nBröstsmärta.\n── Bedömning ──\nMuskuloskeletal.", "claude-x", 321, 54));
    auto note = run(options());
    ASSERT_TRUE(note);
    EXPECT_EQ((*note)["Aktuellt"], "Bröstsmärta.");
    EXPECT_EQ((*note)["_usage"]["model"], "claude-x");
    EXPECT_EQ((*note)["_usage"]["input_tokens"], 321);
    EXPECT_EQ((*note)["_usage"]["output_tokens"], 54);
    EXPECT_TRUE((*note)["_usage"]["seconds"].is_number());

    auto sent = service.requests();
    ASSERT_EQ(sent.size(), 1u);
    EXPECT_EQ(sent[0].method, "POST");
    EXPECT_EQ(sent[0].path, "/summarize");
    EXPECT_EQ(sent[0].header("Content-Type"), "application/json");
    EXPECT_EQ(sent[0].header("User-Agent"), "Ombrix/1.2.3");
    EXPECT_EQ(sent[0].header("X-App-Version"), "1.2.3");
    EXPECT_EQ(sent[0].header("X-Ombrix-Key"), "test-key-123");
    EXPECT_EQ(sent[0].header_count("Content-Type"), 1);

    ojson body = ojson::parse(sent[0].body);
    std::vector<std::string> keys;
    for (auto& [k, v] : body.items()) keys.push_back(k);
    EXPECT_EQ(keys, (std::vector<std::string>{"system", "messages", "model", "max_tokens", "temperature"}));
    EXPECT_EQ(body["system"], "SYS-CLOUD");
    EXPECT_EQ(body["model"], "claude-haiku-4-5");
    EXPECT_EQ(body["max_tokens"], 4096);
    EXPECT_EQ(body["temperature"], 0.2);
    ASSERT_EQ(body["messages"].size(), 1u);
    EXPECT_EQ(body["messages"][0]["role"], "user");
    // No doctor in the pack: the text begins with a line break.
    EXPECT_EQ(body["messages"][0]["content"],
              "\nREMISS-HINT\nÅTGÄRDER-HINT\n\nTRANSKRIPTION (14 ord):\n\n[Patient] Jag har ont i bröstet\n"
              "[Läkare] Vi konstaterar ömhet och remitterar till röntgen\n\nSkriv journalanteckningen:");
}

TEST_F(CloudClient, EnglishUserTextWithDoctor) {
    view = omb::engine::test::marker_view("en");
    view.doctor_name = "Dr Smith";
    view.actions_hint = "\nACTIONS-HINT\n";
    run(options());
    ojson body = ojson::parse(service.requests().back().body);
    EXPECT_EQ(body["messages"][0]["content"],
              "The physician is Dr Smith.\nREMISS-HINT\nACTIONS-HINT\n\nTRANSCRIPT (14 words):\n\n"
              "[Patient] Jag har ont i bröstet\n[Läkare] Vi konstaterar ömhet och remitterar till röntgen"
              "\n\nWrite the clinical note:");
}

struct ReplyCase {
    const char* name;
    int status;
    std::string body;
    std::optional<std::string> error;  // expected _error
    bool note;                          // a note with _usage
};

void PrintTo(const ReplyCase& c, std::ostream* os) { *os << c.name; }

class Replies : public CloudClient, public ::testing::WithParamInterface<ReplyCase> {};

TEST_P(Replies, NoteErrorOrNothing) {
    const auto& c = GetParam();
    reply_text(c.body, c.status);
    auto note = run(options());
    if (c.error) {
        ASSERT_TRUE(note);
        EXPECT_EQ(*note, omb::engine::error_note(*c.error));
    } else if (c.note) {
        ASSERT_TRUE(note);
        EXPECT_TRUE(note->contains("_usage"));
    } else {
        EXPECT_FALSE(note) << note->dump();
    }
}

INSTANTIATE_TEST_SUITE_P(
    Service, Replies,
    ::testing::Values(
        ReplyCase{"error_member_text", 401, R"({"error": "Ogiltig nyckel"})", "Ogiltig nyckel", false},
        // Whatever shape the member has, the error is text.
        ReplyCase{"error_member_object", 429, R"({"error": {"type": "rate_limit", "message": "För många anrop"}})",
                  "För många anrop", false},
        ReplyCase{"error_member_number", 400, R"({"error": 17})", "17", false},
        ReplyCase{"html_error", 500, "<html><body>Internal</body></html>", "Proxy-fel (HTTP 500)", false},
        ReplyCase{"unreadable_answer", 200, FakeService::message_reply("Jag kan inte hjälpa till."), std::nullopt, false},
        ReplyCase{"empty_answer", 200, FakeService::message_reply("  \n"), std::nullopt, false},
        ReplyCase{"good", 200, FakeService::message_reply("── Aktuellt ──\nx"), std::nullopt, true}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(CloudClient, ReplyThatIsNotJsonIsAnError) {
    reply_text("hej");
    auto note = run(options());
    ASSERT_TRUE(note);
    ASSERT_EQ(note->size(), 1u);
    std::string e = (*note)["_error"];
    EXPECT_EQ(e.rfind("Fel: ", 0), 0u);
    EXPECT_LE(e.size(), 5u + 80u * 4u);
}

TEST_F(CloudClient, ContentBlocksAndMissingUsage) {
    reply_text(R"({"content": [{"type": "tool_use", "text": "nej"}, {"type": "text", "text": "── Aktuellt ──\nHo"},
                               {"type": "text", "text": "sta."}, "skräp"]})");
    std::vector<std::string> calls;
    auto note = run(options(), [&](const std::string& t) { calls.push_back(t); });
    ASSERT_TRUE(note);
    EXPECT_EQ((*note)["Aktuellt"], "Hosta.");
    EXPECT_EQ((*note)["_usage"]["model"], "claude-proxy");
    EXPECT_EQ((*note)["_usage"]["input_tokens"], 0);
    EXPECT_EQ((*note)["_usage"]["output_tokens"], 0);
    // The callback gets the whole answer once.
    EXPECT_EQ(calls, (std::vector<std::string>{"── Aktuellt ──\nHosta."}));
}

TEST_F(CloudClient, CallbackThatThrowsIsIgnored) {
    auto note = run(options(), [](const std::string&) { throw std::runtime_error("stängt"); });
    ASSERT_TRUE(note);
    EXPECT_TRUE(note->contains("Aktuellt"));
}

TEST_F(CloudClient, UnreachableServiceAndDroppedConnection) {
    CloudOptions o = options();
    o.service_url = "http://127.0.0.1:1";
    EXPECT_EQ(run(o), omb::engine::MaybeNote(omb::engine::error_note(kUnreachable)));
    service.set_reply("/summarize", ServiceReply{200, "", "application/json", 0, true});
    EXPECT_EQ(run(options()), omb::engine::MaybeNote(omb::engine::error_note(kUnreachable)));
}

TEST_F(CloudClient, NothingLeavesTheMachineWithoutConsentKeyOrSafeAddress) {
    CloudOptions local = options();
    local.ai_consent = "local";
    auto a = run(local);
    ASSERT_TRUE(a && a->contains("_error"));
    EXPECT_EQ(a->size(), 1u);

    auto b = run(options(std::nullopt));  // no variable, no key file
    ASSERT_TRUE(b && b->contains("_error"));
    EXPECT_NE((*b)["_error"].get<std::string>().find("OMBRIX_SERVICE_KEY"), std::string::npos);

    CloudOptions plain = options();
    plain.service_url = "http://192.0.2.10";
    auto c = run(plain);
    ASSERT_TRUE(c && c->contains("_error"));

    CloudOptions bad_key = options(std::string("abc\r\nX-Evil: 1"));
    auto d = run(bad_key);
    ASSERT_TRUE(d && d->contains("_error"));

    EXPECT_TRUE(service.requests().empty());

    Segments blank = {Segment{0, 1, " ", ""}};
    EXPECT_FALSE(OllamaSummarizer(nlohmann::json::object(), omb::engine::test::fixed(view)).summarize_proxy(blank, options()));
    EXPECT_TRUE(service.requests().empty());
}

TEST_F(CloudClient, KeyFromEnvironmentOrPrivateFile) {
    fs::path file = config_dir / "Ombrix" / "service_key";
    fs::create_directories(file.parent_path());
    std::ofstream(file) << "file-key-456\n";

    ::chmod(file.c_str(), 0644);  // readable by others: refused
    std::string why;
    EXPECT_FALSE(omb::engine::load_service_key(&why));
    EXPECT_NE(why.find("chmod 600"), std::string::npos);
    EXPECT_EQ(why.find("file-key-456"), std::string::npos);

    ::chmod(file.c_str(), 0600);
    EXPECT_EQ(omb::engine::load_service_key(), "file-key-456");
    EXPECT_EQ(omb::engine::service_key_path(), file.string());
    run(options(std::nullopt));
    EXPECT_EQ(service.requests().back().header("X-Ombrix-Key"), "file-key-456");

    ::setenv("OMBRIX_SERVICE_KEY", "env-key-789", 1);
    EXPECT_EQ(omb::engine::load_service_key(), "env-key-789");
    ::unsetenv("OMBRIX_SERVICE_KEY");
}

TEST_F(CloudClient, OptionsFromSettings) {
    nlohmann::json settings = {{"ai_consent", "cloud"}, {"service_url", "https://service.example"}};
    CloudOptions o = CloudOptions::from_settings(settings, "2.0.0");
    EXPECT_EQ(o.ai_consent, "cloud");
    EXPECT_EQ(o.service_url, "https://service.example");
    EXPECT_FALSE(o.service_key);
    ::setenv("OMBRIX_SERVICE_URL", "https://other.example", 1);
    EXPECT_EQ(CloudOptions::from_settings(settings, "2.0.0").service_url, "https://other.example");
    ::unsetenv("OMBRIX_SERVICE_URL");
    EXPECT_EQ(CloudOptions::from_settings(nlohmann::json::object(), "").ai_consent, "");
}

}  // namespace
