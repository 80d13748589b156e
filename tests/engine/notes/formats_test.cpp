#include "engine/notes/omb_formats.h"
#include <functional>

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace fm = omb::engine;

namespace {

std::string captured_stdout(const std::function<void()>& fn) {
    testing::internal::CaptureStdout();
    fn();
    return testing::internal::GetCapturedStdout();
}

bool ends_with(const std::string& s, const std::string& tail) {
    return s.size() >= tail.size() && s.compare(s.size() - tail.size(), tail.size(), tail) == 0;
}

}  // namespace

TEST(JournalFormats, IdsInDisplayOrder) {
    EXPECT_EQ(fm::get_format_ids(),
              (std::vector<std::string>{"soap", "swedish", "freeform", "german", "spanish", "french",
                                        "portuguese", "japanese", "korean"}));
}

TEST(JournalFormats, NamesAndRoleHeadingsInOrder) {
    struct Row {
        std::string id, name;
        std::vector<std::string> headings;
        std::string chief, subjective, objective, assessment, plan;
    };
    const std::vector<Row> rows = {
        {"soap", "SOAP", {"Chief Complaint", "Subjective", "Objective", "Assessment", "Plan"},
         "Chief Complaint", "Subjective", "Objective", "Assessment", "Plan"},
        {"swedish", "Svenskt format", {"Kontaktorsak", "Aktuellt", "Bedömning"},
         "Kontaktorsak", "Aktuellt", "", "Bedömning", ""},
        {"freeform", "Free-form", {"History", "Examination", "Impression", "Plan"},
         "", "History", "Examination", "Impression", "Plan"},
        {"german", "Deutsches Format",
         {"Anlass", "Aktuelle Beschwerden", "Diagnose", "Therapie/Procedere"},
         "Anlass", "Aktuelle Beschwerden", "", "Diagnose", "Therapie/Procedere"},
        {"spanish", "Formato español",
         {"Motivo de consulta", "Enfermedad actual", "Diagnóstico", "Plan terapéutico"},
         "Motivo de consulta", "Enfermedad actual", "", "Diagnóstico", "Plan terapéutico"},
        {"french", "Format français",
         {"Motif de consultation", "Histoire de la maladie", "Diagnostic", "Conduite à tenir"},
         "Motif de consultation", "Histoire de la maladie", "", "Diagnostic", "Conduite à tenir"},
        {"portuguese", "Formato português",
         {"Queixa principal", "História da doença atual", "Hipótese diagnóstica", "Conduta"},
         "Queixa principal", "História da doença atual", "", "Hipótese diagnóstica", "Conduta"},
        {"japanese", "日本語カルテ", {"主訴", "現病歴", "評価", "計画"},
         "主訴", "現病歴", "", "評価", "計画"},
        {"korean", "한국어 형식", {"주소", "현병력", "평가", "계획"},
         "주소", "현병력", "", "평가", "계획"},
    };
    for (const Row& r : rows) {
        SCOPED_TRACE(r.id);
        const fm::JournalFormat& f = fm::get_format(r.id);
        EXPECT_EQ(f.id, r.id);
        EXPECT_EQ(fm::get_format_name(r.id), r.name);
        EXPECT_EQ(f.headings, r.headings);
        EXPECT_EQ(f.heading_chief, r.chief);
        EXPECT_EQ(f.heading_subjective, r.subjective);
        EXPECT_EQ(f.heading_objective, r.objective);
        EXPECT_EQ(f.heading_assessment, r.assessment);
        EXPECT_EQ(f.heading_plan, r.plan);
    }
}

TEST(JournalFormats, TextsFollowTheHeadingNotationAndLineBreakRule) {
    for (const std::string& id : fm::get_format_ids()) {
        SCOPED_TRACE(id);
        const fm::JournalFormat& f = fm::get_format(id);
        // Every main heading is described in the prompt fragment in the notation.
        for (const std::string& h : f.headings)
            EXPECT_NE(f.prompt_fragment.find(fm::heading_line(h) + "\n"), std::string::npos) << h;
        EXPECT_TRUE(ends_with(f.prompt_fragment, "\n"));
        EXPECT_TRUE(ends_with(f.merge_fragment, "\n"));
        for (const std::string* t : {&f.example, &f.referral_hint, &f.actions_hint}) {
            EXPECT_FALSE(t->empty());
            EXPECT_FALSE(ends_with(*t, "\n"));
        }
        // The example opens with the chief heading (or the first heading).
        EXPECT_EQ(f.example.rfind(fm::heading_line(f.headings.front()) + "\n", 0), 0u);
        // Action types stay in English in every language, so the parser reads them.
        if (id != "swedish") {
            for (const char* type : {"LAB:", "PRESCRIPTION:", "REFERRAL:", "APPOINTMENT:"})
                EXPECT_NE(f.actions_hint.find(type), std::string::npos) << type;
        }
        for (const std::string& w : f.referral_keywords) {
            EXPECT_FALSE(w.empty());
            for (unsigned char c : w) EXPECT_FALSE(c >= 'A' && c <= 'Z') << w;
        }
        EXPECT_FALSE(fm::get_format_description(id, "en").empty());
    }
}

