#include <gtest/gtest.h>

#include <sstream>
#include <algorithm>
#include <fcntl.h>
#include <sys/stat.h>

#include "app/data_manager.h"
#include "app/omb_app.h"
#include "app_fixture.h"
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
        {"nested without bound", "{\"phrases\": " + std::string(100000, '[') + std::string(100000, ']') + "}"},
    };
    for (const auto& c : cases) {
        TempDir tmp;
        auto path = tmp / "omb_data.json";
        write_text(path, c.text);
        std::ostringstream out;
        DataManager dm(path, &out);
        EXPECT_EQ(out.str().rfind("Fel vid läsning av " + path.string() + ": ", 0), 0u) << c.name;
        EXPECT_TRUE(dm.last_load_failed()) << c.name;
        EXPECT_FALSE(dm.load_error().empty()) << c.name;
        EXPECT_TRUE(dm.phrases.empty()) << c.name;
        EXPECT_TRUE(dm.nytt_items.empty()) << c.name;
        EXPECT_EQ(read_text(path), c.text) << c.name << ": loading changes nothing";

        // Nothing is saved before the user has been told.
        EXPECT_THROW(dm.set_setting("llm_model", "mistral"), std::runtime_error) << c.name;
        EXPECT_EQ(files_in(tmp.path()), std::vector<std::filesystem::path>{"omb_data.json"}) << c.name;
        EXPECT_EQ(read_text(path), c.text) << c.name;

        const auto promised = dm.broken_file_aside();
        dm.mark_load_failure_seen();
        dm.set_setting("llm_model", "mistral");
        auto names = files_in(tmp.path());
        ASSERT_EQ(names.size(), 2u) << c.name;
        EXPECT_EQ(names[0], "omb_data.json");
        auto aside = tmp.path() / names[1];
        EXPECT_EQ(aside, promised) << c.name << ": kept where the message said";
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

TEST(DataStore, WronglyTypedPartTakesItsDefaultAndTheRestIsKept) {
    const std::string good_phrases = R"([{"id": "bp", "name": "bp", "content": "Blodtryck"}])";
    const std::string good_tree = R"({"_settings": {"setup_complete": true, "ai_consent": "local"}})";
    struct Case {
        const char* name;
        std::string key, value;
    } cases[] = {
        {"count as text", "lakemedel_count", R"("3")"},
        {"count null", "lakemedel_count", "null"},
        {"count fraction", "lakemedel_count", "2.5"},
        {"import time false", "lakemedel_imported", "false"},
        {"tree a list", "nytt_items", "[]"},
        {"phrases an object", "phrases", R"({"id": "x"})"},
        {"medication a text", "lakemedel", R"("metformin")"},
    };
    for (const auto& c : cases) {
        ojson file = ojson::parse(R"({"phrases": )" + good_phrases + R"(, "nytt_items": )" + good_tree +
                                  R"(, "lakemedel": [{"name": "m", "search": "m"}],
                                  "lakemedel_imported": "2024-01-02T03:04:05", "lakemedel_count": 1})");
        file[c.key] = ojson::parse(c.value);
        TempDir tmp;
        auto path = tmp / "omb_data.json";
        write_text(path, file.dump(2));
        std::ostringstream out;
        DataManager dm(path, &out);
        EXPECT_FALSE(dm.last_load_failed()) << c.name;
        EXPECT_EQ(out.str().find("Fel vid"), std::string::npos) << c.name;
        EXPECT_NE(out.str().find("\"" + c.key + "\""), std::string::npos) << c.name << ": the part is named";
        ojson expected = ojson::parse(R"({"phrases": )" + good_phrases + R"(, "nytt_items": )" + good_tree +
                                      R"(, "lakemedel": [{"name": "m", "search": "m"}],
                                      "lakemedel_imported": "2024-01-02T03:04:05", "lakemedel_count": 1})");
        expected[c.key] = ojson::parse(c.key == "lakemedel_count" ? "0"
                                       : c.key == "lakemedel_imported" ? "\"\""
                                       : c.key == "nytt_items" ? "{}" : "[]");
        EXPECT_EQ(ojson::parse(dm.serialize()), expected) << c.name;
        // Setup stays done when the settings were readable.
        if (c.key != "nytt_items") EXPECT_EQ(dm.get_setting("setup_complete"), true) << c.name;
        dm.add_phrase("ny", "text");
        EXPECT_EQ(files_in(tmp.path()), std::vector<std::filesystem::path>{"omb_data.json"}) << c.name;
        EXPECT_EQ(ojson::parse(read_text(path))["phrases"].size(), c.key == "phrases" ? 1u : 2u) << c.name;
    }
}

