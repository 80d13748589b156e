#include <gtest/gtest.h>

#include "lang/omb_lang.h"
#include "lang/ui_strings.h"
#include "test_util.h"

using omb::PArg;

namespace {

TEST(FillPlaceholders, Table) {
    struct Case {
        const char* text;
        std::vector<PArg> values;
        const char* expected;
    } cases[] = {
        {"{n} fraser", {{"n", 3}}, "3 fraser"},
        {"{n} of {total}", {{"n", 1}, {"total", "7"}}, "1 of 7"},
        {"{x} and {n}", {{"n", 3}}, "{x} and 3"},            // unknown placeholder stays
        {"no fields", {{"n", 3}, {"m", 4}}, "no fields"},      // extra values ignored
        {"{{n}} is {n}", {{"n", 2}}, "{n} is 2"},            // doubled braces are literal
        {"open {n", {{"n", 2}}, "open {n"},                   // unmatched brace stays
        {"close n}", {{"n", 2}}, "close n}"},
        {"{}", {{"n", 2}}, "{}"},
        {"{n:>3}", {{"n", 5}}, "5"},                          // formatting after the name ignored
        {"{v}", {{"v", 1.5}}, "1.5"},
        {"{name}", {{"name", "{n}"}}, "{n}"},                 // values are not filled again
        {"Åäö {n} ✅", {{"n", "é"}}, "Åäö é ✅"},
    };
    for (const auto& c : cases) EXPECT_EQ(omb::fill_placeholders(c.text, c.values), c.expected) << c.text;
}

TEST(UiStrings, SAndPOverTheEnglishPack) {
    omb::test::TempDir tmp;
    omb::test::write_text(tmp / "lang/index.json", "{}");
    omb::test::write_text(tmp / "lang/en.json", R"({"ui": {"phrase_status": "{n} phrases {{x}}"}})");
    omb::test::write_text(tmp / "lang/sv.json", R"({"ui": {"settings": "Inställningar"}})");
    omb::lang::load_module(tmp / "lang");

    EXPECT_EQ(omb::_s("phrase_status", "fb"), "{n} phrases {{x}}") << "_s fills nothing";
    EXPECT_EQ(omb::_p("phrase_status", "fb"), "{n} phrases {{x}}") << "without values nothing changes";
    EXPECT_EQ(omb::_p("phrase_status", "fb", {{"n", 3}}), "3 phrases {x}");
    EXPECT_EQ(omb::_p("settings", "Settings"), "Settings") << "the English pack lacks it: fallback";
    EXPECT_EQ(omb::_p("nothing", "{n} left", {{"n", 0}}), "0 left") << "the fallback is filled too";

    // Without an English pack the Swedish one serves.
    std::filesystem::remove(tmp / "lang/en.json");
    omb::lang::load_module(tmp / "lang");
    EXPECT_EQ(omb::_s("settings", "Settings"), "Inställningar");
}

}  // namespace
