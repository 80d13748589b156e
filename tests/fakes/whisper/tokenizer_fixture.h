// A small synthetic tokenizer.json for tests: the 256 byte symbols, a few
// merges, and the special tokens at the ids of the multilingual models.
#pragma once

#include <string>
#include <utility>
#include <vector>

namespace whisper::testing {

struct TokenizerFixtureOptions {
    // Merges as ["a", "b"] arrays instead of "a b" strings.
    bool array_merges = false;
    // Also list the 1501 timestamp tokens as added tokens.
    bool timestamps = true;
    // Added-token contents to leave out (to make broken files).
    std::vector<std::string> omit;
};

// Merges in rank order, written with the byte-level alphabet ("Ġ" is a space).
const std::vector<std::pair<std::string, std::string>>& fixture_merges();

// The ids of the fixture's single-byte symbols follow the alphabet's order
// (printable bytes first), so byte value and id differ.
int fixture_byte_id(unsigned char byte);
// Id of a merged symbol by its spelling (e.g. "Ġhello"), -1 if not a merge result.
int fixture_token_id(const std::string& spelling);

std::string make_tokenizer_json(const TokenizerFixtureOptions& options = {});

// The 99 language codes of the multilingual models, in token order.
const std::vector<std::string>& multilingual_languages();

}  // namespace whisper::testing
