// A short deterministic fuzz run over the tokenizer: damaged files must be
// rejected with an error, and any text must encode without harm.
#include "engine/whisper/tokenizer.h"
#include "tests/fakes/whisper/tokenizer_fixture.h"

#include <gtest/gtest.h>

#include <random>

namespace whisper {
namespace {

TEST(TokenizerFuzz, DamagedFilesAreRejectedCleanly) {
    const std::string good = testing::make_tokenizer_json({.timestamps = false});
    std::mt19937 rng(7);
    int accepted = 0;
    for (int round = 0; round < 1500; ++round) {
        std::string text = good;
        const int kind = round % 4;
        if (kind == 0) {
            text.resize(rng() % text.size());  // truncated
        } else {
            const int edits = 1 + static_cast<int>(rng() % 4);
            for (int e = 0; e < edits; ++e) {
                const std::size_t at = rng() % text.size();
                static const char kBytes[] = "\"{}[],:0123456789-e \\x\xC3\xFF";
                if (kind == 1) text[at] = kBytes[rng() % (sizeof kBytes - 1)];
                if (kind == 2) text.erase(at, 1 + rng() % 8);
                if (kind == 3) text.insert(at, std::string(1 + rng() % 3, kBytes[rng() % (sizeof kBytes - 1)]));
            }
        }
        try {
            const Tokenizer tok = Tokenizer::from_json_text(text);
            ++accepted;
            const auto ids = tok.encode(" hello <|sv|> då");
            (void)tok.decode(ids);
        } catch (const std::runtime_error&) {
        }
    }
    EXPECT_LT(accepted, 1500);  // the run did reach the error paths
}

TEST(TokenizerFuzz, AnyBytesEncodeAndValidTextRoundTrips) {
    const Tokenizer tok = Tokenizer::from_json_text(testing::make_tokenizer_json());
    std::mt19937 rng(11);
    for (int round = 0; round < 1500; ++round) {
        std::string text(rng() % 40, '\0');
        for (char& c : text) c = static_cast<char>(rng() % 256);
        const std::vector<int> ids = tok.encode(text);
        const std::string back = tok.decode(ids);
        // Invalid input came back as U+FFFD; valid UTF-8 without added-token
        // markup must survive unchanged.
        std::vector<int> again = tok.encode(back);
        EXPECT_EQ(tok.decode(again), back);
    }
    using namespace std::string_literals;
    for (const std::string& text : {"a\0b"s, "\xE2\x99\xAA\xE2\x99\xAA"s, "  \n\t \r\n"s, "x'S'd've"s}) {
        EXPECT_EQ(tok.decode(tok.encode(text)), text);
    }
}

}  // namespace
}  // namespace whisper
