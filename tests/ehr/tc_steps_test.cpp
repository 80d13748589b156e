// The note insertion's step lists and its preserved-heading rule.
#include <gtest/gtest.h>

#include "ehr/tc_steps.h"

namespace omb::ehr::test {
namespace {

std::vector<std::string> labels(const std::vector<TcStep>& steps) {
    std::vector<std::string> out;
    for (const TcStep& s : steps) out.push_back(s.label);
    return out;
}

// The writing steps (those with text), as heading -> text.
Journal written(const std::vector<TcStep>& steps) {
    Journal out;
    for (const TcStep& s : steps)
        if (s.text) out.emplace_back(*s.uia_field, *s.text);
    return out;
}

TEST(PreservedHeading, ContainmentBothWaysInLowerCase) {
    struct Case {
        const char* heading;
        bool preserved;
    } cases[] = {
        {"Diagnoser", true},      {"diagnoser", true},        {"Aktuella DIAGNOSER i dag", true},
        {"sjukdom", true},        {"Tidigare sjukdomar", true}, {"Åtgärdskod", true},
        {"Hereditet", true},      {"Diag", true},             {"Aktuellt", false},
        {"Bedömning", false},     {"Sjukdomshistoria", false}, {"Ordination", false},
    };
    for (const Case& c : cases) EXPECT_EQ(_is_preserved_heading(c.heading), c.preserved) << c.heading;
    // No clearable heading is preserved with the present lists.
    for (const std::string& h : clearable_headings()) EXPECT_FALSE(_is_preserved_heading(h)) << h;
}

TEST(BuildSteps, ANewNoteOpensTheTemplateThenWritesInTheFixedOrder) {
    Journal note = {{"Bedömning", "B"}, {"Aktuellt", "A"}, {"Kontaktorsak", "K"}, {"Okänd rubrik", "X"},
                    {"Hud", "  "}};
    auto steps = _trans_build_tc_steps(note, false, "Läk Distanskontakt");
    ASSERT_EQ(steps.size(), 7u);
    EXPECT_EQ(steps[0].uia_tree, "Journaltext");
    EXPECT_EQ(steps[0].hotkey, "ctrl+shift+j");
    EXPECT_EQ(steps[0].wait, 1.0);
    EXPECT_EQ(steps[1].uia_click, "Nytt");
    EXPECT_EQ(steps[1].hotkey, "ctrl+n");
    EXPECT_EQ(steps[1].wait, 1.5);
    EXPECT_EQ(steps[2].uia_hover, "Journalmallar - Läkare");
    EXPECT_FALSE(steps[2].hotkey);
    EXPECT_EQ(steps[3].label, "Välj mall: Läk Distanskontakt");
    EXPECT_EQ(steps[3].uia_click_partial, "Läk Distanskontakt");
    EXPECT_EQ(steps[3].wait, 2.0);
    // Fixed order, not note order; a blank text and a heading outside the lists get no step.
    EXPECT_EQ(written(steps), (Journal{{"Kontaktorsak", "K"}, {"Aktuellt", "A"}, {"Bedömning", "B"}}));
    EXPECT_EQ(steps[4].label, "Kontaktorsak — skriv text");
    EXPECT_EQ(steps[4].wait, 0.3);
}

TEST(BuildSteps, TheOrdinationGoesUnderTheAssessment) {
    struct Case {
        Journal note;
        Journal expected;
    } cases[] = {
        {{{"Ordination", "Alvedon 1 g"}}, {{"Bedömning", "Ordination:\nAlvedon 1 g"}}},
        {{{"Ordination", "Alvedon"}, {"Bedömning", "Virus"}}, {{"Bedömning", "Virus\n\nOrdination:\nAlvedon"}}},
        {{{"Bedömning", "Virus"}, {"Ordination", ""}}, {{"Bedömning", "Virus"}}},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(written(_trans_build_tc_steps(c.note, false)), c.expected);
        EXPECT_EQ(written(_trans_build_tc_steps(c.note, true)), c.expected);
    }
}

TEST(BuildSteps, AnOpenNoteClearsEveryClearableHeadingFirst) {
    Journal note = {{"Diagnoser", "J06.9"}, {"Aktuellt", "Hosta"}};
    auto steps = _trans_build_tc_steps(note, true);
    ASSERT_EQ(steps.size(), 46u + 1u);
    for (std::size_t i = 0; i < 46; i += 2) {
        const std::string& h = clearable_headings()[i / 2];
        EXPECT_EQ(steps[i].label, "Rensa " + h);
        EXPECT_EQ(steps[i].uia_field, h);
        EXPECT_EQ(steps[i].hotkey_after, "ctrl+a");
        EXPECT_EQ(steps[i].wait, 0.15);
        EXPECT_EQ(steps[i + 1].label, "  → radera markerat");
        EXPECT_EQ(steps[i + 1].key, "delete");
    }
    // The preserved heading gets neither a clearing nor a writing step.
    EXPECT_EQ(written(steps), (Journal{{"Aktuellt", "Hosta"}}));
    for (const TcStep& s : steps) EXPECT_NE(s.uia_field, std::optional<std::string>("Diagnoser"));
}

TEST(BuildSteps, TemplatesAndTheOpeners) {
    std::vector<std::pair<std::string, std::string>> t = {{"Planerat", "Läk Planerat mottagningsbesök"},
                                                          {"Distans", "Läk Distanskontakt"}};
    EXPECT_EQ(journal_template_for(t, "Distans"), "Läk Distanskontakt");
    EXPECT_EQ(journal_template_for(t, "Saknas"), "Läk Planerat mottagningsbesök");
    EXPECT_EQ(labels(lab_order_steps()), (std::vector<std::string>{"Beställningar", "Nytt"}));
    EXPECT_EQ(lab_order_steps()[0].hotkey, "ctrl+shift+l");
    EXPECT_EQ(referral_steps()[0].uia_tree, "Konsultationsärenden");
    EXPECT_EQ(referral_steps()[0].hotkey, "ctrl+shift+m");
    EXPECT_EQ(referral_steps()[1], lab_order_steps()[1]);
    EXPECT_EQ(referral_steps()[1].hotkey, "ctrl+n");
}

}  // namespace
}  // namespace omb::ehr::test
