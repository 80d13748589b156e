#include "engine/notes/journal_structurer.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

using omb::engine::JournalStructurer;
using omb::engine::Note;
using omb::engine::NotePromptView;
using omb::engine::Segment;
using omb::engine::Segments;

Segments segs(std::initializer_list<const char*> texts) {
    Segments out;
    for (auto t : texts) out.push_back(Segment{0, 0, t, ""});
    return out;
}

std::vector<std::string> texts(const Segments& s) {
    std::vector<std::string> out;
    for (auto& x : s) out.push_back(x.text);
    return out;
}

struct FilterCase {
    const char* text;
    const char* kept;  // nullptr: dropped
};

void PrintTo(const FilterCase& c, std::ostream* os) { *os << c.text; }

class PhraseFilter : public ::testing::TestWithParam<FilterCase> {};

TEST_P(PhraseFilter, DropsCourtesyAndCleansFillers) {
    JournalStructurer js;
    auto out = js._filter_phrases(segs({GetParam().text}));
    if (!GetParam().kept) {
        EXPECT_TRUE(out.empty()) << out.front().text;
    } else {
        ASSERT_EQ(out.size(), 1u);
        EXPECT_EQ(out[0].text, GetParam().kept);
    }
}

INSTANTIATE_TEST_SUITE_P(
    Segments, PhraseFilter,
    ::testing::Values(FilterCase{"Hej och välkommen.", nullptr}, FilterCase{"Okej.", nullptr},
                      FilterCase{"Tack så mycket doktorn, ha det bra.", "Tack så mycket doktorn, ha det bra"},
                      FilterCase{"Ja, absolut.", nullptr}, FilterCase{"Hej. Tack.", nullptr},
                      FilterCase{"  Hej – hej!  ", nullptr}, FilterCase{"Ont.", nullptr},
                      FilterCase{"Eh, jag tror det.", "jag tror det"},
                      FilterCase{"Jag ehm tror det", "Jag, tror det"},
                      FilterCase{"EHM jag har alltså ont", "jag har, ont"},
                      // Fillers are whole words only: "ba" inside "bara" or "bank", "eh" in "ehrlich".
                      FilterCase{"Banken ringde i går", "Banken ringde i går"},
                      FilterCase{"Jag tränar på något sätt varje dag.", "Jag tränar, varje dag"},
                      FilterCase{"Ont i magen.", "Ont i magen"}));

TEST(Repetitions, LookBackFiveKeptSegments) {
    JournalStructurer js;
    auto four_between = segs({"Jag har ont i ryggen", "a b", "c d", "e f", "g h", "jag har ont i ryggen "});
    EXPECT_EQ(js._reduce_repetitions(four_between).size(), 5u);
    auto five_between = segs({"Jag har ont i ryggen", "a b", "c d", "e f", "g h", "i j", "jag har ont i ryggen"});
    EXPECT_EQ(js._reduce_repetitions(five_between).size(), 7u);
    // Near-repetition: 4 of 5 distinct words shared (0.8 > 0.75), both longer than 10 characters.
    auto near = segs({"smärtan sitter i ryggen", "smärtan sitter i ryggen nu"});
    EXPECT_EQ(texts(js._reduce_repetitions(near)), (std::vector<std::string>{"smärtan sitter i ryggen"}));
    // 3 of 4 is not above 0.75.
    auto three_of_four = segs({"smärtan sitter i ryggen", "smärtan sitter i benet"});
    EXPECT_EQ(js._reduce_repetitions(three_of_four).size(), 2u);
}

TEST(SpeakerGuess, CuesLabelsAndTies) {
    JournalStructurer js;
    NotePromptView v;
    EXPECT_EQ(js._guess_speaker(Segment{0, 0, "Jag konstaterar att...", ""}, v), "Läkare");
    EXPECT_EQ(js._guess_speaker(Segment{0, 0, "Det gör ont när jag går", ""}, v), "Patient");
    EXPECT_EQ(js._guess_speaker(Segment{0, 0, "Jag mår bra, bedömer läget", ""}, v), "");
    EXPECT_EQ(js._guess_speaker(Segment{0, 0, "jag mår bra", "Doctor"}, v), "Doctor");
    // "ua" matches inside words.
    EXPECT_EQ(js._guess_speaker(Segment{0, 0, "Det var i januari", ""}, v), "Läkare");
}

Note structure(const Segments& s, const NotePromptView& v = NotePromptView{}) {
    return JournalStructurer().structure_rule_based(s, v);
}

