// The note's text rules: the parse-back of an edited note, and the texts that
// Copy, the sick-leave button and the result list produce.
#include <gtest/gtest.h>

#include "app/engine_hooks.h"
#include "app/note_headings.h"
#include "workspaces/note_text.h"
#include "workspaces/workspace_pages.h"

namespace omb::workspaces {
namespace {

using Pairs = std::vector<std::pair<std::string, std::string>>;

Pairs pairs(const engine::Note& n) {
    Pairs out;
    for (auto it = n.begin(); it != n.end(); ++it) out.emplace_back(it.key(), it->get<std::string>());
    return out;
}

class NoteTextTest : public ::testing::Test {
protected:
    static void SetUpTestSuite() { app::engine_hooks().format_headings = catalogue_headings; }
};

TEST_F(NoteTextTest, ParseBackReadsTheEditedTextIntoHeadings) {
    struct Case { const char* name; const char* text; Pairs want; } cases[] = {
        {"framed lines", "\u2500\u2500 Plan \u2500\u2500\nTake pills\n  \u2500\u2500Uppföljning\u2500\u2500  \nOm 2 v",
         {{"Plan", "Take pills"}, {"Uppföljning", "Om 2 v"}}},
        {"a colon makes no heading", "Aktuellt\nHosta\nBedömning:\nviral", {{"Aktuellt", "Hosta\nBedömning:\nviral"}}},
        {"text above the first heading", "Intro line\nmore\nAktuellt\nX", {{"Aktuellt", "X"}}},
        {"duplicates keep first place, last text", "Aktuellt\nA\nBuk\nmjuk\nAktuellt\nB",
         {{"Aktuellt", "B"}, {"Buk", "mjuk"}}},
        {"blank lines only", "Hjärta\n\n   \nLungor\nrena", {{"Hjärta", ""}, {"Lungor", "rena"}}},
        {"heading after heading", "Hjärta\nLungor\nrena", {{"Lungor", "rena"}}},
        {"inner lines kept unchanged", "Buk\n  mjuk\n\n  oöm\n\n", {{"Buk", "mjuk\n\n  oöm"}}},
        {"a Swedish-format note", "Kontaktorsak\nHosta\nSocialt\nRökare\nMätvärden\nBT 120/80\nBedömning\nViros",
         {{"Kontaktorsak", "Hosta"}, {"Socialt", "Rökare"}, {"Mätvärden", "BT 120/80"}, {"Bedömning", "Viros"}}},
        {"a SOAP note", "Chief Complaint\nCough\nAssessment\nViral", {{"Chief Complaint", "Cough"},
                                                                         {"Assessment", "Viral"}}},
        {"sick-leave pair", "Funktionsnedsättning\nf\nAktivitetsbegränsning\na",
         {{"Funktionsnedsättning", "f"}, {"Aktivitetsbegränsning", "a"}}},
        {"empty", "  \n\t\n", {}},
        {"no heading at all", "just text", {}},
    };
    for (const auto& c : cases) EXPECT_EQ(pairs(parse_note_text(c.text)), c.want) << c.name;
}

TEST_F(NoteTextTest, TheWordWriterTakesTheSameHeadingLines) {
    // One rule for both readers of a note's text.
    for (const char* line : {"Kontaktorsak", "Socialt", "Mätvärden", "Chief Complaint", "Aktuellt"})
        EXPECT_TRUE(app::is_note_heading_line(line)) << line;
    for (const char* line : {"Bedömning:", "Kontaktorsak och mer", ""}) EXPECT_FALSE(app::is_note_heading_line(line)) << line;
}

TEST(NoteClipboardTexts, CopyAppendsTheSickLeaveBlockOnlyWhenTheRowIsShown) {
    const std::string block = "\n\n\u2550\u2550\u2550 Sick leave certificate (DFA) \u2550\u2550\u2550\n";
    struct Case { const char* note; bool shown; const char* funk; const char* akt; std::string want; } cases[] = {
        {"  Aktuellt\nHosta \n", false, "f", "a", "Aktuellt\nHosta"},
        {"Aktuellt\nHosta", true, "", "", "Aktuellt\nHosta"},
        {"Aktuellt\nHosta", true, "f", "a",
         "Aktuellt\nHosta" + block + "\nFunktionsnedsättning:\nf\n\nAktivitetsbegränsning:\na\n"},
        {"", true, "", "a", block + "\nAktivitetsbegränsning:\na\n"},
        {" \n", false, "f", "", ""},
    };
    for (const auto& c : cases) EXPECT_EQ(copy_all_text(c.note, c.shown, c.funk, c.akt), c.want) << c.note;
}

TEST(NoteClipboardTexts, WebcertTextHoldsWhatIsThere) {
    EXPECT_EQ(webcert_clipboard_text("f", "a"), "Funktionsnedsättning:\nf\n\nAktivitetsbegränsning:\na");
    EXPECT_EQ(webcert_clipboard_text("", "a"), "Aktivitetsbegränsning:\na");
    EXPECT_EQ(webcert_clipboard_text("f", ""), "Funktionsnedsättning:\nf");
    EXPECT_EQ(webcert_clipboard_text("", ""), "");
}

TEST(NoteClipboardTexts, SplitNoteTakesThePanelsTextsOut) {
    const engine::Note n = engine::Note::parse(R"({"Funktionsnedsättning": "f", "Aktuellt": "a", "Remisstext": "r",
        "_actions": ["x", "y"], "Aktivitetsbegränsning": "b"})");
    const NoteParts p = split_note(n);
    EXPECT_EQ(p.journal.dump(), R"({"Aktuellt":"a"})");
    EXPECT_EQ(p.funk, "f");
    EXPECT_EQ(p.akt, "b");
    EXPECT_EQ(p.remiss, "r");
    EXPECT_EQ(p.actions, 2u);
}

TEST(NoteClipboardTexts, ResultHeaderLines) {
    const std::string rule = [] { std::string s; for (int i = 0; i < 16; ++i) s += "\u2550"; return s; }();
    EXPECT_EQ(result_header_line(0, true, 12.34), "\u25B6 " + rule + "  Result 1  (12.3s)  " + rule);
    EXPECT_EQ(result_header_line(1, false, 0), "  " + rule + "  Result 2  (0.0s)  " + rule);
}

}  // namespace
}  // namespace omb::workspaces
