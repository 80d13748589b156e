#include "engine/whisper/tokenizer.h"
#include "tests/fakes/whisper/tokenizer_fixture.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <algorithm>
#include <filesystem>
#include <fstream>

namespace whisper {
namespace {

using testing::fixture_byte_id;
using testing::fixture_token_id;
using testing::make_tokenizer_json;
using testing::TokenizerFixtureOptions;

int B(unsigned char c) { return fixture_byte_id(c); }
int T(const std::string& spelling) {
    const int id = fixture_token_id(spelling);
    EXPECT_GE(id, 0) << spelling;
    return id;
}

class TokenizerEncoding : public ::testing::TestWithParam<bool> {
protected:
    Tokenizer tok = Tokenizer::from_json_text(make_tokenizer_json({.array_merges = GetParam()}));
};

TEST_P(TokenizerEncoding, SplitsThenMergesByRank) {
    struct Case {
        std::string text;
        std::vector<int> ids;
        const char* why;
    };
    const std::vector<Case> cases = {
        {" hello", {B(' '), T("hello")}, "lowest rank first, not left to right"},
        {"aaa", {T("aa"), B('a')}, "equal ranks merge leftmost first"},
        {" a", {T("Ġa")}, "a space joins the following word"},
        {"a b", {B('a'), B(' '), B('b')}, "no merge across a split"},
        {"   a", {T("ĠĠ"), T("Ġa")}, "a space run leaves its last space to the word"},
        {"a   ", {B('a'), T("ĠĠ"), B(' ')}, "a trailing space run stays whole"},
        {"don't", {B('d'), B('o'), B('n'), T("'t")}, "contractions split off"},
        {"ab12", {B('a'), B('b'), B('1'), B('2')}, "letters and digits are separate pieces"},
        {"Hej!!", {B('H'), B('e'), B('j'), T("!!")}, "punctuation is its own piece"},
        {" då", {T("ĠdÃ¥")}, "non-ASCII letters belong to the word"},
        {"då", {T("dÃ¥")}, "two-byte letter merged from its bytes"},
        {"a<|sv|>b", {B('a'), 50273, B('b')}, "added token inside text"},
        {"<|endoftext|><|0.02|>", {50257, 50365}, "special and timestamp added tokens"},
        {"<|sv|", {B('<'), B('|'), B('s'), B('v'), B('|')}, "an unfinished added token is plain text"},
        {"", {}, "empty text"},
    };
    for (const auto& c : cases) EXPECT_EQ(tok.encode(c.text), c.ids) << c.why << ": \"" << c.text << "\"";
}

TEST_P(TokenizerEncoding, DecodeInvertsEncode) {
    for (const std::string text : {" Hej då, hur mår du?", "don't   stop\n\nnu", "åäö ÅÄÖ 2024!", "emoji 😀 ok",
                                   "tab\tand\u00a0nbsp"}) {
        EXPECT_EQ(tok.decode(tok.encode(text)), text);
    }
}

INSTANTIATE_TEST_SUITE_P(BothMergeEncodings, TokenizerEncoding, ::testing::Bool());

TEST(Tokenizer, DecodeJoinsBytesAndSkipsSpecials) {
    const Tokenizer tok = Tokenizer::from_json_text(make_tokenizer_json());
    struct Case {
        std::vector<int> ids;
        std::string text;
    };
    const std::vector<Case> cases = {
        {{B(0xC3), B(0xA5)}, "å"},                       // one letter over two tokens
        {{B(0xA5)}, "\xEF\xBF\xBD"},                    // lone continuation byte
        {{B(0xC3), B('a')}, "\xEF\xBF\xBD" "a"},        // lead byte cut short
        {{B(0xF0), B(0x9F), B(0x98), B('a')}, "\xEF\xBF\xBD" "a"},  // truncated 4-byte form counts once
        {{B(0xE0), B(0x80)}, "\xEF\xBF\xBD\xEF\xBF\xBD"},           // overlong start: two bad bytes
        {{50258, 50273, 50359, 50364, B(' '), T("hello"), 50400, 50257}, " hello"},
        {{-1, 99999, B('x')}, "x"},
    };
    for (const auto& c : cases) EXPECT_EQ(tok.decode(c.ids), c.text);
}

TEST(Tokenizer, SpecialIdsComeFromTheFile) {
    const Tokenizer tok = Tokenizer::from_json_text(make_tokenizer_json());
    const SpecialTokens& s = tok.special();
    EXPECT_EQ(s.eot, 50257);
    EXPECT_EQ(s.sot, 50258);
    EXPECT_EQ(s.translate, 50358);
    EXPECT_EQ(s.transcribe, 50359);
    EXPECT_EQ(s.sot_lm, 50360);
    EXPECT_EQ(s.sot_prev, 50361);
    EXPECT_EQ(s.no_speech, 50362);
    EXPECT_EQ(s.no_timestamps, 50363);
    EXPECT_EQ(s.timestamp_begin, 50364);
    EXPECT_EQ(s.blank, B(' '));
    EXPECT_EQ(tok.language_token("en"), 50259);
    EXPECT_EQ(tok.language_token("sv"), 50273);
    EXPECT_EQ(tok.language_token("su"), 50357);
    EXPECT_EQ(tok.language_token("xx"), -1);
    EXPECT_EQ(tok.language_token("transcribe"), -1);
    EXPECT_EQ(tok.token_to_id("<|1.00|>"), 50414);
    EXPECT_EQ(tok.token_to_id("Ġhello"), -1);
    EXPECT_EQ(tok.token_to_id("hello"), T("hello"));

    // Older files call the no-speech token <|nocaptions|>; files without
    // timestamp tokens still know where timestamps begin.
    std::string old = make_tokenizer_json({.timestamps = false});
    old.replace(old.find("<|nospeech|>"), 12, "<|nocaptions|>");
    const Tokenizer older = Tokenizer::from_json_text(old);
    EXPECT_EQ(older.special().no_speech, 50362);
    EXPECT_EQ(older.special().timestamp_begin, 50364);
}

TEST(Tokenizer, NonSpeechListFollowsTheVocabulary) {
    const Tokenizer tok = Tokenizer::from_json_text(make_tokenizer_json());
    std::vector<int> expected = {T("Ġ-"), T("Ġ'"), T("Ġ("), T("(("), B(0xE2), T("Ġâ"),
                                 50358, 50359, 50258, 50361, 50360, 50362};
    for (char c : std::string("\"#()*+/:;<=>@[\\]^_`{|}~")) expected.push_back(B(static_cast<unsigned char>(c)));
    std::sort(expected.begin(), expected.end());
    EXPECT_EQ(tok.non_speech_tokens(), expected);
}

TEST(Tokenizer, BrokenFilesGiveClearErrors) {
    using nlohmann::json;
    auto edited = [](auto edit) {
        json doc = json::parse(make_tokenizer_json());
        edit(doc);
        return doc.dump();
    };
    struct Case {
        std::string text;
        std::string message_part;
    };
    const std::vector<Case> cases = {
        {make_tokenizer_json({.omit = {"<|notimestamps|>"}}), "<|notimestamps|>"},
        {make_tokenizer_json({.omit = {"<|startoftranscript|>", "<|transcribe|>"}}),
         "<|startoftranscript|>, <|transcribe|>"},
        {"{\"model\": ", "not valid JSON"},
        {"[1, 2]", "not an object"},
        {edited([](json& d) { d.erase("model"); }), "model"},
        {edited([](json& d) { d["model"]["vocab"].erase("Ā"); }), "byte 0x0"},
        {edited([](json& d) { d["model"]["merges"].push_back("q zz"); }), "q zz"},
        {edited([](json& d) { d["model"]["merges"].push_back("abc"); }), "two symbols"},
        {edited([](json& d) { d["model"]["vocab"]["x"] = "seven"; }), "not an integer"},
        {edited([](json& d) { d["added_tokens"].push_back({{"id", 3}}); }), "added token"},
    };
    for (const auto& c : cases) {
        try {
            Tokenizer::from_json_text(c.text);
            ADD_FAILURE() << "accepted a broken file; expected: " << c.message_part;
        } catch (const std::runtime_error& e) {
            EXPECT_NE(std::string(e.what()).find(c.message_part), std::string::npos) << e.what();
        }
    }
}

TEST(Tokenizer, LoadsFromFileAndNamesTheFileOnError) {
    const auto dir = std::filesystem::temp_directory_path() / ("omb_tok_" + std::to_string(::getpid()));
    std::filesystem::create_directories(dir);
    const auto good = dir / "tokenizer.json";
    std::ofstream(good) << make_tokenizer_json();
    EXPECT_EQ(Tokenizer::load(good.string()).special().eot, 50257);
    const auto bad = dir / "broken.json";
    std::ofstream(bad) << make_tokenizer_json({.omit = {"<|endoftext|>"}}).substr(0, 100);
    try {
        Tokenizer::load(bad.string());
        ADD_FAILURE() << "accepted a truncated file";
    } catch (const std::runtime_error& e) {
        EXPECT_NE(std::string(e.what()).find("broken.json"), std::string::npos) << e.what();
    }
    EXPECT_THROW(Tokenizer::load((dir / "absent.json").string()), std::runtime_error);
    std::filesystem::remove_all(dir);
}

}  // namespace
}  // namespace whisper
