// The language packs that ship beside the program: every language of the
// index has a pack that parses and carries every key the engine reads, in the
// shape the engine expects; the English pack has every user-interface text.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <set>
#include <sstream>

#include <nlohmann/json.hpp>

#include "engine/notes/omb_formats.h"
#include "platform/utf8.h"

namespace fs = std::filesystem;
using Json = nlohmann::ordered_json;

namespace {

Json read_json(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    std::stringstream ss;
    ss << in.rdbuf();
    return Json::parse(ss.str());  // throws on broken JSON or broken UTF-8
}

const fs::path kLang = OMB_LANG_DIR;

const std::vector<std::string> kUiKeys = {
    "phrase_tab", "settings", "phrase_add_title", "phrase_chars", "phrase_col_name",
    "phrase_col_preview", "phrase_content_label", "phrase_delete", "phrase_delete_confirm",
    "phrase_edit_title", "phrase_missing", "phrase_missing_msg", "phrase_name_label", "phrase_new",
    "phrase_save", "phrase_save_new", "phrase_search", "phrase_status", "clinical_note_card_title",
    "dict_instruction", "dict_text_title", "dict_watch_no_folder", "import_audio_btn",
    "instruction_text", "journ_article_title", "journ_instruction", "journ_raw_title",
    "journ_watch_no_folder", "lang_add_label", "max_recording_label", "maximize_tooltip",
    "meet_instruction", "meet_protocol_title", "meet_raw_title", "meet_watch_no_folder", "open_btn",
    "ready_to_record", "record_btn", "remove_btn", "transcript_title", "watch_folder_browse",
    "watch_folder_no_folder", "watch_folder_remove", "journ_writing", "meet_writing",
    "rec_in_progress", "record", "writing_note", "dict_choose_audio", "import_in_progress",
    "journ_choose_audio", "meet_choose_audio", "transcribing_file", "watch_folder_choose",
    "watch_folder_saved", "watch_folder_section", "wf_in_progress", "wizard_done",
    "wizard_download", "wizard_downloading", "wizard_install_fail", "wizard_install_model",
    "wizard_model_ok", "wizard_ollama_exists", "wizard_ollama_ok", "wizard_skip", "wizard_step1",
    "wizard_step1_desc", "wizard_step2", "wizard_step3", "wizard_step3_desc", "wizard_subtitle",
    "wizard_title", "wizard_waiting", "ai_disclaimer", "ai_local_install_link", "ai_local_missing",
    "ai_section", "fmt_section", "help_btn", "trans_install_deps", "trans_lang_already",
    "trans_lang_download", "trans_lang_info", "trans_lang_section", "ver_current", "ver_section",
    "ai_install_ollama_first", "ai_remove_extra_msg", "ai_remove_msg", "ai_remove_ollama_msg",
    "ai_remove_ollama_title", "ai_remove_title", "trans_deps_installed", "trans_installing_deps",
    "trans_lang_downloading", "trans_lang_error", "trans_lang_installed", "trans_lang_ready",
    "trans_lang_rm_msg", "trans_lang_rm_title", "trans_lang_uninstall", "trans_lang_warning",
    "health_continue", "health_done", "health_failed", "health_fix_model", "health_fix_ollama",
    "health_fix_whisper", "health_heading", "health_heading_done", "health_model_installed",
    "health_no_model", "health_no_ollama", "health_no_whisper", "health_speech_installed",
    "health_subheading", "health_title", "health_waiting", "health_installing_model",
    "health_installing_speech", "health_ollama_manual", "update_available", "update_bat_echo",
    "update_confirm_msg", "update_confirm_title", "update_downloading", "update_downloading_ver",
    "update_extracting", "update_failed_msg", "update_failed_title", "update_now",
    "update_restarting", "upgrade_current", "upgrade_download", "upgrade_minimum", "upgrade_quit",
    "upgrade_required_msg", "upgrade_required_title", "ver_checking", "ver_latest", "ver_offline",
    "ver_upgrade",
};

const char* const kTextKeys[] = {"name", "english_name", "native_name", "whisper_model",
                                 "whisper_model_large", "whisper_model_fallback", "ollama_model",
                                 "ollama_model_small", "system_prompt", "claude_prompt",
                                 "chunk_prompt", "merge_prompt", "referral_hint", "actions_hint",
                                 "speaker_doctor", "speaker_patient"};
const char* const kListKeys[] = {"headings", "referral_keywords", "doctor_cues", "patient_cues"};

bool is_lower(const std::string& s) { return omb::utf8_lower(s) == s; }

}  // namespace

