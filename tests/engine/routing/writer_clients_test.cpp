// The article and minutes writers against the fake runtime and the fake
// service, with and without a display callback.
#include "tests/engine/routing/routing_test_support.h"

#include "platform/utf8.h"

namespace {

using omb::engine::Segment;
using omb::engine::Segments;
using omb::fakes::FakeOllama;
using omb::fakes::FakeService;
using omb::fakes::ServiceReply;
using omb::fakes::StreamScript;
using ojson = nlohmann::ordered_json;

std::vector<std::string> keys(const ojson& j) {
    std::vector<std::string> out;
    for (auto& [k, v] : j.items()) out.push_back(k);
    return out;
}

std::string chat_line(const std::string& content, bool done = false) {
    return ojson{{"model", "m"}, {"message", {{"role", "assistant"}, {"content", content}}}, {"done", done}}.dump();
}

const Segments kTalk = {Segment{0, 2, "Vi börjar med budgeten", "Anna"}, Segment{2, 4, "Jag tar den frågan", ""}};

class Writers : public omb::engine::test::RoutingFixture {};

TEST_F(Writers, LocalArticleStreamedPiecesAndCleanedText) {
    ollama.push_script(FakeOllama::answer({"## Rubrik\n", "Anna **leder** mötet.\n", "* Hon talar."}, true));
    std::vector<std::string> pieces;
    auto r = routing()._journ_run_summarize("gemma4:e4b", kTalk, [&](const std::string& p) { pieces.push_back(p); });
    ASSERT_TRUE(r);
    EXPECT_EQ(*r, (ojson{{"_article", "Rubrik\nAnna leder mötet.\nHon talar."}}));
    EXPECT_EQ(pieces, (std::vector<std::string>{"## Rubrik\n", "Anna **leder** mötet.\n", "* Hon talar."}));

    auto sent = ollama.requests_to("/api/chat");
    ASSERT_EQ(sent.size(), 1u);
    ojson body = sent[0].json();
    EXPECT_EQ(keys(body), (std::vector<std::string>{"model", "messages", "stream", "options"}));
    EXPECT_EQ(keys(body["options"]), (std::vector<std::string>{"num_predict", "temperature"}));
    EXPECT_EQ(body["model"], "gemma4:e4b");
    EXPECT_EQ(body["stream"], true);
    EXPECT_EQ(body["options"]["num_predict"], 1024);
    EXPECT_EQ(body["options"]["temperature"], 0.3);
    ASSERT_EQ(body["messages"].size(), 2u);
    EXPECT_EQ(body["messages"][0]["role"], "system");
    EXPECT_EQ(body["messages"][0]["content"].get<std::string>().rfind("Du är en erfaren nyhetsredaktör", 0), 0u);
    EXPECT_EQ(body["messages"][1]["role"], "user");
    EXPECT_EQ(body["messages"][1]["content"],
              "TRANSKRIPTION (9 ord):\n\n[Anna] Vi börjar med budgeten\nJag tar den frågan\n\nSkriv intervjutexten på svenska:");
}

// Without a callback the request is not streamed and the reply is one object.
TEST_F(Writers, LocalMinutesUnstreamed) {
    StreamScript one;
    one.lines = {ojson{{"model", "m"}, {"message", {{"role", "assistant"}, {"content", "  * Punkt\n**Beslut**  "}}},
                       {"done", true}}
                     .dump()};
    ollama.push_script(one);
    app_lang = "de";
    auto r = routing()._meet_run_summarize("qwen3:8b", kTalk);
    ASSERT_TRUE(r);
    EXPECT_EQ(*r, (ojson{{"_article", "• Punkt\nBeslut"}}));
    ojson body = ollama.requests_to("/api/chat").at(0).json();
    EXPECT_EQ(body["stream"], false);
    EXPECT_EQ(body["model"], "qwen3:8b");
    EXPECT_EQ(body["options"]["temperature"], 0.2);
    EXPECT_NE(body["messages"][0]["content"].get<std::string>().find("German (Deutsch)"), std::string::npos);
    EXPECT_EQ(body["messages"][1]["content"].get<std::string>().substr(
                  body["messages"][1]["content"].get<std::string>().rfind('\n') + 1),
              "Write the meeting minutes in German:");
}

struct StreamCase {
    std::string name;
    bool minutes;
    std::vector<std::string> lines;
    std::string article;  // empty: expect `error`
    std::string error_start;
};

class StreamReading : public Writers, public ::testing::WithParamInterface<StreamCase> {};

TEST_P(StreamReading, LineRulesOfEachWriter) {
    const StreamCase& c = GetParam();
    StreamScript s;
    s.lines = c.lines;
    ollama.push_script(s);
    std::vector<std::string> pieces;
    auto cb = [&](const std::string& p) { pieces.push_back(p); };
    auto r = c.minutes ? routing()._meet_run_summarize("gemma4:e4b", kTalk, cb)
                       : routing()._journ_run_summarize("gemma4:e4b", kTalk, cb);
    if (c.article.empty() && c.error_start.empty()) {
        EXPECT_FALSE(r);
        return;
    }
    ASSERT_TRUE(r);
    if (!c.article.empty()) {
        EXPECT_EQ(*r, (ojson{{"_article", c.article}}));
    } else {
        ASSERT_EQ(keys(*r), std::vector<std::string>{"_error"});
        EXPECT_EQ((*r)["_error"].get<std::string>().rfind(c.error_start, 0), 0u) << (*r)["_error"];
        EXPECT_LE(omb::utf8_length((*r)["_error"].get<std::string>()), 80u);
    }
}

INSTANTIATE_TEST_SUITE_P(
    Lines, StreamReading,
    ::testing::Values(
        StreamCase{"article_skips_a_broken_line", false, {chat_line("Ett "), "inte json", chat_line("två", true)},
                   "Ett två", ""},
        StreamCase{"article_stops_at_done", false, {chat_line("Klar", true), chat_line(" efteråt")}, "Klar", ""},
        StreamCase{"minutes_read_past_done", true, {chat_line("Klar", true), chat_line(" efteråt")}, "Klar efteråt",
                   ""},
        StreamCase{"minutes_skip_empty_lines", true, {chat_line("A"), "", "   ", chat_line("B", true)}, "AB", ""},
        StreamCase{"minutes_end_at_a_broken_line", true, {chat_line("A"), "inte json", chat_line("B", true)}, "",
                   "[json.exception.parse_error"},
        StreamCase{"error_line_is_no_article", false, {chat_line("Halv"), R"({"error":"model runner crashed"})"}, "",
                   "model runner crashed"},
        StreamCase{"blank_answer_is_nothing", true, {chat_line("  \n "), chat_line("", true)}, "", ""}),
    [](const auto& info) { return info.param.name; });

// A model the runtime does not have is still asked for; its error comes back.
TEST_F(Writers, MissingLocalModelGivesTheRuntimesError) {
    const std::string long_error = "model \"saknas:7b\" not found, try pulling it first " + std::string(60, 'x');
    for (bool streamed : {true, false}) {
        StreamScript s;
        s.status = 404;
        s.error_body = ojson{{"error", long_error}}.dump();
        ollama.push_script(s);
        omb::engine::StreamCallback cb = nullptr;
        if (streamed) cb = [](const std::string&) {};
        auto r = routing()._journ_run_summarize("saknas:7b", kTalk, cb);
        ASSERT_TRUE(r);
        EXPECT_EQ(*r, (ojson{{"_error", long_error.substr(0, 80)}}));
    }
    EXPECT_EQ(ollama.requests_to("/api/chat").size(), 2u);
}

TEST_F(Writers, ServiceArticleAndMinutes) {
    service.set_reply("/summarize", ServiceReply{200, FakeService::message_reply("  **Anna** leder.\n* Punkt  ")});
    std::vector<std::string> pieces;
    auto cb = [&](const std::string& p) { pieces.push_back(p); };
    auto a = routing()._journ_run_summarize("claude-haiku", kTalk, cb);
    ASSERT_TRUE(a);
    EXPECT_EQ(*a, (ojson{{"_article", "Anna leder.\nPunkt"}}));
    // The whole answer once, stripped but not yet cleaned.
    EXPECT_EQ(pieces, std::vector<std::string>{"**Anna** leder.\n* Punkt"});

    auto m = routing()._meet_run_summarize("claude-haiku", kTalk, cb);
    ASSERT_TRUE(m);
    EXPECT_EQ(*m, (ojson{{"_article", "Anna leder.\n• Punkt"}}));
    EXPECT_EQ(pieces.size(), 1u);  // the minutes writer does not call it

    auto sent = service.requests();
    ASSERT_EQ(sent.size(), 2u);
    EXPECT_EQ(sent[0].path, "/summarize");
    EXPECT_EQ(sent[0].header("User-Agent"), "Ombrix/1.0.97");
    EXPECT_EQ(sent[0].header("X-App-Version"), "1.0.97");
    EXPECT_EQ(sent[0].header("X-Ombrix-Key"), "test-key-123");
    EXPECT_EQ(sent[0].header("Content-Type"), "application/json");
    ojson body = ojson::parse(sent[0].body);
    EXPECT_EQ(keys(body), (std::vector<std::string>{"system", "messages", "model", "max_tokens", "temperature"}));
    EXPECT_EQ(body["model"], "claude-haiku-4-5");
    EXPECT_EQ(body["max_tokens"], 1024);
    EXPECT_EQ(body["temperature"], 0.3);
    EXPECT_EQ(body["messages"], (ojson::array({{{"role", "user"},
                                                {"content", "TRANSKRIPTION (9 ord):\n\n[Anna] Vi börjar med budgeten\n"
                                                            "Jag tar den frågan\n\nSkriv intervjutexten på svenska:"}}})));
    EXPECT_EQ(ojson::parse(sent[1].body)["temperature"], 0.2);
    EXPECT_EQ(ojson::parse(sent[1].body)["system"].get<std::string>().rfind("Du är en erfaren mötessekreterare", 0), 0u);
}

TEST_F(Writers, ServiceFailures) {
    service.set_reply("/summarize", ServiceReply{502, "{\"error\":\"upstream\"}"});
    EXPECT_EQ(*routing()._journ_run_summarize("claude-haiku", kTalk), (ojson{{"_error", "API-fel (HTTP 502)"}}));
    service.set_reply("/summarize", ServiceReply{200, FakeService::message_reply("   ")});
    EXPECT_FALSE(routing()._meet_run_summarize("claude-haiku", kTalk));
    service.set_reply("/summarize", ServiceReply{200, "", "application/json", 0, true});
    auto dropped = routing()._meet_run_summarize("claude-haiku", kTalk);
    ASSERT_TRUE(dropped);
    ASSERT_EQ(keys(*dropped), std::vector<std::string>{"_error"});
    EXPECT_LE(omb::utf8_length((*dropped)["_error"].get<std::string>()), 80u);
}

// With the local processing choice no transcript leaves the machine.
TEST_F(Writers, CloudWritersNeedTheCloudChoice) {
    for (std::string c : {"local", "", "Cloud"}) {
        consent = c;
        auto a = routing()._journ_run_summarize("claude-haiku", kTalk);
        auto m = routing()._meet_run_summarize("claude-haiku", kTalk);
        ASSERT_TRUE(a && m);
        EXPECT_EQ(keys(*a), std::vector<std::string>{"_error"});
        EXPECT_EQ(keys(*m), std::vector<std::string>{"_error"});
    }
    EXPECT_TRUE(service.requests().empty());
}

TEST_F(Writers, EmptyTranscriptSendsNothing) {
    EXPECT_FALSE(routing()._journ_run_summarize("claude-haiku", {}));
    EXPECT_FALSE(routing()._meet_run_summarize("gemma4:e4b", {Segment{0, 1, " ", ""}}));
    EXPECT_TRUE(service.requests().empty());
    EXPECT_TRUE(ollama.requests_to("/api/chat").empty());
}

TEST_F(Writers, ThrowingCallbackKeepsTheArticle) {
    ollama.push_script(FakeOllama::answer({"Del ett ", "del två"}, true));
    auto r = routing()._journ_run_summarize("gemma4:e4b", kTalk,
                                            [](const std::string&) { throw std::runtime_error("display gone"); });
    ASSERT_TRUE(r);
    EXPECT_EQ(*r, (ojson{{"_article", "Del ett del två"}}));
}

}  // namespace
