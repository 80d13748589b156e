#include <gtest/gtest.h>

#include "app/data_manager.h"
#include "test_util.h"

using omb::app::DataManager;
using omb::app::ojson;
using omb::test::read_text;
using omb::test::TempDir;
using omb::test::write_text;

namespace {

struct PhraseStore : ::testing::Test {
    TempDir tmp;
    std::filesystem::path path = tmp / "omb_data.json";
    std::unique_ptr<DataManager> dm;

    void SetUp() override {
        write_text(path, R"({"phrases": [
          {"id": "bp", "name": "bp", "content": "Blodtryck uppmätt"},
          {"id": "bpx", "name": "bpx", "content": "Extra kontroll"},
          {"id": "abp", "name": "abp", "content": "Ambulatoriskt tryck"},
          {"id": "år", "name": "ÅRS", "content": "Årskontroll, lungor auskulteras"},
          {"id": "nocontent", "name": "tom"}
        ]})");
        dm = std::make_unique<DataManager>(path);
    }
    std::string best(const char* q) {
        const ojson* p = dm->find_best_match(q);
        return p ? (*p)["id"].get<std::string>() : std::string("<none>");
    }
};

TEST_F(PhraseStore, BestMatchPassesTable) {
    struct Case {
        const char* query;
        const char* id;
    } cases[] = {
        {"BP ", "bp"},           // trimmed and lower-cased, equals a name
        {"bpx", "bpx"},          // equality beats the earlier prefix match bp
        {"bp", "bp"},
        {"ab", "abp"},           // prefix
        {"p", "bp"},             // no equal or prefix name: first name containing it
        {"px", "bpx"},
        {"år", "år"},            // Unicode case folding of the name "ÅRS"
        {"lungor", "år"},        // only in a content
        {"tryck", "bp"},         // first content that holds it
        {"   ", "<none>"},
        {"", "<none>"},
        {"zzz", "<none>"},
    };
    for (const auto& c : cases) EXPECT_EQ(best(c.query), c.id) << "query '" << c.query << "'";
}

TEST_F(PhraseStore, SearchTable) {
    auto ids = [&](const char* q) {
        std::vector<std::string> out;
        for (const auto& p : dm->search_phrases(q)) out.push_back(p["id"]);
        return out;
    };
    EXPECT_EQ(ids(""), (std::vector<std::string>{"bp", "bpx", "abp", "år", "nocontent"}));
    EXPECT_EQ(ids(" BP "), (std::vector<std::string>{"bp", "bpx", "abp"}));
    EXPECT_EQ(ids("TRYCK"), (std::vector<std::string>{"bp", "abp"}));
    EXPECT_EQ(ids("nocont"), (std::vector<std::string>{"nocontent"})) << "the id is searched too";
    EXPECT_TRUE(ids("xyz").empty());
}

TEST_F(PhraseStore, RenameKeepsTheIdAndDeleteRemovesExactlyThatPhrase) {
    EXPECT_TRUE(dm->update_phrase("bpx", "bp2", "Ny text"));
    EXPECT_EQ(best("bp2"), "bpx");
    dm->delete_phrase("bpx");
    DataManager reread(path);
    std::vector<std::string> ids;
    for (const auto& p : reread.phrases) ids.push_back(p["id"]);
    EXPECT_EQ(ids, (std::vector<std::string>{"bp", "abp", "år", "nocontent"}));
}

TEST_F(PhraseStore, UpdateOfAnUnknownIdChangesNothing) {
    std::string before = read_text(path);
    EXPECT_FALSE(dm->update_phrase("nobody", "x", "y"));
    EXPECT_EQ(read_text(path), before) << "nothing saved";
}

TEST_F(PhraseStore, AddedPhraseGetsAnIdNoOtherPhraseHas) {
    ojson rec = dm->add_phrase("new", "text");
    EXPECT_EQ(rec, (ojson{{"id", "new"}, {"name", "new"}, {"content", "text"}}));
    // "bpx" was renamed, so its old id is taken; a new phrase named bpx must not share it.
    dm->update_phrase("bpx", "renamed", "c");
    ojson again = dm->add_phrase("bpx", "other");
    EXPECT_EQ(again, (ojson{{"id", "bpx-2"}, {"name", "bpx"}, {"content", "other"}}));
    DataManager reread(path);
    EXPECT_EQ(reread.phrases.back(), again);
    dm->delete_phrase(again["id"].get<std::string>());
    EXPECT_EQ(best("renamed"), "bpx") << "deleting the new phrase left the renamed one";
}