TEST(StructureRuleBased, KeywordsSpeakersAndFallbacks) {
    Note n = structure(segs({
        "Jag har ont i ryggen och sover dåligt",    // Aktuellt 2 points
        "Vi konstaterar att läget är stabilt",      // no keyword, doctor cue -> Bedömning
        "Vädret har varit fint i veckan",           // nothing -> Aktuellt
        "Hjärtljud regelbunden rytm, puls 72",      // Hjärta
        "Sätter in Alvedon 500 mg tablett",         // Ordination
    }));
    Note expected = Note::object();
    expected["Aktuellt"] = "Jag har ont i ryggen och sover dåligt Vädret har varit fint i veckan";
    expected["Hjärta"] = "Hjärtljud regelbunden rytm, puls 72";
    expected["Bedömning"] = "Vi konstaterar att läget är stabilt";
    expected["Ordination"] = "Sätter in Alvedon 500 mg tablett";
    expected["_actions"] = Note::array({{{"type", "RECEPT"}, {"text", "sätter in, tablett"}, {"rule_based", true}}});
    EXPECT_EQ(n, expected);
}

TEST(StructureRuleBased, SickLeavePairOnlyInSwedish) {
    auto s = segs({"Du behöver sjukskrivning, jag sjukskriver dig två veckor",
                   "Jag kan inte lyfta något alls", "Jag finner nedsatt rörlighet i ländryggen",
                   "Bedömer nedsatt kraft i höger ben"});
    Note sv = structure(s);
    ASSERT_TRUE(sv.contains("Aktivitetsbegränsning")) << sv.dump(2);
    ASSERT_TRUE(sv.contains("Funktionsnedsättning")) << sv.dump(2);
    // Two physician segments in a row: the later one stands first.
    EXPECT_EQ(sv["Funktionsnedsättning"],
              "Bedömer nedsatt kraft i höger ben Jag finner nedsatt rörlighet i ländryggen");
    EXPECT_EQ(sv["Aktivitetsbegränsning"],
              "Du behöver sjukskrivning, jag sjukskriver dig två veckor Pat uppger: Jag kan inte lyfta något alls");
    // Order: the ten headings, then the pair.
    std::vector<std::string> keys;
    for (auto& [k, v] : sv.items()) keys.push_back(k);
    EXPECT_EQ(keys, (std::vector<std::string>{"Funktionsnedsättning", "Aktivitetsbegränsning", "_actions"}));

    NotePromptView en;
    en.lang = "en";
    Note other = structure(s, en);
    EXPECT_FALSE(other.contains("Funktionsnedsättning"));
    EXPECT_FALSE(other.contains("Aktivitetsbegränsning"));
}

TEST(StructureRuleBased, ActionsTakeFirstFiveKeywordsPerType) {
    JournalStructurer js;
    auto a = js._detect_actions_rule_based(segs({"Vi tar blodprov och crp", "Kolla hba1c, krea, tsh och lipider"}));
    ASSERT_EQ(a.size(), 1u);
    EXPECT_EQ(a[0]["type"], "LAB");
    EXPECT_EQ(a[0]["text"], "blodprov, kolla, hba1c, krea, lipider");
    // "hb " needs its blank: "hba1c" alone is not "hb ".
    auto b = js._detect_actions_rule_based(segs({"mäter hb och crp", "ct buk"}));
    EXPECT_EQ(b[0]["text"], "crp, hb ");
    EXPECT_EQ(b[1]["type"], "REMISS");
    EXPECT_EQ(b[1]["text"], "ct ");
    EXPECT_TRUE(js._detect_actions_rule_based(segs({"inget här"})).empty());
}

// Swedish consultations as the recogniser hands them on. Every finding is
// named with the one heading it must be under: none moved, none dropped; the
// actions are exactly those the physician affirmed.
struct VisitCase {
    const char* name;
    std::vector<const char*> said;
    std::vector<std::pair<const char*, const char*>> findings;  // text -> heading
    std::vector<const char*> actions;                            // types, in table order
};

void PrintTo(const VisitCase& c, std::ostream* os) { *os << c.name; }

class RealisticVisits : public ::testing::TestWithParam<VisitCase> {};

