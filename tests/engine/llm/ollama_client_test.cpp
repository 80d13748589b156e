#include "engine/llm/ollama_client.h"
#include "engine/pipeline/ollama_pipeline_adapter.h"
#include "engine/omb_transcribe_config.h"

#include "tests/engine/llm/llm_test_support.h"
#include "tests/fakes/ollama/fake_ollama.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <stdexcept>

namespace {

using omb::engine::Note;
using omb::engine::OllamaSummarizer;
using omb::engine::Segment;
using omb::engine::Segments;
using omb::fakes::FakeOllama;
using omb::fakes::StreamScript;
using nlohmann::json;
using ojson = nlohmann::ordered_json;

std::vector<std::string> keys(const ojson& j) {
    std::vector<std::string> out;
    for (auto& [k, v] : j.items()) out.push_back(k);
    return out;
}

class OllamaClient : public ::testing::Test {
protected:
    FakeOllama fake;
    omb::engine::NotePromptView view = omb::engine::test::marker_view();

    OllamaSummarizer client(const std::string& model, double timeout = 180) {
        return OllamaSummarizer(json{{"llm_url", fake.url() + "/"}, {"llm_model", model}, {"llm_timeout", timeout}},
                                omb::engine::test::fixed(view));
    }
};

struct AvailabilityCase {
    std::vector<std::string> installed;
    std::string model;
    bool available;
};

class Availability : public OllamaClient, public ::testing::WithParamInterface<AvailabilityCase> {};

TEST_P(Availability, NeedsTheExactModelAndTag) {
    fake.set_models(GetParam().installed);
    EXPECT_EQ(client(GetParam().model).is_available(), GetParam().available);
    EXPECT_EQ(fake.requests_to("/api/tags").size(), 1u);
}

INSTANTIATE_TEST_SUITE_P(
    Tags, Availability,
    ::testing::Values(AvailabilityCase{{"mistral:latest"}, "mistral", true},
                      AvailabilityCase{{"mistral"}, "mistral:latest", true},
                      AvailabilityCase{{"gemma4:e4b"}, "gemma4:e4b", true},
                      // Another size of the same family is a different model.
                      AvailabilityCase{{"gemma4:e2b"}, "gemma4:e4b", false},
                      AvailabilityCase{{"llama3:8b"}, "llama3", false},
                      AvailabilityCase{{}, "mistral", false}));

TEST_F(OllamaClient, ModelListFailuresGiveNothing) {
    fake.set_models({"mistral:latest", "gemma3:1b"});
    EXPECT_EQ(client("x").list_available_models(), (std::vector<std::string>{"mistral:latest", "gemma3:1b"}));
    fake.set_tags_reply(500, "{\"error\":\"boom\"}");
    EXPECT_TRUE(client("x").list_available_models().empty());
    fake.set_tags_reply(200, "<html>");
    EXPECT_FALSE(client("mistral").is_available());
    OllamaSummarizer nobody(json{{"llm_url", "http://127.0.0.1:1"}, {"llm_model", "mistral"}});
    EXPECT_FALSE(nobody.is_available());
}

TEST_F(OllamaClient, DefaultsAndAddressFromEnvironment) {
    ::setenv("OLLAMA_HOST", "0.0.0.0:5000", 1);
    OllamaSummarizer s;
    EXPECT_EQ(s.url, "http://0.0.0.0:5000");
    EXPECT_EQ(s.model, "mistral");
    EXPECT_EQ(s.timeout, 120);
    ::setenv("OLLAMA_HOST", "https://llm.example", 1);
    EXPECT_EQ(omb::engine::ollama_base_url(), "https://llm.example:443");
    // The settings' built-in address follows the variable, as the writers do; one the user chose stays.
    ::setenv("OLLAMA_HOST", "127.0.0.1:5001", 1);
    EXPECT_EQ(OllamaSummarizer(json(omb::engine::DEFAULT_CONFIG())).url, "http://127.0.0.1:5001");
    EXPECT_EQ(OllamaSummarizer(json{{"llm_url", "http://10.0.0.7:11434/"}}).url, "http://10.0.0.7:11434");
    ::setenv("OLLAMA_HOST", "", 1);
    EXPECT_EQ(omb::engine::ollama_base_url(), "http://127.0.0.1:11434");
    EXPECT_EQ(OllamaSummarizer(json(omb::engine::DEFAULT_CONFIG())).url, "http://127.0.0.1:11434");
    ::unsetenv("OLLAMA_HOST");
    s.set_model("gemma3:1b");
    EXPECT_EQ(s.config["llm_model"], "gemma3:1b");
    EXPECT_TRUE(s.is_small_model());
}

TEST_F(OllamaClient, StreamedNoteEndToEnd) {
    fake.push_script(FakeOllama::answer({"── Aktuellt ──\n", "Ryggont sedan en vecka.\n",
                                         "── Bedömning ──\nLumbago.\n── Åtgärder ──\nREMISS: röntgen"}));
    Segments segs = {Segment{0, 2, "Jag har ont i ryggen sedan en vecka", ""},
                     Segment{2, 4, "Vi konstaterar lumbago och skickar remiss till röntgen", ""},
                     Segment{4, 5, "Okej", "Anhörig"}};
    std::vector<std::string> pieces;
    auto note = client("gemma4:e4b").summarize(segs, [&](const std::string& p) { pieces.push_back(p); });
    ASSERT_TRUE(note);
    Note expected = Note::object();
    expected["Aktuellt"] = "Ryggont sedan en vecka.";
    expected["Bedömning"] = "Lumbago.";
    expected["_actions"] = Note::array({{{"type", "REMISS"}, {"text", "röntgen"}}});
    EXPECT_EQ(*note, expected);
    EXPECT_EQ(pieces.size(), 3u);
    // Guessed labels are written into the records; a given one stays.
    EXPECT_EQ(segs[0].speaker, "Patient");
    EXPECT_EQ(segs[1].speaker, "Läkare");
    EXPECT_EQ(segs[2].speaker, "Anhörig");

    auto sent = fake.requests_to("/api/generate");
    ASSERT_EQ(sent.size(), 1u);
    EXPECT_EQ(sent[0].headers.find("Content-Type")->second, "application/json");
    ojson body = sent[0].json();
    EXPECT_EQ(keys(body), (std::vector<std::string>{"model", "system", "prompt", "stream", "keep_alive", "options"}));
    EXPECT_EQ(keys(body["options"]), (std::vector<std::string>{"temperature", "num_predict", "num_ctx"}));
    EXPECT_EQ(body["model"], "gemma4:e4b");
    EXPECT_EQ(body["system"], "SYS-SMALL");
    EXPECT_EQ(body["stream"], true);
    EXPECT_EQ(body["keep_alive"], "45m");
    EXPECT_EQ(body["options"]["temperature"], 0.2);
    EXPECT_EQ(body["options"]["num_predict"], 512);
    EXPECT_EQ(body["options"]["num_ctx"], 128000);
    EXPECT_EQ(body["prompt"],
              "Skriv en journalanteckning baserat på följande transkription.\nREMISS-HINT\nÅTGÄRDER-HINT"
              "\n\nTRANSKRIPTION:\n\n[Patient] Jag har ont i ryggen sedan en vecka\n"
              "[Läkare] Vi konstaterar lumbago och skickar remiss till röntgen\n[Anhörig] Okej\n\nJOURNALANTECKNING:");
}

TEST_F(OllamaClient, UserTextByLanguageAndDoctorName) {
    struct Case {
        std::string lang, doctor, starts, ends;
    };
    for (const Case& c : std::vector<Case>{
             {"sv", "Anna Berg", "Läkaren heter Anna Berg (allt Anna säger är LÄKARENS ord, inte patientens).\nÅTGÄRDER-HINT",
              "\n\nJOURNALANTECKNING:"},
             {"sv", "   ", "Läkaren heter     (allt Läkaren säger", "JOURNALANTECKNING:"},
             {"en", "Dr Smith", "The physician is Dr Smith.\nÅTGÄRDER-HINT\n\nTRANSCRIPT:\n\n", "\n\nCLINICAL NOTE:"},
             {"de", "", "Write a clinical note based on the following transcript.\nÅTGÄRDER-HINT", "CLINICAL NOTE:"}}) {
        view = omb::engine::test::marker_view(c.lang);
        view.doctor_name = c.doctor;
        Segments segs = {Segment{0, 1, "Hosta sedan igår, fact check", ""}};  // "fact " is no "ct " referral
        client("mistral").summarize(segs);
        std::string prompt = fake.requests().back().json()["prompt"];
        EXPECT_EQ(prompt.rfind(c.starts, 0), 0u) << prompt;
        EXPECT_EQ(prompt.substr(prompt.size() - c.ends.size()), c.ends);
    }
    // A large-prompt model gets the large system prompt.
    EXPECT_EQ(fake.requests().back().json()["system"], "SYS-LARGE");
}

struct BudgetCase {
    std::string model;
    double llm_timeout;
    int words;
    int num_predict;
    double timeout_s;
};

class Budget : public ::testing::TestWithParam<BudgetCase> {};

TEST_P(Budget, ByModelAndWords) {
    const auto& c = GetParam();
    OllamaSummarizer s(json{{"llm_model", c.model}, {"llm_timeout", c.llm_timeout}});
    auto b = s.note_budget(c.words);
    EXPECT_EQ(b.num_predict, c.num_predict);
    EXPECT_EQ(b.timeout_s, c.timeout_s);
}

INSTANTIATE_TEST_SUITE_P(
    Table, Budget,
    ::testing::Values(BudgetCase{"mistral", 180, 500, 2048, 1325}, BudgetCase{"gemma4:e4b", 180, 500, 1536, 542},
                      BudgetCase{"gemma4:e4b", 180, 499, 1024, 542}, BudgetCase{"gemma4:e4b", 180, 501, 1536, 542},
                      BudgetCase{"mistral", 180, 199, 512, 1249}, BudgetCase{"mistral", 180, 200, 1024, 1250},
                      BudgetCase{"gemma4:e4b", 180, 1001, 2048, 605},
                      BudgetCase{"mistral", 180, 2000, 2048, 1700}, BudgetCase{"gemma4:e4b", 180, 2000, 2048, 730},
                      BudgetCase{"gemma4:e2b", 180, 800, 1536, 280}, BudgetCase{"unknown:7b", 900, 10, 512, 900},
                      BudgetCase{"llama3:latest", 120, 0, 512, 1200}));

TEST_F(OllamaClient, LongTranscriptIsCutToTheModelLimitAndSaysSo) {
    Segments two_lines = {Segment{0, 1, "första raden", ""}, Segment{1, 2, "", ""}};
    auto long_segs = omb::engine::test::words_segment(7000);
    long_segs.insert(long_segs.begin(), two_lines.begin(), two_lines.end());

    Segments for_e4b = long_segs;
    auto whole = client("gemma4:e4b").summarize(for_e4b);
    ASSERT_TRUE(whole);
    EXPECT_FALSE(whole->contains("_truncated"));
    std::string sent_whole = fake.requests().back().json()["prompt"];
    EXPECT_NE(sent_whole.find("första raden\n\n"), std::string::npos);

    Segments for_e2b = long_segs;
    auto cut = client("gemma4:e2b").summarize(for_e2b);
    ASSERT_TRUE(cut);
    EXPECT_EQ((*cut)["_truncated"]["words"], 7002);
    EXPECT_EQ((*cut)["_truncated"]["kept"], 2000);
    ojson body = fake.requests().back().json();
    std::string prompt = body["prompt"];
    auto start = prompt.find("TRANSKRIPTION:\n\n") + 16;
    auto end = prompt.find("\n\nJOURNALANTECKNING:");
    std::string transcript = prompt.substr(start, end - start);
    EXPECT_EQ(transcript.find('\n'), std::string::npos);
    EXPECT_EQ(transcript.rfind("första raden ord ord", 0), 0u);
    EXPECT_EQ(std::count(transcript.begin(), transcript.end(), ' '), 1999);
    EXPECT_EQ(body["options"]["num_predict"], 2048);
    EXPECT_EQ(body["options"]["num_ctx"], 128000);
}

TEST_F(OllamaClient, QwenThreeUsesChatWithoutThinking) {
    fake.push_script(FakeOllama::answer({"── Aktuellt ──\n", "Feber."}, true));
    Segments segs = {Segment{0, 1, "Jag har feber", ""}};
    auto note = client("Qwen3:8b").summarize(segs);
    ASSERT_TRUE(note);
    EXPECT_EQ((*note)["Aktuellt"], "Feber.");
    auto sent = fake.requests_to("/api/chat");
    ASSERT_EQ(sent.size(), 1u);
    ojson body = sent[0].json();
    EXPECT_EQ(keys(body), (std::vector<std::string>{"model", "messages", "stream", "think", "keep_alive", "options"}));
    EXPECT_EQ(body["think"], false);
    EXPECT_EQ(body["messages"][0], (ojson{{"role", "system"}, {"content", "SYS-SMALL"}}));
    EXPECT_EQ(body["messages"][1]["role"], "user");
    EXPECT_EQ(keys(body["options"]), (std::vector<std::string>{"temperature", "num_predict", "num_ctx"}));
}

struct AnswerCase {
    const char* name;
    StreamScript script;
    bool note;  // a note comes back
};

void PrintTo(const AnswerCase& c, std::ostream* os) { *os << c.name; }

StreamScript with(StreamScript s, const std::function<void(StreamScript&)>& f) {
    f(s);
    return s;
}

const std::vector<std::string> kGood = {"── Aktuellt ──\n", "Hosta.\n", "── Bedömning ──\nBronkit."};

class Answers : public OllamaClient, public ::testing::WithParamInterface<AnswerCase> {};

TEST_P(Answers, NoteOrNothing) {
    fake.push_script(GetParam().script);
    Segments segs = {Segment{0, 1, "Jag hostar", ""}};
    auto note = client("gemma4:e4b").summarize(segs);
    EXPECT_EQ(note.has_value(), GetParam().note) << (note ? note->dump() : "");
    if (note) {
        EXPECT_EQ((*note)["Aktuellt"], "Hosta.");
        EXPECT_EQ((*note)["Bedömning"], "Bronkit.");
    }
}

INSTANTIATE_TEST_SUITE_P(
    StreamsAndFaults, Answers,
    ::testing::Values(
        AnswerCase{"plain", FakeOllama::answer(kGood), true},
        AnswerCase{"think_block_removed", FakeOllama::answer({"<think>Patienten\nhostar", "</think>\n", kGood[0], kGood[1], kGood[2]}), true},
        AnswerCase{"only_think_block", FakeOllama::answer({"<think>bara tankar</think>  "}), false},
        AnswerCase{"cut_off_inside_think", FakeOllama::answer({"<think>resonerar ", "vidare"}), false},
        AnswerCase{"empty_answer", FakeOllama::answer({}), false},
        AnswerCase{"unreadable_answer", FakeOllama::answer({"Jag vet inte."}), false},
        AnswerCase{"broken_line_skipped", with(FakeOllama::answer(kGood), [](StreamScript& s) {
                       s.lines.insert(s.lines.begin() + 1, "{\"response\": \"trasig");
                   }), true},
        AnswerCase{"stream_ends_without_done", with(FakeOllama::answer(kGood), [](StreamScript& s) { s.lines.pop_back(); }), true},
        AnswerCase{"lines_after_done_ignored", with(FakeOllama::answer(kGood), [](StreamScript& s) {
                       s.lines.push_back(FakeOllama::answer_lines({"── Hud ──\nUtslag"})[0]);
                   }), true},
        // Within the time-out a late first piece is fine: it bounds silence, not the answer.
        AnswerCase{"slow_first_byte", with(FakeOllama::answer(kGood), [](StreamScript& s) { s.first_byte_delay_s = 1.5; }), true},
        AnswerCase{"http_error_model_missing", with(StreamScript{}, [](StreamScript& s) {
                       s.status = 404;
                       s.error_body = "{\"error\":\"model 'gemma4:e4b' not found\"}";
                   }), false},
        AnswerCase{"connection_dropped", with(FakeOllama::answer(kGood), [](StreamScript& s) {
                       s.lines.pop_back();
                       s.drop_after_lines = true;
                   }), false},
        AnswerCase{"error_line_mid_stream", with(FakeOllama::answer(kGood), [](StreamScript& s) {
                       s.lines.back() = "{\"error\":\"runner crashed\"}";
                   }), false}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(OllamaClient, NoServerGivesNothing) {
    OllamaSummarizer s(json{{"llm_url", "http://127.0.0.1:1"}, {"llm_model", "gemma4:e4b"}}, omb::engine::test::fixed(view));
    Segments segs = {Segment{0, 1, "Jag hostar", ""}};
    EXPECT_FALSE(s.summarize(segs));
    EXPECT_FALSE(s.summarize_chunk(segs));
    EXPECT_FALSE(s.merge_summaries({"a"}));
}

TEST_F(OllamaClient, CallbackThatThrowsDoesNotStopTheNote) {
    fake.push_script(FakeOllama::answer(kGood));
    Segments segs = {Segment{0, 1, "Jag hostar", ""}};
    int calls = 0;
    auto note = client("gemma4:e4b").summarize(segs, [&](const std::string&) {
        ++calls;
        throw std::runtime_error("fönstret är stängt");
    });
    ASSERT_TRUE(note);
    EXPECT_EQ(calls, 3);
    EXPECT_EQ((*note)["Bedömning"], "Bronkit.");
}

TEST_F(OllamaClient, EmptyTranscriptSendsNothing) {
    Segments blank = {Segment{0, 1, "   ", ""}, Segment{1, 2, "", ""}};
    EXPECT_FALSE(client("gemma4:e4b").summarize(blank));
    EXPECT_FALSE(client("gemma4:e4b").summarize_chunk(blank));
    EXPECT_FALSE(client("gemma4:e4b").merge_summaries({}));
    EXPECT_TRUE(fake.requests().empty());
}

TEST_F(OllamaClient, ChunkSummary) {
    struct Case {
        std::string answer;
        std::optional<std::string> summary;
    };
    for (const Case& c : std::vector<Case>{{"tomt", std::nullopt},
                                           {"  TOMT \n", std::nullopt},
                                           {"TOMT.", "TOMT."},
                                           {"  Hosta i en vecka. ", "Hosta i en vecka."}}) {
        fake.push_script(FakeOllama::answer({c.answer}));
        Segments segs = {Segment{0, 1, "Jag har hostat", "Patient"}};
        EXPECT_EQ(client("gemma3:1b").summarize_chunk(segs), c.summary) << c.answer;
    }
    ojson body = fake.requests().back().json();
    EXPECT_EQ(body["system"], "CHUNK-PROMPT");
    EXPECT_EQ(body["prompt"], "[Patient] Jag har hostat");
    EXPECT_EQ(keys(body["options"]), (std::vector<std::string>{"temperature", "num_predict"}));
    EXPECT_EQ(body["options"]["num_predict"], 256);
}

TEST_F(OllamaClient, ChunkSummaryTimesOutOnSilence) {
    // A small model waits only llm_timeout for each piece.
    fake.push_script(with(FakeOllama::answer({"Hosta."}), [](StreamScript& s) { s.first_byte_delay_s = 2.5; }));
    Segments segs = {Segment{0, 1, "Jag har hostat", ""}};
    EXPECT_FALSE(client("gemma3:1b", 1).summarize_chunk(segs));
}

TEST_F(OllamaClient, MergeNumbersTheSummaries) {
    fake.push_script(FakeOllama::answer({"── Aktuellt ──\nHosta.\n── Plan ──\nÅterbesök."}));
    auto note = client("mistral").merge_summaries({"Hosta.", "Feber."});
    ASSERT_TRUE(note);
    EXPECT_EQ((*note)["Bedömning"], "Återbesök.");
    ojson body = fake.requests().back().json();
    EXPECT_EQ(body["system"], "MERGE 2 av 2");
    EXPECT_EQ(body["prompt"], "SAMMANFATTNINGAR:\n\nDel 1: Hosta.\n\nDel 2: Feber.\n\nSLUTGILTIG JOURNALANTECKNING:");
    EXPECT_EQ(body["options"]["num_predict"], 1024);

    view = omb::engine::test::marker_view("en");
    fake.push_script(FakeOllama::answer({"   "}));
    EXPECT_FALSE(client("mistral").merge_summaries({"Cough."}));
    EXPECT_EQ(fake.requests().back().json()["prompt"], "SUMMARIES:\n\nDel 1: Cough.\n\nFINAL CLINICAL NOTE:");
}

}  // namespace

namespace {

TEST(OllamaClientWiring, EngineStateGivesThePromptsAndThePipelineSeamDelegates) {
    FakeOllama fake;
    fake.set_models({"gemma4:e4b"});
    omb::engine::OllamaNoteSummarizer seam(json{{"llm_url", fake.url()}, {"llm_model", "gemma4:e4b"}});
    EXPECT_TRUE(seam.is_available());
    EXPECT_TRUE(seam.is_small_model());
    EXPECT_EQ(seam.model_name(), "gemma4:e4b");
    Segments segs = {Segment{0, 1, "Jag har hostat i en vecka", ""}};
    ASSERT_TRUE(seam.summarize(segs));
    // Without a source of its own the client reads the engine's language state:
    // the built-in Swedish prompt before any language or format is applied.
    std::string system = fake.requests_to("/api/generate").back().json()["system"];
    EXPECT_EQ(system.rfind("Medicinsk journalanteckning på SVENSKA.", 0), 0u) << system;
}

}  // namespace
