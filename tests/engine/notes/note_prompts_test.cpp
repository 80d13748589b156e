#include "engine/notes/note_prompts.h"

#include <gtest/gtest.h>

#include "engine/notes/note_prompts_builtin.h"
#include "engine/notes/omb_formats.h"

namespace fm = omb::engine;
namespace pr = omb::engine;
using omb::engine::EngineLanguage;
using omb::engine::NoteSettings;

namespace {

// A language as a pack would give it, with marker texts.
EngineLanguage pack_language(const std::string& code, const std::string& name,
                             const std::string& native) {
    EngineLanguage l;
    l.code = code;
    l.lang_name = name;
    l.lang_native = native;
    l.system_prompt = code + " system";
    l.claude_prompt = code + " cloud";
    l.headings = {code + " H1", code + " H2"};
    l.referral_keywords = {code + "-ref"};
    l.referral_hint = code + " referral hint";
    l.actions_hint = code + " actions hint";
    l.chunk_prompt = code + " chunk";
    l.merge_prompt = code + " merge {n}";
    l.speaker_doctor = code + " doctor";
    l.speaker_patient = code + " patient";
    return l;
}

NoteSettings settings(EngineLanguage l, std::string format = "") {
    return NoteSettings{std::make_shared<const EngineLanguage>(std::move(l)), std::move(format)};
}

const std::string kLocalFi =
    "Clinical note. ALWAYS write in Finnish (suomi). Third person.\n"
    "NEVER copy the transcript verbatim — SUMMARIZE.\n"
    "Omit headings without content.\n\n";

}  // namespace

TEST(NotePrompts, BeforeAnySetterTheBuiltInSwedishTextsApply) {
    NoteSettings s = settings(EngineLanguage{});
    EXPECT_EQ(omb::engine::build_system_prompt(s), pr::SYSTEM_PROMPT_SMALL);
    EXPECT_EQ(omb::engine::build_system_prompt(s, true), pr::SYSTEM_PROMPT_LARGE);
    EXPECT_EQ(omb::engine::build_claude_prompt(s), pr::CLAUDE_SYSTEM_PROMPT);
    EXPECT_EQ(omb::engine::get_chunk_prompt(s), pr::CHUNK_SUMMARIZE_PROMPT);
    EXPECT_EQ(omb::engine::get_merge_prompt_template(s), pr::MERGE_PROMPT);
    EXPECT_EQ(omb::engine::get_referral_hint(s), pr::REFERRAL_HINT);
    EXPECT_EQ(omb::engine::get_actions_hint(s), pr::ACTIONS_HINT);
    EXPECT_EQ(omb::engine::get_referral_keywords(s).size(), 24u);
    EXPECT_FALSE(omb::engine::get_valid_headings(s).has_value());
    // The built-in texts keep their line-break shape.
    EXPECT_EQ(pr::SYSTEM_PROMPT_SMALL.back(), '\n');
    EXPECT_EQ(pr::REFERRAL_HINT.back(), '\n');
    EXPECT_EQ(pr::ACTIONS_HINT.front(), '\n');
    EXPECT_NE(pr::CHUNK_SUMMARIZE_PROMPT.find("\"TOMT\""), std::string::npos);
}

TEST(NotePrompts, LocalSystemPromptByLanguageAndFormat) {
    struct Row {
        EngineLanguage lang;
        std::string format;
        bool large;
        std::string expected;
    };
    EngineLanguage sv = pack_language("sv", "Swedish", "svenska");
    const std::vector<Row> rows = {
        // The format decides the headings, the language the note's language.
        {sv, "swedish", false, std::string(pr::LOCAL_PREAMBLE_SV) + fm::get_prompt_fragment("swedish")},
        {sv, "soap", true, std::string(pr::LOCAL_PREAMBLE_SV) + fm::get_prompt_fragment("soap")},
        {pack_language("fi", "Finnish", "suomi"), "soap", false, kLocalFi + fm::get_prompt_fragment("soap")},
        {pack_language("de", "German", "Deutsch"), "soap", false,
         "Clinical note. ALWAYS write in German (Deutsch). Third person.\n"
         "NEVER copy the transcript verbatim — SUMMARIZE.\nOmit headings without content.\n\n" +
             fm::get_prompt_fragment("soap")},
        {pack_language("en", "English", "English"), "swedish", false,
         "Clinical note. ALWAYS write in English (English). Third person.\n"
         "NEVER copy the transcript verbatim — SUMMARIZE.\nOmit headings without content.\n\n" +
             fm::get_prompt_fragment("swedish")},
        // Without a format: the pack's prompt, except in Swedish.
        {pack_language("fi", "Finnish", "suomi"), "", false, "fi system"},
        {pack_language("fi", "Finnish", "suomi"), "", true, "fi system"},
        {sv, "", false, std::string(pr::SYSTEM_PROMPT_SMALL)},
        {sv, "", true, std::string(pr::SYSTEM_PROMPT_LARGE)},
    };
    for (const Row& r : rows) {
        SCOPED_TRACE(r.lang.code + "/" + r.format);
        EXPECT_EQ(omb::engine::build_system_prompt(settings(r.lang, r.format), r.large), r.expected);
    }
}