TEST(DataStore, RecordsOfTheWrongShapeAreKeptAsTheyStand) {
    TempDir tmp;
    auto path = tmp / "omb_data.json";
    const ojson phrases = ojson::parse(R"([{"id": "a", "name": "a", "content": "x"}, "loose text", 7,
                                           {"id": "b", "name": 12, "content": ["list"]}])");
    const ojson meds = ojson::parse(R"([{"name": "m", "search": "m"}, ["odd"], {"name": 3}])");
    write_text(path, ojson{{"phrases", phrases}, {"lakemedel", meds}}.dump());
    DataManager dm(path);
    EXPECT_FALSE(dm.last_load_failed());
    EXPECT_EQ(dm.phrases, phrases);
    EXPECT_EQ(dm.lakemedel, meds);
    ASSERT_NE(dm.find_best_match("x"), nullptr);
    EXPECT_EQ((*dm.find_best_match("x"))["id"], "a");
    dm.save();
    auto saved = ojson::parse(read_text(path));
    EXPECT_EQ(saved["phrases"], phrases);
    EXPECT_EQ(saved["lakemedel"], meds);
}

TEST(DataStore, PhrasesWithoutAnIdOrWithATakenOneGetAFreeId) {
    struct Case {
        const char* name;
        std::string phrases;
        std::vector<std::string> ids;
    } cases[] = {
        {"no id", R"([{"name": "bp", "content": "x"}])", {"bp"}},
        {"empty id", R"([{"id": "", "name": "bp", "content": "x"}])", {"bp"}},
        {"id not text", R"([{"id": 5, "name": "bp", "content": "x"}])", {"bp"}},
        {"no id and no name", R"([{"content": "x"}])", {"fras"}},
        {"duplicate", R"([{"id": "a", "name": "a"}, {"id": "a", "name": "a"}])", {"a", "a-2"}},
        // The fresh id must not take the id a later phrase holds.
        {"name taken later", R"([{"name": "k"}, {"id": "k", "name": "other"}, {"id": "k-2", "name": "x"}])",
         {"k-3", "k", "k-2"}},
        {"renamed duplicate", R"([{"id": "bp", "name": "blod"}, {"id": "bp", "name": "bp"}])", {"bp", "bp-2"}},
    };
    for (const auto& c : cases) {
        TempDir tmp;
        auto path = tmp / "omb_data.json";
        const std::string text = R"({"phrases": )" + c.phrases + "}";
        write_text(path, text);
        DataManager dm(path);
        std::vector<std::string> ids;
        for (const auto& ph : dm.phrases) ids.push_back(ph["id"].get<std::string>());
        EXPECT_EQ(ids, c.ids) << c.name;
        EXPECT_EQ(read_text(path), text) << c.name << ": written only by the next save";
        // Each is addressable on its own by its new id.
        ASSERT_TRUE(dm.update_phrase(c.ids.back(), "renamed", "new")) << c.name;
        EXPECT_EQ(dm.phrases.back()["name"], "renamed") << c.name;
        auto saved = ojson::parse(read_text(path));
        EXPECT_EQ(saved["phrases"].back()["id"], c.ids.back()) << c.name;
        EXPECT_EQ(saved["phrases"].size(), c.ids.size()) << c.name;
    }
}