TEST_P(RealisticVisits, FindingsUnderTheirHeadingsAndNoInventedActions) {
    const VisitCase& c = GetParam();
    Segments in;
    for (auto t : c.said) in.push_back(Segment{0, 0, t, ""});
    Note n = structure(in);
    for (auto& [finding, heading] : c.findings) {
        for (auto& [h, text] : n.items()) {
            if (h == "_actions") continue;
            const bool here = text.get<std::string>().find(finding) != std::string::npos;
            EXPECT_EQ(here, h == heading) << "\"" << finding << "\" under " << h << "\n" << n.dump(2);
        }
        EXPECT_TRUE(n.contains(heading)) << finding << "\n" << n.dump(2);
    }
    std::vector<std::string> types;
    if (n.contains("_actions"))
        for (auto& a : n["_actions"]) types.push_back(a["type"]);
    EXPECT_EQ(types, std::vector<std::string>(c.actions.begin(), c.actions.end())) << n.dump(2);
}

INSTANTIATE_TEST_SUITE_P(
    Swedish, RealisticVisits,
    ::testing::Values(
        // "öm" must not find Buk inside "bedömning".
        VisitCase{"assessment_is_not_abdomen",
                  {"Jag har haft ont i magen sedan i måndags.", "Buken är mjuk och palpationsöm i höger fossa.",
                   "Min bedömning är att det rör sig om en gastroenterit.", "Hjärtljud med regelbunden rytm."},
                  {{"ont i magen sedan i måndags", "Aktuellt"},
                   {"Buken är mjuk och palpationsöm", "Buk"},
                   {"Min bedömning är att det rör sig om en gastroenterit", "Bedömning"},
                   {"Hjärtljud med regelbunden rytm", "Hjärta"}},
                  {}},
        VisitCase{"negated_referral_is_no_referral",
                  {"Jag remitterar inte till röntgen nu.", "Ingen remiss behövs i dag.",
                   "Vi gör en provtagning med blodstatus och crp.", "Återbesök om två veckor."},
                  {{"Jag remitterar inte till röntgen nu", "Bedömning"},
                   {"Ingen remiss behövs i dag", "Bedömning"},
                   {"provtagning med blodstatus och crp", "Bedömning"},
                   {"Återbesök om två veckor", "Bedömning"}},
                  {"LAB", "BOKNING"}},
        // A negation reaches its own clause only.
        VisitCase{"affirmed_referral_after_a_negated_finding",
                  {"Ingen feber, men jag skickar remiss till ortoped."},
                  {{"Ingen feber, men jag skickar remiss till ortoped", "Bedömning"}},
                  {"REMISS"}},
        // A one-word answer stays, with the question it answers.
        VisitCase{"yes_and_no_answers",
                  {"Har du haft feber?", "Nej.", "Är det ömt när jag trycker på magen?", "Ja.",
                   "Har du ont i bröstet?", "Nej."},
                  {{"Har du haft feber? Nej", "Aktuellt"},
                   {"Är det ömt när jag trycker på magen? Ja", "Buk"},
                   {"Har du ont i bröstet? Nej", "Aktuellt"}},
                  {}}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(StructureRuleBased, EmptyInputGivesEmptyNote) {
    EXPECT_EQ(structure({}), Note::object());
    EXPECT_EQ(structure(segs({"Hej.", "Tack."})), Note::object());
}

TEST(FormatForDisplay, NoteOrderThenSickLeaveSection) {
    Note soap = Note::object();
    soap["Subjective"] = "Cough";
    soap["Funktionsnedsättning"] = "Nedsatt kraft";
    soap["Objective"] = "";
    soap["Remisstext"] = "Bästa kollega";
    soap["Plan"] = "Rest";
    soap["_actions"] = Note::array();
    soap["Aktivitetsbegränsning"] = "Kan inte lyfta";
    EXPECT_EQ(JournalStructurer::format_for_display(soap),
              "Subjective\nCough\n\nPlan\nRest\n\n═══ Sjukintyg (DFA-kedjan) ═══\n\n"
              "Funktionsnedsättning\nNedsatt kraft\n\nAktivitetsbegränsning\nKan inte lyfta\n");

    Note pair = Note::object();
    pair["Aktivitetsbegränsning"] = "B";
    pair["Funktionsnedsättning"] = "A";
    EXPECT_EQ(JournalStructurer::format_for_display(pair),
              "═══ Sjukintyg (DFA-kedjan) ═══\n\nFunktionsnedsättning\nA\n\nAktivitetsbegränsning\nB\n");

    Note empty = Note::object();
    empty["Aktuellt"] = "  ";
    EXPECT_EQ(JournalStructurer::format_for_display(empty), "");
}

}  // namespace
