#include <gtest/gtest.h>

#include <set>
#include <sstream>
#include <thread>

#include "lang/omb_lang.h"
#include "test_util.h"

using omb::lang::PackFolder;
using omb::test::TempDir;
using omb::test::write_text;

namespace {

// A pack folder with an index of four languages: en and sv present, de broken,
// fr listed but without a file. Outside the folder lies evil.json.
struct PackFixture : ::testing::Test {
    TempDir tmp;
    std::filesystem::path dir = tmp / "lang";
    std::ostringstream out;

    void SetUp() override {
        write_text(dir / "index.json", R"({
          "sv": {"name": "Svenska", "flag": "🇸🇪", "has_takecare": true},
          "en": {"name": "English", "flag": "🇬🇧"},
          "de": {"name": "Deutsch", "flag": "🇩🇪"},
          "fr": {"name": "Français", "flag": "🇫🇷"}
        })");
        write_text(dir / "sv.json", R"({"name": "Svenska", "ui": {"only_sv": "bara svenska"}})");
        write_text(dir / "en.json", R"({"name": "English", "ui": {"greet": "Hello", "empty": ""}})");
        write_text(dir / "de.json", R"({"name": "Deutsch", "ui": )");
        write_text(tmp / "evil.json", R"({"name": "outside"})");
    }
    std::string name_of(const omb::lang::Pack& p) { return p->value("name", std::string("?")); }
};

TEST_F(PackFixture, FallbackChainTable) {
    PackFolder packs(dir, &out);
    struct Case {
        const char* code;
        const char* expected_name;
    } cases[] = {
        {"en", "English"},
        {"sv", "Svenska"},
        {"de", "Svenska"},        // broken file
        {"fr", "Svenska"},        // listed, no file
        {"xx", "Svenska"},        // neither listed nor present
        {"../evil", "Svenska"},   // not a language code: never a path
        {"", "Svenska"},
        {"en/../sv", "Svenska"},
    };
    for (const auto& c : cases) EXPECT_EQ(name_of(packs.get_language(c.code)), c.expected_name) << c.code;
    EXPECT_EQ(out.str(), "") << "falling back to the Swedish pack is silent";
}

TEST_F(PackFixture, BrokenPackIsRetriedAfterRepair) {
    PackFolder packs(dir, &out);
    EXPECT_EQ(name_of(packs.get_language("de")), "Svenska");
    write_text(dir / "de.json", R"({"name": "Deutsch"})");
    EXPECT_EQ(name_of(packs.get_language("de")), "Deutsch");
}

TEST_F(PackFixture, PackIsReadOnceAndShared) {
    PackFolder packs(dir, &out);
    std::vector<omb::lang::Pack> got(8);
    std::vector<std::thread> threads;
    for (std::size_t i = 0; i < got.size(); ++i)
        threads.emplace_back([&, i] { got[i] = packs.get_language("en"); });
    for (auto& t : threads) t.join();
    for (const auto& p : got) EXPECT_EQ(p.get(), got[0].get());
    // A later change of the file is not seen: the pack stays cached.
    write_text(dir / "en.json", R"({"name": "Changed"})");
    EXPECT_EQ(name_of(packs.get_language("en")), "English");
}

TEST_F(PackFixture, WithoutEnglishAndSwedishEveryTextIsItsFallback) {
    std::filesystem::remove(dir / "sv.json");
    std::filesystem::remove(dir / "en.json");
    PackFolder packs(dir, &out);
    EXPECT_EQ(packs.get_ui_string("en", "greet", "Hi"), "Hi");
    EXPECT_TRUE(packs.get_language("en")->empty());
    std::string notice = "  ⚠ omb_lang: Varken en eller sv (fallback) kunde laddas\n";
    EXPECT_EQ(out.str(), notice + notice) << "the notice comes at every call";
}

TEST_F(PackFixture, UiStringLookup) {
    PackFolder packs(dir, &out);
    EXPECT_EQ(packs.get_ui_string("en", "greet", "fb"), "Hello");
    EXPECT_EQ(packs.get_ui_string("en", "empty", "fb"), "") << "an empty text is a text";
    EXPECT_EQ(packs.get_ui_string("en", "missing", "fb"), "fb");
    EXPECT_EQ(packs.get_ui_string("en", "only_sv", "fb"), "fb") << "no mixing of packs";
    std::filesystem::remove(dir / "en.json");
    PackFolder no_english(dir, &out);
    EXPECT_EQ(no_english.get_ui_string("en", "only_sv", "fb"), "bara svenska");
}