TEST(LanguagePacks, IndexListsEveryShippedLanguage) {
    Json index = read_json(kLang / "index.json");
    ASSERT_TRUE(index.is_object());
    EXPECT_EQ(index.size(), 35u);
    for (const auto& [code, entry] : index.items()) {
        SCOPED_TRACE(code);
        EXPECT_TRUE(entry.contains("name") && entry["name"].is_string());
        EXPECT_TRUE(entry.contains("flag") && entry["flag"].is_string());
        EXPECT_TRUE(fs::exists(kLang / (code + ".json")));
    }
}

TEST(LanguagePacks, EveryPackHasWhatTheEngineReads) {
    Json index = read_json(kLang / "index.json");
    for (const auto& [code, entry] : index.items()) {
        SCOPED_TRACE(code);
        Json pack;
        ASSERT_NO_THROW(pack = read_json(kLang / (code + ".json")));
        ASSERT_TRUE(pack.is_object());
        for (const char* key : kTextKeys) {
            ASSERT_TRUE(pack.contains(key) && pack[key].is_string()) << key;
            EXPECT_FALSE(omb::utf8_strip(pack[key].get<std::string>()).empty()) << key;
        }
        for (const char* key : kListKeys) {
            ASSERT_TRUE(pack.contains(key) && pack[key].is_array()) << key;
            EXPECT_FALSE(pack[key].empty()) << key;
            for (const Json& v : pack[key]) {
                ASSERT_TRUE(v.is_string()) << key;
                EXPECT_FALSE(omb::utf8_strip(v.get<std::string>()).empty()) << key;
            }
        }
        ASSERT_TRUE(pack.contains("doctor_name") && pack["doctor_name"].is_string());
        EXPECT_EQ(pack["name"], entry["name"]) << "the Settings lists name a language as the index does";

        // Speech models count as installed only when their id holds "whisper".
        for (const char* key : {"whisper_model", "whisper_model_large", "whisper_model_fallback"}) {
            std::string id = pack[key];
            EXPECT_NE(omb::utf8_lower(id).find("whisper"), std::string::npos) << id;
            EXPECT_NE(id.find('/'), std::string::npos) << id;
        }
        // Matched against lower-cased text.
        for (const char* key : {"referral_keywords", "doctor_cues", "patient_cues"})
            for (const Json& v : pack[key]) EXPECT_TRUE(is_lower(v.get<std::string>())) << v;

        // The chunk answer "TOMT" marks an empty chunk in every language; the
        // merge prompt's only placeholder is {n}.
        EXPECT_NE(pack["chunk_prompt"].get<std::string>().find("TOMT"), std::string::npos);
        std::string merge = pack["merge_prompt"];
        EXPECT_NE(merge.find("{n}"), std::string::npos);
        EXPECT_EQ(std::count(merge.begin(), merge.end(), '{'), 1);

        // The pack's own prompt describes its headings in the heading notation
        // (Swedish notes always use the engine's built-in prompts instead), and
        // its actions hint asks for the action types in English.
        if (code != "sv") {
            std::string system = pack["system_prompt"];
            for (const Json& h : pack["headings"])
                EXPECT_NE(system.find(omb::engine::heading_line(h.get<std::string>())), std::string::npos) << h;
            std::string actions = pack["actions_hint"];
            for (const char* type : {"LAB:", "PRESCRIPTION:", "REFERRAL:", "APPOINTMENT:"})
                EXPECT_NE(actions.find(type), std::string::npos) << type;
        }
        EXPECT_NE(pack["referral_hint"].get<std::string>().find("── "), std::string::npos);

        // The rule-based structurer reads keyword lists per heading outside Swedish.
        if (code != "sv") {
            ASSERT_TRUE(pack.contains("heading_keywords") && pack["heading_keywords"].is_object());
            for (const auto& [heading, words] : pack["heading_keywords"].items()) {
                ASSERT_TRUE(words.is_array()) << heading;
                for (const Json& w : words) EXPECT_TRUE(w.is_string() && is_lower(w.get<std::string>())) << w;
            }
        }
    }
}

TEST(LanguagePacks, EnglishPackHasEveryUiText) {
    Json en = read_json(kLang / "en.json");
    ASSERT_TRUE(en.contains("ui") && en["ui"].is_object());
    EXPECT_EQ(kUiKeys.size(), 143u);
    for (const std::string& key : kUiKeys) {
        ASSERT_TRUE(en["ui"].contains(key)) << key;
        EXPECT_TRUE(en["ui"][key].is_string()) << key;
    }
}
