#include <gtest/gtest.h>

#include "app/data_manager.h"
#include "test_util.h"

using omb::app::DataManager;
using omb::app::ojson;
using omb::test::read_text;
using omb::test::TempDir;

namespace {

TEST(MedicationRow, ParseTable) {
    struct Case {
        const char* row;
        const char* name;    // nullptr: rejected
        const char* search;
    } cases[] = {
        {"SLL metformin, T. 500 mg (Brand A, Brand B)", "metformin, T. 500 mg (Brand A, Brand B)",
         "metformin, T. 500 mg"},
        {"  SLL. Alvedon T. (Paracetamol)  ", "Alvedon T. (Paracetamol)", "Alvedon T."},
        {"SLL.ipren 200 mg", "ipren 200 mg", "ipren 200 mg"},
        {"SLL Omeprazol kap. 20 mg, ", "Omeprazol kap. 20 mg,", "Omeprazol kap. 20 mg"},
        {"SLL (Brand) only", "(Brand) only", "(Brand) only"},  // "(" first: the whole text
        {"sll lower case", "sll lower case", "sll lower case"},  // accepted; prefix not removed
        {"SLL ", "SLL", "SLL"},  // nothing after the letters: no prefix to remove
        {"Metformin 500 mg", nullptr, nullptr},
        {"SL metformin", nullptr, nullptr},
        {"SLL Se mapp Diabetes", nullptr, nullptr},
        {"SLL insuliner, se mapp", nullptr, nullptr},
        {"", nullptr, nullptr},
    };
    for (const auto& c : cases) {
        auto got = DataManager::parse_kloka_listan_entry(c.row);
        if (!c.name) {
            EXPECT_FALSE(got) << c.row;
            continue;
        }
        ASSERT_TRUE(got) << c.row;
        EXPECT_EQ((*got)["name"], c.name) << c.row;
        EXPECT_EQ((*got)["search"], c.search) << c.row;
    }
}

TEST(MedicationList, ImportCountsRejectsAndDuplicates) {
    TempDir tmp;
    auto path = tmp / "omb_data.json";
    DataManager dm(path);
    dm.add_lakemedel("old", "old");
    auto r = dm.import_lakemedel_from_list({"SLL Bbb 1 mg", "Not a row", "SLL Aaa 2 mg (X)", "SLL Bbb 1 mg",
                                            "SLL Se mapp", "SLL Aaa 2 mg (X)"});
    EXPECT_EQ(r.imported, 2);
    EXPECT_EQ(r.skipped, 2);
    EXPECT_EQ(r.duplicates, 2);
    auto saved = ojson::parse(read_text(path));
    EXPECT_EQ(saved["lakemedel"], (ojson::array({ojson{{"name", "Bbb 1 mg"}, {"search", "Bbb 1 mg"}},
                                                 ojson{{"name", "Aaa 2 mg (X)"}, {"search", "Aaa 2 mg"}}})))
        << "replaced, in input order";
    EXPECT_EQ(saved["lakemedel_count"], 2);
    std::string when = saved["lakemedel_imported"];
    ASSERT_EQ(when.size(), 19u);
    EXPECT_EQ(when[10], 'T');
}

TEST(MedicationList, EditOperations) {
    TempDir tmp;
    auto path = tmp / "omb_data.json";
    DataManager dm(path);
    dm.add_lakemedel("Alfa 1 mg", "Alfa");
    dm.add_lakemedel("Beta 2 mg", "Beta");
    auto copy = dm.duplicate_lakemedel(0);
    ASSERT_TRUE(copy);
    EXPECT_EQ(*copy, (ojson{{"name", "Alfa 1 mg (kopia)"}, {"search", "Alfa"}}));
    EXPECT_EQ(dm.lakemedel[1], *copy) << "inserted right after its original";
    EXPECT_TRUE(dm.update_lakemedel(2, "Gamma", "Zeta"));
    EXPECT_EQ(dm.lakemedel[2], (ojson{{"name", "Gamma"}, {"search", "Zeta"}}));
    EXPECT_TRUE(dm.delete_lakemedel(0));
    EXPECT_EQ(ojson::parse(read_text(path))["lakemedel"].size(), 2u);

    std::string before = read_text(path);
    EXPECT_FALSE(dm.delete_lakemedel(2));
    EXPECT_FALSE(dm.update_lakemedel(5, "x", "y"));
    EXPECT_FALSE(dm.duplicate_lakemedel(2));
    EXPECT_EQ(read_text(path), before) << "an index outside the list saves nothing";

    auto hits = dm.search_lakemedel(" KOPIA ");
    ASSERT_EQ(hits.size(), 1u);
    EXPECT_EQ(hits[0].first, 0u);
    EXPECT_EQ(dm.search_lakemedel("ZETA").size(), 1u) << "the search term is searched too";
    EXPECT_EQ(dm.search_lakemedel("").size(), 2u);
}

}  // namespace