TEST(PhraseIds, ATakenIdGivesTheNextFreeNumberedOne) {
    struct Case {
        const char* what;
        std::vector<std::string> ids;  // already in the store
        const char* name;
        const char* id;
    } cases[] = {
        {"free name", {"bp"}, "hx", "hx"},
        {"taken name", {"hx"}, "hx", "hx-2"},
        {"taken name and -2", {"hx", "hx-2"}, "hx", "hx-3"},
        {"gap is reused", {"hx", "hx-3"}, "hx", "hx-2"},
        {"name ending in -2, free", {"hx"}, "hx-2", "hx-2"},
        {"name ending in -2, taken", {"hx", "hx-2"}, "hx-2", "hx-2-2"},
    };
    for (const auto& c : cases) {
        TempDir tmp;
        ojson phrases = ojson::array();
        for (const auto& id : c.ids) phrases.push_back({{"id", id}, {"name", "other"}, {"content", "c"}});
        write_text(tmp / "omb_data.json", ojson{{"phrases", phrases}}.dump());
        DataManager dm(tmp / "omb_data.json");
        ojson rec = dm.add_phrase(c.name, "text");
        EXPECT_EQ(rec["id"], c.id) << c.what;
        EXPECT_EQ(rec["name"], c.name) << c.what;
        DataManager reread(tmp / "omb_data.json");
        ASSERT_EQ(reread.phrases.size(), c.ids.size() + 1) << c.what;
        EXPECT_EQ(reread.phrases.back()["id"], c.id) << c.what;
    }
}

TEST(TemplateTree, WalkDepthFirstInStoredOrder) {
    TempDir tmp;
    auto path = tmp / "omb_data.json";
    write_text(path, R"({"nytt_items": {
      "_settings": {"language": "sv"},
      "A": {"category": true, "templates": {
          "t1": {"name": "one", "shortcut": "a", "steps": []},
          "B": {"category": true, "templates": {"dup": {"name": "deep"}, "_hidden": {"name": "x"}}},
          "t2": {"name": "two"}}},
      "top": {"name": "top level"},
      "dup": {"name": "shallow"},
      "_notes": {"name": "never"}
    }})");
    DataManager dm(path);
    std::vector<std::string> seen;
    for (const auto& t : dm.iter_nytt_templates()) seen.push_back(t.path + ":" + t.key);
    EXPECT_EQ(seen, (std::vector<std::string>{"A:t1", "A/B:dup", "A:t2", "Root:top", "Root:dup"}));
    EXPECT_EQ(dm.count_nytt_templates(), 5u);
    EXPECT_EQ(dm.get_nytt_categories(), (std::vector<std::string>{"A", "top", "dup"}));
    EXPECT_EQ((*dm.get_nytt_template("dup"))["name"], "deep") << "the first one depth first";
    EXPECT_FALSE(dm.get_nytt_template("_notes"));
    EXPECT_FALSE(dm.get_nytt_template("_settings"));

    std::string before = read_text(path);
    EXPECT_FALSE(dm.delete_nytt_template("missing"));
    EXPECT_EQ(read_text(path), before) << "nothing removed, nothing saved";
    EXPECT_TRUE(dm.delete_nytt_template("dup"));
    EXPECT_EQ((*DataManager(path).get_nytt_template("dup"))["name"], "shallow");
}

TEST(TemplateTree, DefaultTreeHoldsOneTemplate) {
    TempDir tmp;
    DataManager dm(tmp / "omb_data.json");
    auto all = dm.iter_nytt_templates();
    ASSERT_EQ(all.size(), 1u);
    EXPECT_EQ(all[0].path, "Exempel");
    EXPECT_EQ(all[0].key, "Testmall");
    EXPECT_EQ(all[0].tmpl["steps"][0]["label"], "Exempel steg");
    dm.set_setting("language", "sv");
    EXPECT_EQ(dm.iter_nytt_templates().size(), 1u) << "_settings is never a template";
}

}  // namespace
