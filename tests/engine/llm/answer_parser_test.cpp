#include "engine/notes/answer_parser.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

using omb::engine::Note;
using omb::engine::NotePromptView;
using omb::engine::parse_response;

std::string lines(std::initializer_list<const char*> ls) {
    std::string out;
    for (auto l : ls) {
        if (!out.empty()) out += "\n";
        out += l;
    }
    return out;
}

// Keys of a note in order, with their texts.
std::vector<std::pair<std::string, std::string>> entries(const Note& n) {
    std::vector<std::pair<std::string, std::string>> out;
    for (auto& [k, v] : n.items()) out.emplace_back(k, v.is_string() ? v.get<std::string>() : v.dump());
    return out;
}

using Entries = std::vector<std::pair<std::string, std::string>>;

struct ParseCase {
    const char* name;
    std::string answer;
    Entries expected;  // empty: no note at all
};

void PrintTo(const ParseCase& c, std::ostream* os) { *os << c.name; }

class ParseTable : public ::testing::TestWithParam<ParseCase> {};

TEST_P(ParseTable, GivesTheExpectedNote) {
    const ParseCase& c = GetParam();
    auto note = parse_response(c.answer, NotePromptView{});
    if (c.expected.empty()) {
        EXPECT_FALSE(note.has_value()) << note->dump();
        return;
    }
    ASSERT_TRUE(note.has_value());
    EXPECT_EQ(entries(*note), c.expected);
}

INSTANTIATE_TEST_SUITE_P(
    Answers, ParseTable,
    ::testing::Values(
        ParseCase{"repeated_heading_keeps_first_place_last_text",
                  lines({"── Aktuellt ──", "A", "── Bedömning ──", "B", "── Aktuellt ──", "C"}),
                  {{"Aktuellt", "C"}, {"Bedömning", "B"}}},
        ParseCase{"text_before_first_heading_dropped_and_inner_blank_lines_kept",
                  lines({"Här är anteckningen:", "── Aktuellt ──", "rad ett", "", "rad två", ""}),
                  {{"Aktuellt", "rad ett\n\nrad två"}}},
        ParseCase{"heading_directly_followed_by_heading_not_stored",
                  lines({"── Hjärta ──", "── Kontaktorsak ──", "Hosta"}), {{"Kontaktorsak", "Hosta"}}},
        ParseCase{"heading_with_only_blank_lines_removed_unless_protected",
                  lines({"── Hud ──", "", "── Aktuellt ──", "", "── Buk ──", "Mjuk"}),
                  {{"Aktuellt", ""}, {"Buk", "Mjuk"}}},
        ParseCase{"leading_journalanteckning_skipped_later_one_stops",
                  lines({"Journalanteckning:", "── Aktuellt ──", "x", "JOURNALANTECKNING", "── Buk ──", "y"}),
                  {{"Aktuellt", "x"}}},
        ParseCase{"rubriker_line_skipped",
                  lines({"Rubriker:", "Aktuellt:", "Hosta sedan en vecka"}),
                  {{"Aktuellt", "Hosta sedan en vecka"}}},
        ParseCase{"whole_empty_phrase_removed_protected_kept",
                  lines({"Hud: Normal", "Lungor: Inga fynd.", "Bedömning: Normal"}),
                  {{"Bedömning", "Normal"}}},
        // A finding that merely mentions "normal" is still a finding.
        ParseCase{"phrase_inside_a_finding_keeps_it",
                  lines({"── Hjärta ──", "Blåsljud grad 2, i övrigt normal", "── Aktuellt ──", "x"}),
                  {{"Hjärta", "Blåsljud grad 2, i övrigt normal"}, {"Aktuellt", "x"}}},
        ParseCase{"third_copy_of_a_line_dropped",
                  lines({"── Aktuellt ──", "Inga fynd.", "Inga fynd.", "Inga fynd."}),
                  {{"Aktuellt", "Inga fynd.\nInga fynd."}}},
        ParseCase{"speaker_tags_removed_other_tags_kept",
                  lines({"── Aktuellt ──", "[Läkare] Hej", "[Patient]  Ont", "[Doctor] Hello"}),
                  {{"Aktuellt", "Hej\nOnt\n[Doctor] Hello"}}},
        ParseCase{"bold_and_markdown_headings",
                  lines({"**Aktuellt**", "a", "## Bedömning", "b", "**Hjärta**:", "c"}),
                  {{"Aktuellt", "a"}, {"Bedömning", "b"}, {"Hjärta", "c"}}},
        ParseCase{"colon_heading_only_when_valid",
                  lines({"Aktuellt:", "a", "Chief Complaint:", "Påhittad rubrik:", "b"}),
                  {{"Aktuellt", "a\nChief Complaint:\nPåhittad rubrik:\nb"}}},
        // Behind a single dash only a known heading opens a section; any other line is a bullet.
        ParseCase{"bullet_dash_line_stays_a_bullet",
                  lines({"── Bedömning ──", "x", "- Paracetamol 1 g - vid behov"}),
                  {{"Bedömning", "x\n- Paracetamol 1 g - vid behov"}}},
        ParseCase{"dash_heading_with_slash_uses_valid_first_part",
                  lines({"Hjärta/kärl – regelbunden rytm"}), {{"Hjärta", "regelbunden rytm"}}},
        ParseCase{"bullet_heading_forms",
                  lines({"- Lungor: vesikulärt", "• Buk:", "mjuk, oöm"}),
                  {{"Lungor", "vesikulärt"}, {"Buk", "mjuk, oöm"}}},
        // A rule of dashes neither closes the section nor loses what follows.
        ParseCase{"dash_rule_is_a_separator",
                  lines({"── Aktuellt ──", "före", "---", "efter", "── Bedömning ──", "b"}),
                  {{"Aktuellt", "före\nefter"}, {"Bedömning", "b"}}},
        ParseCase{"plan_folds_into_bedomning",
                  lines({"── Bedömning ──", "Lumbago.  ", "── Plan ──", "Återbesök 4 veckor",
                         "── Ordination ──", "Naproxen"}),
                  {{"Bedömning", "Lumbago.\nNaproxen\nÅterbesök 4 veckor"}}},
        ParseCase{"plan_without_bedomning_becomes_bedomning_at_end",
                  lines({"── Uppföljning ──", "Om 2 veckor", "── Aktuellt ──", "x"}),
                  {{"Aktuellt", "x"}, {"Bedömning", "Om 2 veckor"}}},
        ParseCase{"json_answer", R"(Svar: {"Aktuellt": "x", "Bedömning": "y"} klart)",
                  {{"Aktuellt", "x"}, {"Bedömning", "y"}}},
        ParseCase{"json_searched_when_all_headings_were_empty",
                  lines({R"({"Buk": "mjuk"})", "── Hud ──", "Normal"}), {{"Buk", "mjuk"}}},
        // "_" members would pose as an error or actions.
        ParseCase{"json_underscore_members_dropped",
                  R"({"_error": "falskt", "_actions": [], "Aktuellt": "x"})", {{"Aktuellt", "x"}}},
        ParseCase{"json_of_only_underscore_members_is_no_note", R"({"_error": "falskt"})", {}},
        ParseCase{"broken_json_is_no_note", "{inte json}", {}},
        ParseCase{"empty_answer_is_no_note", "", {}},
        ParseCase{"plain_prose_is_no_note", "Patienten mår bra.", {}}),
    [](const auto& info) { return std::string(info.param.name); });