TEST(DataStore, DataFileThatIsALinkIsSavedThroughToItsTarget) {
    TempDir tmp;
    auto real = tmp / "sync" / "omb_data.json";
    write_text(real, R"({"phrases": []})");
    ::chmod(real.c_str(), 0640);
    auto link = tmp / "omb_data.json";
    std::filesystem::create_symlink("sync/omb_data.json", link);
    DataManager dm(link);
    dm.add_phrase("bp", "Blodtryck");
    EXPECT_TRUE(std::filesystem::is_symlink(link)) << "the link is kept";
    EXPECT_EQ(std::filesystem::read_symlink(link), "sync/omb_data.json");
    EXPECT_EQ(ojson::parse(read_text(real))["phrases"][0]["name"], "bp");
    struct stat st{};
    ::stat(real.c_str(), &st);
    EXPECT_EQ(st.st_mode & 0777, 0640u);
    EXPECT_EQ(files_in(tmp.path()), (std::vector<std::filesystem::path>{"omb_data.json", "sync"}));
    EXPECT_EQ(files_in(tmp / "sync"), std::vector<std::filesystem::path>{"omb_data.json"});

    // An unreadable file behind the link is moved aside where it lies.
    write_text(real, "{broken");
    std::ostringstream out;
    dm.load();
    ASSERT_TRUE(dm.last_load_failed());
    dm.mark_load_failure_seen();
    dm.set_setting("language", "sv");
    EXPECT_TRUE(std::filesystem::is_symlink(link));
    auto in_sync = files_in(tmp / "sync");
    ASSERT_EQ(in_sync.size(), 2u);
    EXPECT_EQ(read_text(tmp / "sync" / in_sync[1].string()), "{broken");
    EXPECT_EQ(ojson::parse(read_text(real))["nytt_items"]["_settings"]["language"], "sv");
}

TEST(DataStore, StaleTemporaryFilesOfOurSavesGoAtStart) {
    TempDir tmp;
    auto path = tmp / "omb_data.json";
    write_text(path, R"({"phrases": []})");
    auto old_time = [](const std::filesystem::path& p) {
        struct timespec times[2] = {{1000000000, 0}, {1000000000, 0}};
        ::utimensat(AT_FDCWD, p.c_str(), times, AT_SYMLINK_NOFOLLOW);
    };
    const char* stale[] = {".omb_data.json.tmp-a1B2c3", ".omb_data.json.tmp-ZZZZZZ"};
    for (const char* n : stale) {
        write_text(tmp / n, std::string(1 << 20, 'x'));
        old_time(tmp / n);
    }
    // Kept: a save that may be running now, names that are not ours, and a link.
    write_text(tmp / ".omb_data.json.tmp-young1", "x");
    const char* foreign[] = {".omb_data.json.tmp-abc", ".omb_data.json.tmp-abcdefg", ".other.json.tmp-a1B2c3",
                             "omb_data.json.tmp-a1B2c3"};
    for (const char* n : foreign) {
        write_text(tmp / n, "x");
        old_time(tmp / n);
    }
    write_text(tmp / "elsewhere", "keep");
    std::filesystem::create_symlink("elsewhere", tmp / ".omb_data.json.tmp-link01");
    old_time(tmp / ".omb_data.json.tmp-link01");

    std::ostringstream out;
    DataManager dm(path, &out);
    auto left = files_in(tmp.path());
    for (const char* n : stale) EXPECT_EQ(std::count(left.begin(), left.end(), n), 0) << n;
    for (const char* n : foreign) EXPECT_EQ(std::count(left.begin(), left.end(), n), 1) << n;
    EXPECT_EQ(std::count(left.begin(), left.end(), ".omb_data.json.tmp-young1"), 1);
    EXPECT_EQ(std::count(left.begin(), left.end(), ".omb_data.json.tmp-link01"), 1);
    EXPECT_EQ(read_text(tmp / "elsewhere"), "keep");
    EXPECT_NE(out.str().find("2"), std::string::npos);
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

// The app's own setting writers, through the window test fixture.
using AppSettings = omb::test::AppTest;

TEST_F(AppSettings, SettingsWrittenThroughTheApp) {
    const auto path = data_file();
    omb::app::OmbrixApp& app = *this->app;
    EXPECT_EQ(app._get_ai_consent(), "");
    app._set_setting("llm_model", "mistral");
    EXPECT_EQ(ojson::parse(read_text(path))["nytt_items"]["_settings"]["llm_model"], "mistral");
    app._set_ai_consent("local");
    EXPECT_EQ(app._get_ai_consent(), "local");
    auto settings = ojson::parse(read_text(path))["nytt_items"]["_settings"];
    EXPECT_EQ(settings, (ojson{{"llm_model", "mistral"}, {"ai_consent", "local"}}));
    EXPECT_EQ(app.data().get_setting("absent", 7), 7);
}

// Each typed reader gives the stored value of its type and its default for a
// missing key, a value of another type, or a settings entry that is no object.
TEST(DataStore, TypedSettingReadersFallBackOnMissingOrMistypedValues) {
    TempDir tmp;
    auto path = tmp / "omb_data.json";
    write_text(path, R"({"nytt_items": {"_settings": {
        "text": "de", "empty_text": "", "flag": true, "off": false, "count": 41, "big": 9007199254740993,
        "fraction": 2.5, "quoted": "3", "list": ["a", 7, "b", null], "not_list": "a",
        "null": null, "object": {"text": "inner"}}}})");
    DataManager dm(path);
    struct Case {
        const char* key;
        std::string text;  // with the default "dflt"
        bool flag;         // with the default true
        std::int64_t count;  // with the default -1
        std::vector<std::string> list;
    } cases[] = {
        {"text", "de", true, -1, {}},
        {"empty_text", "", true, -1, {}},
        {"flag", "dflt", true, -1, {}},
        {"off", "dflt", false, -1, {}},
        {"count", "dflt", true, 41, {}},
        {"big", "dflt", true, 9007199254740993LL, {}},
        {"fraction", "dflt", true, -1, {}},
        {"quoted", "3", true, -1, {}},
        {"list", "dflt", true, -1, {"a", "b"}},
        {"not_list", "a", true, -1, {}},
        {"null", "dflt", true, -1, {}},
        {"object", "dflt", true, -1, {}},
        {"missing", "dflt", true, -1, {}},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(dm.setting_text(c.key, "dflt"), c.text) << c.key;
        EXPECT_EQ(dm.setting_bool(c.key, true), c.flag) << c.key;
        EXPECT_EQ(dm.setting_int(c.key, -1), c.count) << c.key;
        EXPECT_EQ(dm.setting_list(c.key), c.list) << c.key;
    }
    // A settings entry that is not an object reads as empty, and a write replaces it.
    write_text(path, R"({"nytt_items": {"_settings": ["text"]}})");
    dm.load();
    EXPECT_EQ(dm.setting_text("text", "dflt"), "dflt");
    dm.set_setting("text", "sv");
    EXPECT_EQ(DataManager(path).setting_text("text"), "sv");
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

