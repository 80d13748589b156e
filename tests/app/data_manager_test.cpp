#include <gtest/gtest.h>

#include <sstream>
#include <sys/stat.h>

#include "app/data_manager.h"
#include "app/omb_app.h"
#include "test_util.h"

using omb::app::DataManager;
using omb::app::ojson;
using omb::test::read_text;
using omb::test::TempDir;
using omb::test::write_text;

namespace {

std::vector<std::string> top_keys(const std::filesystem::path& p) {
    std::vector<std::string> keys;
    auto d = ojson::parse(read_text(p));
    for (auto it = d.begin(); it != d.end(); ++it) keys.push_back(it.key());
    return keys;
}

const std::vector<std::string> kFiveKeys = {"phrases", "nytt_items", "lakemedel", "lakemedel_imported",
                                            "lakemedel_count"};

std::vector<std::filesystem::path> files_in(const std::filesystem::path& dir) {
    std::vector<std::filesystem::path> out;
    for (const auto& e : std::filesystem::directory_iterator(dir)) out.push_back(e.path().filename());
    std::sort(out.begin(), out.end());
    return out;
}

TEST(DataStore, MissingFileIsCreatedWithTheDefaultContent) {
    TempDir tmp;
    std::ostringstream out;
    DataManager dm(tmp / "omb_data.json", &out);
    EXPECT_EQ(out.str(), "");
    ASSERT_EQ(dm.phrases.size(), 1u);
    EXPECT_EQ(dm.phrases[0]["id"], "ex1");
    EXPECT_EQ(dm.phrases[0]["content"], "Exempelfras. Redigera omb_data.json.");
    EXPECT_EQ(dm.get_nytt_categories(), std::vector<std::string>{"Exempel"});
    EXPECT_TRUE(dm.lakemedel.empty());
    EXPECT_EQ(top_keys(tmp / "omb_data.json"), (std::vector<std::string>{"phrases", "nytt_items", "lakemedel"}));
    struct stat st{};
    ASSERT_EQ(::stat((tmp / "omb_data.json").c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0600u) << "the data file is private";
    // The shipped template is the same default.
    EXPECT_EQ(ojson::parse(read_text(omb::test::source_dir() / "app/omb_data_default.json")),
              DataManager::default_data());
}

TEST(DataStore, MissingPartsTakeTheirDefaultsAndSaveWritesFiveKeysInOrder) {
    TempDir tmp;
    auto path = tmp / "omb_data.json";
    write_text(path, R"({"lakemedel_count": 4, "extra": {"x": 1}, "phrases": []})");
    DataManager dm(path);
    EXPECT_TRUE(dm.phrases.empty());
    EXPECT_TRUE(dm.nytt_items.empty());
    EXPECT_TRUE(dm.settings().empty());
    EXPECT_EQ(dm.lakemedel_count, 4);
    EXPECT_EQ(dm.lakemedel_imported, "");
    dm.save();
    EXPECT_EQ(top_keys(path), kFiveKeys) << "exactly the five keys, extra top-level keys dropped";
}

TEST(DataStore, ContentInsideThePartsRoundTripsUnchanged) {
    TempDir tmp;
    auto path = tmp / "omb_data.json";
    ojson d = ojson::parse(R"({
      "phrases": [{"id": "a", "name": "b", "content": "Å\nä ✅", "tags": ["x"], "hits": 3}],
      "nytt_items": {"_settings": {"zeta": 1, "alpha": {"nested": [1.5, null, true]}, "language": "de"},
                     "Cat": {"category": true, "templates": {"T": {"name": "T", "shortcut": "t",
                             "steps": [], "custom": "kept"}}, "color": "#fff"}},
      "lakemedel": [{"name": "m", "search": "m", "atc": "A10"}],
      "lakemedel_imported": "2024-01-02T03:04:05",
      "lakemedel_count": 1
    })");
    write_text(path, d.dump(2, ' ', false));
    DataManager dm(path);
    dm.save();
    std::string saved = read_text(path);
    EXPECT_EQ(ojson::parse(saved), d);
    EXPECT_EQ(saved, d.dump(2, ' ', false)) << "order, indentation of 2 and non-ASCII text kept";
    EXPECT_NE(saved.find("✅"), std::string::npos);
}

TEST(DataStore, BrokenFilesAreReportedAndNeverOverwritten) {
    struct Case {
        const char* name;
        std::string text;
    } cases[] = {
        {"cut off", R"({"phrases": [{"id": "a", "name": "a", "content": "x"}], "nytt_it)"},
        {"empty", ""},
        {"top-level list", "[1, 2, 3]"},
        {"invalid UTF-8", "{\"phrases\": [{\"id\": \"\xff\"}]}"},
        {"phrases not a list", R"({"phrases": {"id": "a"}, "nytt_items": {}})"},
        {"phrase not an object", R"({"phrases": ["a"]})"},
        {"tree not an object", R"({"nytt_items": []})"},
        {"count not an integer", R"({"lakemedel_count": "3"})"},
    };
    for (const auto& c : cases) {
        TempDir tmp;
        auto path = tmp / "omb_data.json";
        write_text(path, c.text);
        std::ostringstream out;
        DataManager dm(path, &out);
        EXPECT_EQ(out.str().rfind("Fel vid läsning av " + path.string() + ": ", 0), 0u) << c.name;
        EXPECT_TRUE(dm.phrases.empty()) << c.name;
        EXPECT_TRUE(dm.nytt_items.empty()) << c.name;
        EXPECT_EQ(read_text(path), c.text) << c.name << ": loading changes nothing";

        dm.set_setting("llm_model", "mistral");
        auto names = files_in(tmp.path());
        ASSERT_EQ(names.size(), 2u) << c.name;
        EXPECT_EQ(names[0], "omb_data.json");
        auto aside = tmp.path() / names[1];
        EXPECT_EQ(aside.filename().string().rfind("omb_data.json.broken-", 0), 0u) << aside;
        EXPECT_EQ(read_text(aside), c.text) << c.name << ": the broken file is kept whole";
        auto fresh = ojson::parse(read_text(path));
        EXPECT_EQ(top_keys(path), kFiveKeys);
        EXPECT_EQ(fresh["nytt_items"], (ojson{{"_settings", {{"llm_model", "mistral"}}}}));
        EXPECT_TRUE(fresh["phrases"].empty());

        // Later saves write normally: only the first one moves the file aside.
        dm.set_setting("claude_calls", 1);
        EXPECT_EQ(files_in(tmp.path()).size(), 2u) << c.name;
    }
}

TEST(DataStore, SuccessfulReloadClearsTheRememberedFailure) {
    TempDir tmp;
    auto path = tmp / "omb_data.json";
    write_text(path, "{broken");
    std::ostringstream out;
    DataManager dm(path, &out);
    EXPECT_TRUE(dm.last_load_failed());
    write_text(path, R"({"phrases": [{"id": "k", "name": "k", "content": "c"}]})");
    dm.load();
    EXPECT_FALSE(dm.last_load_failed());
    dm.add_phrase("n", "c2");
    EXPECT_EQ(files_in(tmp.path()), std::vector<std::filesystem::path>{"omb_data.json"});
    EXPECT_EQ(ojson::parse(read_text(path))["phrases"].size(), 2u);
}

TEST(DataStore, SettingsWrittenThroughTheApp) {
    TempDir tmp;
    auto path = tmp / "omb_data.json";
    write_text(path, R"({"phrases": []})");
    omb::app::OmbrixApp app(path);
    EXPECT_EQ(app._get_ai_consent(), "");
    app._set_setting("llm_model", "mistral");
    EXPECT_EQ(ojson::parse(read_text(path))["nytt_items"]["_settings"]["llm_model"], "mistral");
    app._set_ai_consent("local");
    EXPECT_EQ(app._get_ai_consent(), "local");
    auto settings = ojson::parse(read_text(path))["nytt_items"]["_settings"];
    EXPECT_EQ(settings, (ojson{{"llm_model", "mistral"}, {"ai_consent", "local"}}));
    EXPECT_EQ(app.data().get_setting("absent", 7), 7);
}

TEST(DataStore, FailedSaveRaisesAndKeepsTheChangeInMemory) {
    TempDir tmp;
    auto dir = tmp / "gone";
    std::filesystem::create_directories(dir);
    DataManager dm(dir / "omb_data.json");
    std::filesystem::remove_all(dir);
    EXPECT_THROW(dm.set_setting("language", "de"), std::system_error);
    EXPECT_EQ(dm.get_setting("language"), "de");
}

TEST(DataStore, DefaultFileThatCannotBeWrittenEndsConstruction) {
    TempDir tmp;
    write_text(tmp / "file", "x");
    EXPECT_THROW(DataManager(tmp / "file" / "omb_data.json"), std::system_error);
    EXPECT_THROW(omb::app::OmbrixApp(tmp / "file" / "omb_data.json"), std::runtime_error);
}

TEST(DataStore, TextInTclFormSavesAsRealUtf8) {
    TempDir tmp;
    auto path = tmp / "omb_data.json";
    DataManager dm(path);
    // U+1F600 as Tcl hands it out internally: two 3-byte surrogate halves.
    std::string tcl_emoji = "\xED\xA0\xBD\xED\xB8\x80";
    dm.add_phrase("smile", "glad " + tcl_emoji + " \xC0\x80 slut");
    DataManager again(path);
    EXPECT_EQ(again.phrases.back()["content"], "glad \xF0\x9F\x98\x80 " + std::string(1, '\0') + " slut");
    dm.set_setting("stray", std::string("a\xFF" "b"));
    EXPECT_EQ(DataManager(path).get_setting("stray"), "a\xEF\xBF\xBD" "b");
}

}  // namespace
