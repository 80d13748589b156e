#include "engine/engine_language_state.h"

#include <gtest/gtest.h>

#include <atomic>
#include <thread>

#include "lang/omb_lang.h"
#include "engine/notes/note_prompts.h"
#include "engine/notes/omb_formats.h"
#include "engine/transcriber.h"

namespace {

std::string captured(const std::function<void()>& fn) {
    testing::internal::CaptureStdout();
    fn();
    return testing::internal::GetCapturedStdout();
}

// The packs that ship with the program.
struct ShippedPacks : ::testing::Test {
    static void SetUpTestSuite() { omb::lang::load_module(OMB_LANG_DIR); }
};

}  // namespace

TEST_F(ShippedPacks, SetLanguageCopiesThePackAndLogs) {
    std::string out = captured([] { omb::engine::set_language("fi"); });
    omb::engine::NoteSettings s = omb::engine::current_note_settings();
    const omb::engine::EngineLanguage& l = *s.language;
    EXPECT_EQ(l.code, "fi");
    EXPECT_EQ(l.lang_name, "Finnish");
    EXPECT_EQ(l.lang_native, "suomi");
    EXPECT_EQ(l.speaker_doctor, "Lääkäri");
    EXPECT_FALSE(l.chunk_prompt.empty());
    EXPECT_FALSE(l.whisper_fallback.empty());
    EXPECT_EQ(omb::engine::whisper_fallback_model(), l.whisper_fallback);
    EXPECT_EQ(out, "  🌍 Transkription: språk=fi, " + std::to_string(l.headings.size()) +
                       " rubriker\n  🌍 Whisper-modell: " + l.whisper_model + "\n");
    // The Finnish note is asked for in Finnish.
    omb::engine::set_journal_format("soap");
    EXPECT_NE(omb::engine::build_system_prompt(omb::engine::current_note_settings()).find("Finnish (suomi)"),
              std::string::npos);
}

TEST_F(ShippedPacks, SwedishHasItsFallbackModelOnceSet) {
    captured([] { omb::engine::set_language("sv"); });
    EXPECT_FALSE(omb::engine::whisper_fallback_model().empty());
    EXPECT_EQ(omb::engine::current_note_settings().language->speaker_doctor, "Läkare");
}

TEST_F(ShippedPacks, CodeWithoutAPackTakesSwedishTextsButNotItsModels) {
    captured([] { omb::engine::set_language("sv"); });
    omb::engine::EngineLanguage sv = *omb::engine::current_note_settings().language;
    std::string out = captured([] { omb::engine::set_language("is"); });
    const omb::engine::EngineLanguage& l = *omb::engine::current_note_settings().language;
    EXPECT_EQ(l.code, "is");
    EXPECT_EQ(l.chunk_prompt, sv.chunk_prompt);
    EXPECT_EQ(l.referral_hint, sv.referral_hint);
    EXPECT_EQ(l.whisper_model, "");
    EXPECT_EQ(l.whisper_fallback, "");
    EXPECT_EQ(omb::engine::whisper_fallback_model(), "");
    EXPECT_EQ(l.lang_name, "English");  // not "Swedish": the code is not Swedish
    EXPECT_EQ(out.find("Whisper-modell"), std::string::npos);
}

TEST_F(ShippedPacks, SwitchingLeavesNothingOfThePreviousLanguage) {
    captured([] { omb::engine::set_language("de"); });
    nlohmann::ordered_json bare = {{"name", "Bare"}, {"chunk_prompt", "bare chunk"}};
    omb::engine::set_language_state(omb::engine::language_from_pack("xx", bare, true));
    const omb::engine::EngineLanguage& l = *omb::engine::current_note_settings().language;
    EXPECT_EQ(l.chunk_prompt, "bare chunk");
    EXPECT_TRUE(l.doctor_cues.empty());
    EXPECT_TRUE(l.referral_keywords.empty());
    EXPECT_TRUE(l.heading_keywords.empty());
    EXPECT_EQ(l.whisper_model, "");
    EXPECT_EQ(l.speaker_doctor, "Läkare");
    EXPECT_EQ(l.speaker_patient, "Patient");
    EXPECT_EQ(l.claude_prompt, "");
}

