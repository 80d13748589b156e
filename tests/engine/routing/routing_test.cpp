// Which client writes the clinical note for a chosen model, and the count of
// cloud notes.
#include "tests/engine/routing/routing_test_support.h"

#include <sstream>

namespace {

using omb::engine::Segment;
using omb::engine::Segments;
using omb::fakes::FakeOllama;
using omb::fakes::FakeService;
using omb::fakes::ServiceReply;
using omb::fakes::StreamScript;
using ojson = nlohmann::ordered_json;

class Routing : public omb::engine::test::RoutingFixture {};

TEST_F(Routing, OnlyTheTableKeysAreCloudModels) {
    auto r = routing();
    EXPECT_TRUE(r._is_claude_model("claude-haiku"));
    for (std::string name : {"claude-haiku-4-5", "gemma4:e4b", "Claude-Haiku", ""}) EXPECT_FALSE(r._is_claude_model(name)) << name;
    // The remote configuration replaces the id, not the key.
    r.set_claude_model_id("claude-haiku", "claude-haiku-9");
    EXPECT_TRUE(r._is_claude_model("claude-haiku"));
    EXPECT_FALSE(r._is_claude_model("claude-haiku-9"));
    EXPECT_EQ(r.claude_models().at("claude-haiku"), "claude-haiku-9");
}

enum class Expect { note, nothing, error };

struct RouteCase {
    std::string name;
    std::string model;
    std::vector<std::string> installed;
    int status;          // the answering peer's HTTP status
    std::string answer;  // what the model writes
    Expect expect;
    const char* endpoint;  // where the note was asked for; null: nowhere
    bool usage_handed;
};

class RouteTable : public Routing, public ::testing::WithParamInterface<RouteCase> {};

TEST_P(RouteTable, ModelDecidesTheClient) {
    const RouteCase& c = GetParam();
    ollama.set_models(c.installed);
    if (c.status == 200) {
        ollama.push_script(FakeOllama::answer({c.answer}));
        service.set_reply("/summarize", ServiceReply{200, FakeService::message_reply(c.answer, "claude-haiku-4-5", 300, 40)});
    } else {
        StreamScript s;
        s.status = c.status;
        s.error_body = R"({"error":"boom"})";
        ollama.push_script(s);
        service.set_reply("/summarize", ServiceReply{c.status, R"({"error":"boom"})"});
    }
    Segments segs = {Segment{0, 2, "Jag har haft ont i bröstet", ""}, Segment{2, 4, "Vi tar ett EKG", ""}};
    auto note = routing()._run_summarize(c.model, segs);

    switch (c.expect) {
        case Expect::note:
            ASSERT_TRUE(note);
            EXPECT_EQ(*note, (ojson{{"Aktuellt", "Bröstsmärta."}}));  // no "_usage" reaches the page
            break;
        case Expect::nothing:
            EXPECT_FALSE(note);
            break;
        case Expect::error:
            ASSERT_TRUE(note);
            EXPECT_EQ(note->size(), 1u);
            EXPECT_TRUE(note->contains("_error"));
            break;
    }
    std::size_t to_service = service.requests().size();
    std::size_t to_runtime = ollama.requests_to("/api/generate").size() + ollama.requests_to("/api/chat").size();
    EXPECT_EQ(to_service, c.endpoint && std::string(c.endpoint) == "service" ? 1u : 0u);
    EXPECT_EQ(to_runtime, c.endpoint && std::string(c.endpoint) == "runtime" ? 1u : 0u);
    ASSERT_EQ(usages.size(), c.usage_handed ? 1u : 0u);
    if (c.usage_handed) {
        EXPECT_EQ(usages[0]["input_tokens"], 300);
        EXPECT_EQ(usages[0]["output_tokens"], 40);
    }
}

const char* kNote = "── Aktuellt ──\nBröstsmärta.";

INSTANTIATE_TEST_SUITE_P(
    Table, RouteTable,
    ::testing::Values(
        RouteCase{"cloud_ticked", "claude-haiku", {}, 200, kNote, Expect::note, "service", true},
        RouteCase{"cloud_unreadable_answer_counts_nothing", "claude-haiku", {}, 200, "Jag kan inte.", Expect::nothing,
                  "service", false},
        RouteCase{"cloud_failing", "claude-haiku", {}, 500, "", Expect::error, "service", false},
        RouteCase{"local_ticked", "gemma4:e4b", {"gemma4:e4b", "qwen3:8b"}, 200, kNote, Expect::note, "runtime", false},
        RouteCase{"local_missing", "gemma4:e4b", {"gemma4:e2b"}, 200, kNote, Expect::nothing, nullptr, false},
        RouteCase{"local_failing", "gemma4:e4b", {"gemma4:e4b"}, 500, "", Expect::nothing, "runtime", false},
        RouteCase{"full_id_is_a_local_name", "claude-haiku-4-5", {}, 200, kNote, Expect::nothing, nullptr, false}),
    [](const auto& info) { return info.param.name; });

TEST_F(Routing, LocalNoteUsesTheChosenModelAndStreams) {
    ollama.set_models({"gemma4:e2b", "qwen3:8b"});
    ollama.push_script(FakeOllama::answer({"── Aktuellt ──\n", "Hosta."}));
    Segments segs = {Segment{0, 2, "Jag hostar", ""}};
    std::vector<std::string> pieces;
    auto note = routing()._run_summarize("gemma4:e2b", segs, [&](const std::string& p) { pieces.push_back(p); });
    ASSERT_TRUE(note);
    EXPECT_EQ(pieces.size(), 2u);
    auto sent = ollama.requests_to("/api/generate");
    ASSERT_EQ(sent.size(), 1u);
    EXPECT_EQ(sent[0].json()["model"], "gemma4:e2b");  // not the settings' llm_model
}

TEST_F(Routing, CloudNoteNeedsTheCloudChoice) {
    consent = "local";
    Segments segs = {Segment{0, 2, "Jag hostar", ""}};
    auto note = routing()._run_summarize("claude-haiku", segs);
    ASSERT_TRUE(note);
    EXPECT_TRUE(note->contains("_error"));
    EXPECT_TRUE(service.requests().empty());
}

TEST(ClaudeUsage, CountsOnlyRealUsageAndSaves) {
    ojson settings = ojson::object();
    int saves = 0;
    auto save = [&] { ++saves; };
    EXPECT_EQ(omb::engine::claude_usage_str(settings), "");
    EXPECT_EQ(omb::engine::track_claude_usage(settings, nullptr, save), 0);
    EXPECT_EQ(omb::engine::track_claude_usage(settings, ojson::object(), save), 0);
    EXPECT_EQ(saves, 0);
    EXPECT_FALSE(settings.contains("claude_calls"));

    EXPECT_EQ(omb::engine::track_claude_usage(settings, ojson{{"input_tokens", 5}}, save), 1);
    EXPECT_EQ(omb::engine::track_claude_usage(settings, ojson{{"input_tokens", 7}}, save), 2);
    EXPECT_EQ(settings["claude_calls"], 2);
    EXPECT_EQ(saves, 2);
    EXPECT_EQ(omb::engine::claude_usage_str(settings), "2 journaler bearbetade");

    ojson not_an_object = "broken";
    EXPECT_EQ(omb::engine::track_claude_usage(not_an_object, ojson{{"x", 1}}, save), 1);
    EXPECT_EQ(not_an_object, (ojson{{"claude_calls", 1}}));
}

}  // namespace