TEST(NotePrompts, CloudPromptByLanguageAndFormat) {
    NoteSettings sv = settings(pack_language("sv", "Swedish", "svenska"), "swedish");
    EXPECT_EQ(omb::engine::build_claude_prompt(sv),
              std::string(pr::CLOUD_PREAMBLE_SV) + fm::get_prompt_fragment("swedish") +
                  "\n\n<example>\n" + fm::get_format_example("swedish") + "\n</example>");

    std::string fi = omb::engine::build_claude_prompt(settings(pack_language("fi", "Finnish", "suomi"), "german"));
    EXPECT_EQ(fi.rfind("You write clinical notes for a physician.\n\nCRITICAL: ALWAYS write the entire "
                       "note in Finnish (suomi). All headings and content must be in Finnish,",
                       0),
              0u);
    EXPECT_NE(fi.find("4. Finnish, third person, present tense."), std::string::npos);
    EXPECT_NE(fi.find(fm::get_prompt_fragment("german")), std::string::npos);
    EXPECT_TRUE(fi.ends_with(fm::get_format_example("german") + "\n</example>"));
    EXPECT_EQ(fi.find('{'), std::string::npos);

    EXPECT_EQ(omb::engine::build_claude_prompt(settings(pack_language("fi", "Finnish", "suomi"))), "fi cloud");
    EXPECT_EQ(omb::engine::build_claude_prompt(settings(pack_language("sv", "Swedish", "svenska"))),
              pr::CLAUDE_SYSTEM_PROMPT);
}

TEST(NotePrompts, HintsAndReferralWords) {
    struct Row {
        EngineLanguage lang;
        std::string format;
        std::string referral_section, actions_section;  // empty: the pack's own texts
    };
    const std::vector<Row> rows = {
        {pack_language("sv", "Swedish", "svenska"), "swedish", "Remisstext", "Åtgärder"},
        {pack_language("fi", "Finnish", "suomi"), "soap", "Referral", "Actions"},
        {pack_language("ko", "Korean", "한국어"), "korean", "의뢰서", "조치"},
    };
    for (const Row& r : rows) {
        SCOPED_TRACE(r.lang.code + "/" + r.format);
        NoteSettings s = settings(r.lang, r.format);
        EXPECT_NE(omb::engine::get_referral_hint(s).find(fm::heading_line(r.referral_section)), std::string::npos);
        EXPECT_NE(omb::engine::get_actions_hint(s).find(fm::heading_line(r.actions_section)), std::string::npos);
        EXPECT_EQ(omb::engine::get_referral_keywords(s), fm::get_referral_keywords(r.format));
    }
    // Without a format the pack's hints apply in every language, Swedish included.
    for (const std::string code : {"sv", "fi"}) {
        NoteSettings s = settings(pack_language(code, "x", "y"));
        EXPECT_EQ(omb::engine::get_referral_hint(s), code + " referral hint");
        EXPECT_EQ(omb::engine::get_actions_hint(s), code + " actions hint");
        EXPECT_EQ(omb::engine::get_referral_keywords(s), std::vector<std::string>{code + "-ref"});
        EXPECT_EQ(omb::engine::get_chunk_prompt(s), code + " chunk");
    }
    // The chunk prompt never follows the format.
    EXPECT_EQ(omb::engine::get_chunk_prompt(settings(pack_language("fi", "x", "y"), "soap")), "fi chunk");
}

TEST(NotePrompts, MergeTemplateKeepsItsPlaceholder) {
    for (const std::string& id : fm::get_format_ids()) {
        for (const EngineLanguage& l : {pack_language("sv", "Swedish", "svenska"),
                                        pack_language("fi", "Finnish", "suomi")}) {
            SCOPED_TRACE(id + "/" + l.code);
            std::string t = omb::engine::get_merge_prompt_template(settings(l, id));
            EXPECT_NE(t.find("{n}"), std::string::npos);
            EXPECT_NE(t.find(fm::get_merge_fragment(id)), std::string::npos);
            EXPECT_EQ(t.find("{lang_name}"), std::string::npos);
            if (l.code == "sv") {
                EXPECT_EQ(t.rfind("Slå ihop {n} sammanfattningar till EN journalanteckning.\n", 0), 0u);
                EXPECT_TRUE(t.ends_with("\nUtelämna rubriker utan innehåll."));
            } else {
                EXPECT_EQ(t.rfind("Merge {n} summaries into ONE clinical note in Finnish.\n", 0), 0u);
                EXPECT_TRUE(t.ends_with("\nOmit headings without content."));
            }
            EXPECT_EQ(t.find("\n\n\n"), std::string::npos);
        }
    }
    EXPECT_EQ(omb::engine::get_merge_prompt_template(settings(pack_language("fi", "x", "y"))), "fi merge {n}");
}

