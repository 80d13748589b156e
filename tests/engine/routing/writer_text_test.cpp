// What the article and minutes writers send and how they clean the answer.
#include "engine/llm/article_writers.h"

#include <gtest/gtest.h>

namespace {

using omb::engine::Segment;
using omb::engine::Segments;
using omb::engine::writers::Kind;

Segments words(int n) {
    std::string text;
    for (int i = 0; i < n; ++i) text += i ? " ord" : "ord";
    return {Segment{0, 1, text, ""}};
}

struct BudgetCase {
    Kind kind;
    int words;
    int tokens;
};

class Budget : public ::testing::TestWithParam<BudgetCase> {};

TEST_P(Budget, ByWordCountAtTheBandEdges) {
    const BudgetCase& c = GetParam();
    EXPECT_EQ(omb::engine::writers::token_budget(c.kind, c.words), c.tokens);
    // The request counts the transcript's words the same way.
    EXPECT_EQ(omb::engine::writers::build_request(c.kind, words(c.words), "sv").max_tokens, c.tokens);
}

INSTANTIATE_TEST_SUITE_P(Bands, Budget,
                         ::testing::Values(BudgetCase{Kind::interview, 1, 1024}, BudgetCase{Kind::interview, 199, 1024},
                                           BudgetCase{Kind::interview, 200, 2048}, BudgetCase{Kind::interview, 499, 2048},
                                           BudgetCase{Kind::interview, 500, 3072},
                                           BudgetCase{Kind::interview, 1499, 3072},
                                           BudgetCase{Kind::interview, 1500, 4096}, BudgetCase{Kind::minutes, 299, 1024},
                                           BudgetCase{Kind::minutes, 300, 2048}, BudgetCase{Kind::minutes, 799, 2048},
                                           BudgetCase{Kind::minutes, 800, 3072}, BudgetCase{Kind::minutes, 1999, 3072},
                                           BudgetCase{Kind::minutes, 2000, 4096}));

TEST(WriterRequest, SwedishTextsWithSpeakers) {
    // The speaker label counts as a word of the transcript.
    Segments segs = {Segment{0, 1, "Välkommen hit.", "Reporter"}, Segment{1, 2, "Tack så mycket", ""}};
    auto r = omb::engine::writers::build_request(Kind::interview, segs, "sv");
    EXPECT_EQ(r.user, "TRANSKRIPTION (6 ord):\n\n[Reporter] Välkommen hit.\nTack så mycket\n\nSkriv intervjutexten på svenska:");
    EXPECT_EQ(r.system.rfind("Du är en erfaren nyhetsredaktör", 0), 0u);
    EXPECT_EQ(r.system.back(), '\n');
    EXPECT_DOUBLE_EQ(r.temperature, 0.3);

    auto m = omb::engine::writers::build_request(Kind::minutes, segs, "sv");
    EXPECT_EQ(m.user, "MÖTESTRANSKRIPTION (6 ord):\n\n[Reporter] Välkommen hit.\nTack så mycket\n\nSkriv mötesprotokollet på svenska:");
    EXPECT_EQ(m.system.rfind("Du är en erfaren mötessekreterare.", 0), 0u);
    EXPECT_DOUBLE_EQ(m.temperature, 0.2);
}

struct LangCase {
    std::string app_lang;
    std::string name;
    std::string native;
};

class ProgramLanguage : public ::testing::TestWithParam<LangCase> {};

// The program's language decides, not the language of the transcript.
TEST_P(ProgramLanguage, FillsBothPlaceholders) {
    const LangCase& c = GetParam();
    Segments segs = {Segment{0, 1, "Patienten berättar om sitt arbete", ""}};
    auto r = omb::engine::writers::build_request(Kind::interview, segs, c.app_lang);
    EXPECT_EQ(r.user, "TRANSCRIPT (5 words):\n\nPatienten berättar om sitt arbete\n\nWrite the interview article in " +
                          c.name + ":");
    EXPECT_NE(r.system.find("LANGUAGE: Write the entire text in " + c.name + " (" + c.native + ")."),
              std::string::npos);
    EXPECT_EQ(r.system.find("{lang"), std::string::npos);

    auto m = omb::engine::writers::build_request(Kind::minutes, segs, c.app_lang);
    EXPECT_EQ(m.user.substr(m.user.rfind("\n") + 1), "Write the meeting minutes in " + c.name + ":");
    EXPECT_EQ(m.user.rfind("MEETING TRANSCRIPT (5 words):", 0), 0u);
    EXPECT_NE(m.system.find("All headings and content must be in " + c.name + "."), std::string::npos);
    EXPECT_NE(m.system.find("Format (translate headings to " + c.name + "):"), std::string::npos);
    EXPECT_EQ(m.system.find("{lang"), std::string::npos);
}

INSTANTIATE_TEST_SUITE_P(Codes, ProgramLanguage,
                         ::testing::Values(LangCase{"de", "German", "Deutsch"}, LangCase{"en", "English", "English"},
                                           LangCase{"ja", "Japanese", "日本語"}, LangCase{"is", "English", "English"},
                                           LangCase{"", "English", "English"}));

TEST(WriterRequest, EmptyTranscriptAsksNothing) {
    for (Kind k : {Kind::interview, Kind::minutes}) {
        EXPECT_TRUE(omb::engine::writers::build_request(k, {}, "sv").user.empty());
        EXPECT_TRUE(omb::engine::writers::build_request(k, {Segment{0, 1, "  ", ""}}, "en").user.empty());
    }
}

struct MarkdownCase {
    std::string name;
    std::string in;
    std::string article;
    std::string minutes;
};

class Markdown : public ::testing::TestWithParam<MarkdownCase> {};

TEST_P(Markdown, RemovedInOrder) {
    const MarkdownCase& c = GetParam();
    EXPECT_EQ(omb::engine::writers::remove_markdown(Kind::interview, c.in), c.article);
    EXPECT_EQ(omb::engine::writers::remove_markdown(Kind::minutes, c.in), c.minutes);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, Markdown,
    ::testing::Values(
        MarkdownCase{"bullet", "* Punkt", "Punkt", "• Punkt"},
        MarkdownCase{"bold", "Ett **viktigt** ord", "Ett viktigt ord", "Ett viktigt ord"},
        MarkdownCase{"italics", "Ett *lugnt* möte", "Ett lugnt möte", "Ett lugnt möte"},
        MarkdownCase{"headings_on_every_line", "# Rubrik\nText\n### Under\nMer", "Rubrik\nText\nUnder\nMer",
                     "Rubrik\nText\nUnder\nMer"},
        MarkdownCase{"hash_without_space_stays", "#hashtag", "#hashtag", "#hashtag"},
        MarkdownCase{"rule_lines", "Före\n---\nEfter\n-----  \nSlut", "Före\n\nEfter\n\nSlut", "Före\n\nEfter\n\nSlut"},
        MarkdownCase{"bullets_on_every_line", "Deltagare:\n* Anna\n  * Bo", "Deltagare:\nAnna\nBo",
                     "Deltagare:\n• Anna\n• Bo"},
        MarkdownCase{"stray_asterisk", "Pris * antal", "Pris  antal", "Pris  antal"},
        MarkdownCase{"asterisk_inside_a_word_stays", "x*y", "x*y", "x*y"},
        // Only the lone outer asterisks go.
        MarkdownCase{"bold_does_not_span_lines", "**början\nslut**", "*början\nslut*", "*början\nslut*"},
        MarkdownCase{"blank_runs", "A\n\n\n\nB", "A\n\nB", "A\n\nB"},
        MarkdownCase{"ends_stripped", "\n\n  Text  \n", "Text", "Text"},
        MarkdownCase{"unicode_words", "**Åtgärd** för *Örebro*", "Åtgärd för Örebro", "Åtgärd för Örebro"}),
    [](const auto& info) { return info.param.name; });

}  // namespace
