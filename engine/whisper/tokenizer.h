// Byte-level BPE tokenizer read from a model's tokenizer.json.
#pragma once

#include "decoder_api.h"

#include <memory>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace whisper {

class Tokenizer {
public:
    // Reads tokenizer.json; throws std::runtime_error with a clear message on a
    // missing, malformed or incomplete file (e.g. a special token is absent).
    static Tokenizer load(const std::string& path);
    static Tokenizer from_json_text(std::string_view json_text);

    // Encodes text as the reference runtime does (added tokens matched first,
    // then pre-tokenizer split and BPE). No special tokens are added.
    std::vector<int> encode(std::string_view text) const;
    // Joins the bytes of the text tokens (ids below end-of-text) as UTF-8,
    // replacing invalid sequences with U+FFFD; special tokens are skipped.
    std::string decode(std::span<const int> ids) const;

    // -1 when the token is unknown.
    int token_to_id(std::string_view token) const;
    // "<|sv|>" for "sv"; -1 when the model has no such language.
    int language_token(std::string_view code) const;
    const SpecialTokens& special() const;
    // The non-speech suppression list (what "-1" expands to), sorted.
    std::vector<int> non_speech_tokens() const;

    Tokenizer(Tokenizer&&) noexcept;
    Tokenizer& operator=(Tokenizer&&) noexcept;
    ~Tokenizer();

private:
    struct Impl;
    explicit Tokenizer(std::unique_ptr<Impl> impl);
    std::unique_ptr<Impl> impl_;
};

}  // namespace whisper