TEST(LanguageFromPack, ValuesOfTheWrongTypeCountAsAbsent) {
    nlohmann::ordered_json pack = {{"system_prompt", 5},
                                   {"claude_prompt", ""},
                                   {"headings", {"A", 3, "B"}},
                                   {"doctor_cues", "not a list"},
                                   {"heading_keywords", {{"Aktuellt", {"kipu"}}, {"Hjärta", 7}}},
                                   {"whisper_model", "org/whisper-x"}};
    omb::engine::EngineLanguage l = omb::engine::language_from_pack("fi", pack, true);
    EXPECT_EQ(l.system_prompt, "");
    EXPECT_EQ(l.headings, (std::vector<std::string>{"A", "B"}));
    EXPECT_TRUE(l.doctor_cues.empty());
    ASSERT_EQ(l.heading_keywords.size(), 1u);
    EXPECT_EQ(l.heading_keywords[0].first, "Aktuellt");
    EXPECT_EQ(l.whisper_model, "org/whisper-x");
    EXPECT_EQ(omb::engine::language_from_pack("fi", pack, false).whisper_model, "");
    EXPECT_EQ(omb::engine::language_from_pack("fi", nlohmann::ordered_json::array(), true).speaker_doctor,
              "Läkare");
}

TEST(JournalFormatState, SetterLogsAndAcceptsAnyId) {
    EXPECT_EQ(captured([] { omb::engine::set_journal_format("german"); }),
              "  📝 Journalformat: Deutsches Format (german)\n");
    EXPECT_EQ(omb::engine::current_note_settings().format_id, "german");
    EXPECT_EQ(captured([] { omb::engine::set_journal_format("klingon"); }),
              "  ⚠️ Unknown format_id 'klingon', falling back to 'soap'\n"
              "  📝 Journalformat: SOAP (klingon)\n");
    EXPECT_EQ(omb::engine::current_note_settings().format_id, "klingon");
}

// A note operation takes its view once; switches on another thread reach the
// next operation, never the one under way, and never half of a view.
TEST(LanguageSwitch, EveryViewIsOneLanguageAndOneFormat) {
    auto make = [](const std::string& code) {
        omb::engine::EngineLanguage l;
        l.code = code;
        l.lang_name = code + "-name";
        l.lang_native = code + "-native";
        l.chunk_prompt = code + " chunk";
        l.referral_hint = code + " hint";
        l.speaker_doctor = code + " doctor";
        l.doctor_name = code + " doc";
        return l;
    };
    const std::vector<std::string> codes = {"aa", "bb", "cc"};
    const std::vector<std::string> format_ids = {"", "soap", "german"};
    omb::engine::set_language_state(make(codes[0]));
    testing::internal::CaptureStdout();  // the format setter logs
    omb::engine::set_journal_format("");

    omb::engine::NoteSettings before = omb::engine::current_note_settings();
    std::atomic<bool> stop{false};
    std::thread switcher([&] {
        for (int i = 0; !stop; ++i) {
            omb::engine::set_language_state(make(codes[i % codes.size()]));
            omb::engine::set_journal_format(format_ids[(i / 2) % format_ids.size()]);
        }
    });
    int checked = 0;
    for (int i = 0; i < 3000; ++i) {
        omb::engine::NotePromptView v = omb::engine::make_note_prompt_view(omb::engine::current_note_settings());
        const std::string& c = v.lang;
        ASSERT_EQ(v.chunk_prompt, c + " chunk");
        ASSERT_EQ(v.speaker_doctor, c + " doctor");
        ASSERT_EQ(v.doctor_name, c + " doc");
        if (v.format_id.empty()) {
            ASSERT_EQ(v.referral_hint, c + " hint");
            ASSERT_FALSE(v.format_headings.has_value());
        } else {
            ASSERT_EQ(v.referral_hint, omb::engine::get_referral_hint(v.format_id));
            ASSERT_TRUE(v.format_headings->count(omb::engine::get_format(v.format_id).headings[0]));
            ASSERT_NE(v.system_prompt_small.find("ALWAYS write in " + c + "-name (" + c + "-native)"),
                      std::string::npos);
            ASSERT_NE(v.system_prompt_small.find(omb::engine::get_prompt_fragment(v.format_id)),
                      std::string::npos);
        }
        ++checked;
    }
    stop = true;
    switcher.join();
    testing::internal::GetCapturedStdout();
    EXPECT_EQ(checked, 3000);
    // A view taken before the switches is untouched by them.
    EXPECT_EQ(before.language->code, "aa");
    EXPECT_EQ(before.language->chunk_prompt, "aa chunk");
    EXPECT_EQ(before.format_id, "");
}