TEST(DataStore, FailedPhraseSavesLeaveTheListAsTheFileAndARetryAppliesOnce) {
    TempDir tmp;
    auto path = tmp / "omb_data.json";
    write_text(path, R"({"phrases": [{"id": "a", "name": "a", "content": "x"}]})");
    DataManager dm(path);
    const ojson before = dm.phrases;
    // The disk refuses every save: a folder holds the data file's place.
    std::filesystem::rename(path, tmp / "kept.json");
    std::filesystem::create_directories(path / "x");
    for (int i = 0; i < 3; ++i) EXPECT_THROW(dm.add_phrase("fullA", "text"), std::system_error) << i;
    EXPECT_THROW(dm.update_phrase("a", "renamed", "new"), std::system_error);
    EXPECT_THROW(dm.delete_phrase("a"), std::system_error);
    EXPECT_EQ(dm.phrases, before) << "every failed change is undone in memory";
    EXPECT_FALSE(dm.has_unsaved_changes());

    std::filesystem::remove_all(path);
    std::filesystem::rename(tmp / "kept.json", path);
    // The next successful save writes none of what failed; the retried add lands once.
    dm.set_setting("language", "sv");
    EXPECT_EQ(ojson::parse(read_text(path))["phrases"], before);
    ojson added = dm.add_phrase("fullA", "text");
    EXPECT_EQ(added["id"], "fullA");
    auto file = ojson::parse(read_text(path))["phrases"];
    EXPECT_EQ(file, dm.phrases);
    ASSERT_EQ(file.size(), 2u);
    EXPECT_EQ(file[1]["id"], "fullA");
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