TEST(JournalFormats, ReferralAndActionsSectionsInHints) {
    struct Row { std::string id, referral, actions; };
    const std::vector<Row> rows = {
        {"soap", "Referral", "Actions"},          {"swedish", "Remisstext", "Åtgärder"},
        {"freeform", "Referral", "Actions"},      {"german", "Überweisung", "Maßnahmen"},
        {"spanish", "Derivación", "Acciones"},    {"french", "Orientation", "Actions"},
        {"portuguese", "Encaminhamento", "Ações"}, {"japanese", "紹介状", "アクション"},
        {"korean", "의뢰서", "조치"},
    };
    for (const Row& r : rows) {
        SCOPED_TRACE(r.id);
        EXPECT_NE(fm::get_referral_hint(r.id).find(fm::heading_line(r.referral) + "\n"),
                  std::string::npos);
        EXPECT_NE(fm::get_actions_hint(r.id).find(fm::heading_line(r.actions) + "\n"),
                  std::string::npos);
        auto valid = fm::get_valid_headings(r.id);
        EXPECT_TRUE(valid.count(r.referral));
        EXPECT_TRUE(valid.count(r.actions));
    }
}

TEST(JournalFormats, ValidHeadingCounts) {
    const std::vector<std::pair<std::string, std::size_t>> rows = {
        {"soap", 25},   {"swedish", 28},    {"freeform", 6},  {"german", 25}, {"spanish", 21},
        {"french", 21}, {"portuguese", 22}, {"japanese", 22}, {"korean", 22},
    };
    for (const auto& [id, n] : rows) EXPECT_EQ(fm::get_valid_headings(id).size(), n) << id;
    // The swedish set covers everything its fragment describes beyond the three headings.
    auto sv = fm::get_valid_headings("swedish");
    for (const char* h : {"Socialt", "Tobak", "Alkohol", "Mätvärden", "Lokalstatus",
                          "Funktionsnedsättning", "Aktivitetsbegränsning"})
        EXPECT_TRUE(sv.count(h)) << h;
    EXPECT_TRUE(fm::get_valid_headings("german").count("Procedere"));
    EXPECT_TRUE(fm::get_valid_headings("portuguese").count("HDA"));
}

TEST(JournalFormats, ValidHeadingsAreACopy) {
    auto s = fm::get_valid_headings("soap");
    s.insert("Injected");
    s.erase("Plan");
    auto again = fm::get_valid_headings("soap");
    EXPECT_EQ(again.size(), 25u);
    EXPECT_FALSE(again.count("Injected"));
    EXPECT_TRUE(again.count("Plan"));
}

TEST(JournalFormats, UnknownIdFallsBackToSoapWithAWarning) {
    for (const std::string id : {"", "SOAP", "klingon", "soap "}) {
        SCOPED_TRACE(id);
        std::string name;
        std::string out = captured_stdout([&] { name = fm::get_format_name(id); });
        EXPECT_EQ(name, "SOAP");
        EXPECT_EQ(out, "  ⚠️ Unknown format_id '" + id + "', falling back to 'soap'\n");
        EXPECT_EQ(fm::get_format(id).id, "soap");
        EXPECT_EQ(fm::get_prompt_fragment(id), fm::get_prompt_fragment("soap"));
        EXPECT_EQ(fm::get_valid_headings(id), fm::get_valid_headings("soap"));
        EXPECT_FALSE(fm::is_known_format(id));
    }
    EXPECT_EQ(captured_stdout([] { fm::get_format("swedish"); }), "");
}

TEST(JournalFormats, LookupDetails) {
    // The language argument does not change a name.
    EXPECT_EQ(fm::get_format_name("german", "sv"), "Deutsches Format");
    EXPECT_EQ(fm::get_format_description("german", "de").rfind("Deutsche", 0), 0u);
    EXPECT_EQ(fm::get_format_description("german", "ja"), fm::get_format_description("german", "en"));
    EXPECT_EQ(fm::get_referral_keywords("swedish"),
              (std::vector<std::string>{"remiss", "remitterar", "röntgen", "ultraljud", "ct ", "mr ",
                                        "specialist", "sjukgymnast", "fysioterapeut"}));
    EXPECT_EQ(fm::get_merge_fragment("freeform"),
              "Format: ── Heading ── (History, Examination, Impression, Plan)\n");
    EXPECT_EQ(fm::get_format("soap").sub_headings.front().second.back(), "Review of Systems");
    EXPECT_EQ(fm::get_format("swedish").sub_headings.size(), 3u);
    EXPECT_TRUE(fm::get_format("freeform").sub_headings.empty());
}

TEST(JournalFormats, RoleGetters) {
    EXPECT_EQ(fm::get_heading_chief("german"), "Anlass");
    EXPECT_EQ(fm::get_heading_plan("korean"), "계획");
    std::string h = "x";
    std::string out = captured_stdout([&] { h = fm::get_heading_objective("swedish"); });
    EXPECT_EQ(h, "");
    EXPECT_NE(out.find("swedish"), std::string::npos);
    EXPECT_NE(out.find("objective"), std::string::npos);
    out = captured_stdout([&] { h = fm::get_heading_chief("freeform"); });
    EXPECT_EQ(h, "");
    EXPECT_NE(out.find("chief"), std::string::npos);
}

TEST(JournalFormats, DefaultFormatByLanguage) {
    const std::vector<std::pair<std::string, std::string>> rows = {
        {"sv", "swedish"}, {"en", "soap"},     {"de", "german"},   {"es", "spanish"},
        {"fr", "french"},  {"pt", "portuguese"}, {"ja", "japanese"}, {"ko", "korean"},
        {"it", "soap"},    {"fi", "soap"},     {"", "soap"},       {"SV", "soap"},
    };
    for (const auto& [lang, id] : rows) EXPECT_EQ(fm::get_default_format(lang), id) << lang;
}