TEST_F(PackFixture, LanguageTableComesFromTheIndex) {
    PackFolder packs(dir, &out);
    EXPECT_EQ(packs.size(), 4u);
    EXPECT_EQ(packs.keys(), (std::vector<std::string>{"sv", "en", "de", "fr"}));
    EXPECT_TRUE(packs.contains("fr"));
    EXPECT_FALSE(packs.contains("xx"));
    EXPECT_EQ(name_of(packs.at("en")), "English");
    EXPECT_THROW(packs.at("fr"), std::out_of_range);
    EXPECT_THROW(packs.at("de"), std::out_of_range);
    EXPECT_EQ(packs.get("fr"), nullptr);
    auto fallback = packs.get("sv");
    EXPECT_EQ(packs.get("fr", fallback), fallback);

    auto items = packs.items();
    std::vector<std::string> codes;
    for (const auto& [code, pack] : items) codes.push_back(code);
    EXPECT_EQ(codes, (std::vector<std::string>{"sv", "en"}));
    auto values = packs.values();
    ASSERT_EQ(values.size(), 4u);
    EXPECT_NE(values[0], nullptr);
    EXPECT_EQ(values[3], nullptr);

    auto langs = packs.get_available_languages();
    ASSERT_EQ(langs.size(), 4u);
    EXPECT_EQ(langs[2].code, "de");
    EXPECT_EQ(langs[2].name, "Deutsch");
    EXPECT_EQ(langs[2].flag, "🇩🇪");
    EXPECT_TRUE(packs.has_takecare("sv"));
    EXPECT_FALSE(packs.has_takecare("en"));
    EXPECT_FALSE(packs.has_takecare("xx"));
}

TEST_F(PackFixture, IndexEntryWithoutNameOrFlagIsSkipped) {
    write_text(dir / "index.json", R"({
      "sv": {"name": "Svenska", "flag": "🇸🇪"},
      "en": {"name": "English"},
      "de": "Deutsch",
      "fi": {"name": "Suomi", "flag": "🇫🇮"}
    })");
    PackFolder packs(dir, &out);
    EXPECT_EQ(packs.keys(), (std::vector<std::string>{"sv", "fi"}));
    EXPECT_NE(out.str().find("'en'"), std::string::npos);
    EXPECT_NE(out.str().find("'de'"), std::string::npos);
}

TEST_F(PackFixture, BrokenOrMissingIndexGivesAnEmptyListWithANotice) {
    for (const char* text : {"", "[1, 2]", "{\"sv\": ", "{\"sv\": {\"name\": \"\xff\", \"flag\": \"x\"}}"}) {
        write_text(dir / "index.json", text);
        std::ostringstream o;
        PackFolder packs(dir, &o);
        EXPECT_EQ(packs.size(), 0u) << text;
        EXPECT_EQ(o.str(), "  ⚠ omb_lang: index.json saknas (" + (dir / "index.json").string() + ")\n");
        EXPECT_EQ(name_of(packs.get_language("en")), "English") << "packs are still read by code";
    }
}

TEST(LanguageCode, WhatMayNameAFile) {
    for (const char* ok : {"sv", "en", "pt-BR", "zh_Hant", "fil"})
        EXPECT_TRUE(omb::lang::is_language_code(ok)) << ok;
    for (const char* bad : {"", "s", "../sv", "sv/", "sv.json", "sv-", "-sv", "a b", "sv\n", "/etc/passwd",
                            "verylonglanguage"})
        EXPECT_FALSE(omb::lang::is_language_code(bad)) << bad;
}

TEST(ShippedPacks, IndexListsEveryLanguageWithNameAndFlag) {
    std::ostringstream out;
    PackFolder packs(omb::test::source_dir() / "lang", &out);
    EXPECT_EQ(out.str(), "");
    const std::vector<std::string> codes = {"ar", "bg", "ca", "cs", "da", "de", "el", "en", "es",
                                            "et", "fi", "fr", "he", "hi", "hr", "hu", "id", "it",
                                            "ja", "ko", "ms", "nl", "no", "pl", "pt", "ro", "sk",
                                            "sl", "sr", "sv", "th", "tr", "uk", "vi", "zh"};
    EXPECT_EQ(packs.keys(), codes);
    for (const auto& e : packs.get_available_languages()) {
        EXPECT_FALSE(e.name.empty()) << e.code;
        EXPECT_FALSE(e.flag.empty()) << e.code;
    }
    // Every shipped pack file is a readable pack, and English and Swedish are there
    // (the loader's own sources sit beside the packs).
    for (const auto& f : std::filesystem::directory_iterator(packs.folder())) {
        std::string code = f.path().stem().string();
        if (f.path().extension() != ".json" || code == "index") continue;
        EXPECT_NE(packs.get(code), nullptr) << f.path();
    }
    ASSERT_NE(packs.get("en"), nullptr);
    ASSERT_NE(packs.get("sv"), nullptr);
    const auto& ui = packs.get("en")->at("ui");
    for (auto it = ui.begin(); it != ui.end(); ++it) EXPECT_TRUE(it->is_string()) << it.key();
    EXPECT_EQ(packs.get_ui_string("en", "settings"), "Settings");
}

}  // namespace