TEST(NotePrompts, ValidHeadingsAreWidened) {
    auto soap = omb::engine::get_valid_headings(settings(EngineLanguage{}, "soap"));
    ASSERT_TRUE(soap.has_value());
    for (const char* h : {"Chief Complaint", "Chief complaint", "Review of Systems", "Review of systems",
                          "HEENT", "Heent", "Plan"})
        EXPECT_TRUE(soap->count(h)) << h;
    auto sv = omb::engine::get_valid_headings(settings(EngineLanguage{}, "swedish"));
    EXPECT_TRUE(sv->count("Munhåla och svalg"));
    EXPECT_TRUE(sv->count("Bmi"));  // "BMI" written with one capital
}

TEST(NotePrompts, ReferralWordsMatchAtAWordStart) {
    struct Row {
        std::vector<std::string> words;
        std::string text;
        bool found;
    };
    const std::vector<Row> rows = {
        {{"ct "}, "we did a ct scan", true},
        {{"ct "}, "ct of the chest", true},
        {{"ct "}, "a (ct of the chest)", true},
        {{"ct "}, "that is a fact of life", false},
        {{"ct "}, "an exact number", false},
        {{"ct "}, "Beställer CT buk", true},      // compared in lower case
        {{"mr "}, "remiss för mr av knät", true},
        {{"mr "}, "hmr är normalt", false},
        {{"remiss"}, "Jag skickar remissen i dag", true},
        {{"remiss"}, "premisserna är oklara", false},
        {{"ortoped"}, "till ortopeden", true},
        {{"röntgen"}, "Röntgen visar inget", true},
        {{"refer"}, "I will refer you", true},
        {{"refer"}, "she prefers tea", false},
        {{"lähete"}, "Kirjoitan lähetteen", false},
        {{"lähete", "lähettee"}, "Kirjoitan lähetteen", true},
        {{"紹介"}, "整形外科に紹介します", true},  // no blanks between Japanese words
        {{"mri"}, "腰椎MRIを予約", true},
        {{"의뢰"}, "정형외과 의뢰서를 쓰겠습니다", true},
        {{"ส่งต่อ"}, "หมอจะส่งต่อไปโรงพยาบาล", true},
        {{}, "remiss", false},
        {{"remiss"}, "", false},
    };
    for (const Row& r : rows)
        EXPECT_EQ(omb::engine::mentions_referral(r.words, r.text), r.found) << r.text;
}

TEST(NotePrompts, ViewCarriesOneLanguageAndFormat) {
    EngineLanguage fi = pack_language("fi", "Finnish", "suomi");
    fi.doctor_name = "Anna Virtanen";
    fi.doctor_cues = {"arvioin"};
    fi.heading_keywords = {{"Aktuellt", {"kipu"}}};
    omb::engine::NotePromptView v = omb::engine::make_note_prompt_view(settings(fi, "german"));
    EXPECT_EQ(v.lang, "fi");
    EXPECT_EQ(v.format_id, "german");
    EXPECT_EQ(v.system_prompt_small, kLocalFi + fm::get_prompt_fragment("german"));
    EXPECT_EQ(v.chunk_prompt, "fi chunk");
    EXPECT_EQ(v.referral_hint, fm::get_referral_hint("german"));
    EXPECT_EQ(v.doctor_name, "Anna Virtanen");
    EXPECT_EQ(v.doctor_cues, std::vector<std::string>{"arvioin"});
    EXPECT_EQ(v.speaker_doctor, "fi doctor");
    EXPECT_EQ(v.heading_plan, "Therapie/Procedere");
    ASSERT_TRUE(v.format_headings.has_value());
    EXPECT_TRUE(v.format_headings->count("Anlass"));
    EXPECT_EQ(v.lang_headings, (std::set<std::string>{"fi H1", "fi H2"}));
    EXPECT_EQ(v.heading_keywords.size(), 1u);

    // Without a doctor's name, and before any language: the view's defaults.
    omb::engine::NotePromptView sv = omb::engine::make_note_prompt_view(settings(EngineLanguage{}));
    EXPECT_EQ(sv.doctor_name, "");
    EXPECT_EQ(sv.speaker_doctor, "Läkare");
    EXPECT_EQ(sv.speaker_patient, "Patient");
    EXPECT_FALSE(sv.format_headings.has_value());
    EXPECT_EQ(sv.heading_plan, "");
}

TEST(NotePrompts, UnknownFormatGivesSoapTextsWithOneWarning) {
    testing::internal::CaptureStdout();
    omb::engine::NotePromptView v = omb::engine::make_note_prompt_view(settings(pack_language("fi", "Finnish", "suomi"), "nope"));
    std::string out = testing::internal::GetCapturedStdout();
    EXPECT_EQ(out, "  ⚠️ Unknown format_id 'nope', falling back to 'soap'\n");
    EXPECT_EQ(v.format_id, "nope");
    EXPECT_EQ(v.system_prompt_small, kLocalFi + fm::get_prompt_fragment("soap"));
    EXPECT_EQ(v.referral_hint, fm::get_referral_hint("soap"));
    EXPECT_EQ(v.heading_plan, "Plan");
}