// Answers as local models write them for Swedish consultations: every finding stays
// under the heading it was written under.
INSTANTIATE_TEST_SUITE_P(
    RealisticAnswers, ParseTable,
    ::testing::Values(
        ParseCase{"bold_headings_with_the_colon_inside",
                  lines({"**Aktuellt:**", "Buksmärta sedan två dagar, ingen feber.", "", "**Status:**", "",
                         "Buk: mjuk, palpationsöm i höger fossa.", "", "**Bedömning:**", "Misstänkt appendicit."}),
                  {{"Aktuellt", "Buksmärta sedan två dagar, ingen feber."},
                   {"Buk", "mjuk, palpationsöm i höger fossa."},
                   {"Bedömning", "Misstänkt appendicit."}}},
        ParseCase{"lab_bullets_with_dashes_stay_under_their_heading",
                  lines({"── Aktuellt ──", "Trötthet sedan en månad.", "── Bedömning ──", "Järnbristanemi.",
                         "- Hb 130 - kontroll om 2 v", "- Ferritin 8 – järntabletter insatta", "── Åtgärder ──",
                         "- LAB: Hb, ferritin om 2 veckor"}),
                  {{"Aktuellt", "Trötthet sedan en månad."},
                   {"Bedömning", "Järnbristanemi.\n- Hb 130 - kontroll om 2 v\n- Ferritin 8 – järntabletter insatta"},
                   {"_actions", R"([{"type":"LAB","text":"Hb, ferritin om 2 veckor"}])"}}},
        ParseCase{"known_headings_behind_a_dash_still_open",
                  lines({"- Aktuellt - Hosta sedan en vecka", "- Hb 128 - ua", "- Bedömning - Trolig virusinfektion"}),
                  {{"Aktuellt", "Hosta sedan en vecka\n- Hb 128 - ua"}, {"Bedömning", "Trolig virusinfektion"}}},
        ParseCase{"yes_no_answers_stay_with_their_questions",
                  lines({"Aktuellt:", "Feber? Nej.", "Hosta? Ja, torrhosta i en vecka.", "Bedömning:",
                         "Ingen remiss behövs."}),
                  {{"Aktuellt", "Feber? Nej.\nHosta? Ja, torrhosta i en vecka."}, {"Bedömning", "Ingen remiss behövs."}}}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(ParseResponse, ActionsSectionBecomesActionsList) {
    auto note = parse_response(lines({"── Bedömning ──", "b", "── Åtgärder ──", "LAB: HbA1c, krea",
                                      "- RECEPT-M: metoprolol 50 mg", "Notera: kontroll"}),
                               NotePromptView{});
    ASSERT_TRUE(note);
    EXPECT_FALSE(note->contains("Åtgärder"));
    Note expected = Note::array({{{"type", "LAB"}, {"text", "HbA1c, krea"}},
                                 {{"type", "RECEPT-M"}, {"text", "metoprolol 50 mg"}}});
    EXPECT_EQ((*note)["_actions"], expected);
}

TEST(ParseResponse, ActionsSectionWithoutKnownTypesLeavesNoActions) {
    auto note = parse_response(lines({"── Bedömning ──", "b", "── Åtgärder ──", "Notera: kontroll"}),
                               NotePromptView{});
    ASSERT_TRUE(note);
    EXPECT_EQ(entries(*note), (Entries{{"Bedömning", "b"}}));
}

TEST(ParseResponse, FormatKeepsItsOwnPlanAndHeadings) {
    NotePromptView soap;
    soap.lang = "en";
    soap.format_id = "soap";
    soap.format_headings = std::set<std::string>{"Subjective", "Objective", "Assessment", "Plan",
                                                 "Chief Complaint", "Chief complaint", "Actions"};
    soap.heading_plan = "Plan";
    auto note = parse_response(lines({"Chief complaint:", "Cough", "Objective: Abnormal breath sounds",
                                      "── Plan ──", "Return in 2 weeks", "── Actions ──",
                                      "LAB: CRP", "Aktuellt:", "stays text"}),
                               soap);
    ASSERT_TRUE(note);
    EXPECT_EQ(entries(*note), (Entries{{"Chief complaint", "Cough"},
                                       {"Objective", "Abnormal breath sounds"},
                                       {"Plan", "Return in 2 weeks"},
                                       {"Actions", "LAB: CRP\nAktuellt:\nstays text"}}));
}

TEST(ParseResponse, PackHeadingsApplyOutsideSwedishAndWiden) {
    NotePromptView de;
    de.lang = "de";
    de.lang_headings = {"Anamnese", "BEFUND"};
    auto note = parse_response(lines({"Anamnese:", "Husten", "Befund:", "Lunge frei", "Aktuellt:", "x"}), de);
    ASSERT_TRUE(note);
    EXPECT_EQ(entries(*note), (Entries{{"Anamnese", "Husten"}, {"Befund", "Lunge frei\nAktuellt:\nx"}}));
}

TEST(ParseActions, AcceptsExactlyTheNineTypes) {
    auto a = omb::engine::parse_actions(lines({"  LAB: hypertoni ", "* REFERRAL: cardiology", "• SKR : heltid 2 veckor",
                                       "APPOINTMENT: 4 weeks", "PRESCRIPTION: x", "BOKNING: läkare 4 veckor",
                                       "REMISS: röntgen", "RECEPT: naproxen", "FOO: bar", "lab: small",
                                       "X-RAY: chest", "LAB:"}));
    std::vector<std::string> types;
    for (auto& r : a) types.push_back(r["type"]);
    EXPECT_EQ(types, (std::vector<std::string>{"LAB", "REFERRAL", "SKR", "APPOINTMENT", "PRESCRIPTION",
                                               "BOKNING", "REMISS", "RECEPT"}));
    EXPECT_EQ(a[0]["text"], "hypertoni");
    EXPECT_EQ(a[2]["text"], "heltid 2 veckor");
}

}  // namespace
