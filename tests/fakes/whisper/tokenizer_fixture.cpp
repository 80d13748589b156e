#include "tests/fakes/whisper/tokenizer_fixture.h"

#include <nlohmann/json.hpp>

#include <cstdio>
#include <stdexcept>

namespace whisper::testing {

namespace {

std::string utf8(char32_t cp) {
    std::string out;
    if (cp < 0x80) {
        out += static_cast<char>(cp);
    } else if (cp < 0x800) {
        out += static_cast<char>(0xC0 | (cp >> 6));
        out += static_cast<char>(0x80 | (cp & 0x3F));
    } else {
        out += static_cast<char>(0xE0 | (cp >> 12));
        out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (cp & 0x3F));
    }
    return out;
}

// Byte order of the alphabet: printable bytes, then the others.
std::vector<int> alphabet_order() {
    std::vector<int> order;
    for (int b = 0; b < 256; ++b)
        if ((b >= 33 && b <= 126) || (b >= 161 && b <= 172) || b >= 174) order.push_back(b);
    for (int b = 0; b < 256; ++b)
        if (!((b >= 33 && b <= 126) || (b >= 161 && b <= 172) || b >= 174)) order.push_back(b);
    return order;
}

std::string byte_spelling(int b) {
    char32_t next = 0x100;
    for (int x = 0; x < 256; ++x) {
        const bool printable = (x >= 33 && x <= 126) || (x >= 161 && x <= 172) || x >= 174;
        const char32_t cp = printable ? static_cast<char32_t>(x) : next++;
        if (x == b) return utf8(cp);
    }
    return {};
}

}  // namespace

const std::vector<std::pair<std::string, std::string>>& fixture_merges() {
    static const std::vector<std::pair<std::string, std::string>> merges = {
        {"Ġ", "Ġ"},  {"Ġ", "a"},   {"a", "Ġ"},  {"h", "e"},   {"l", "l"},  {"he", "ll"},
        {"hell", "o"}, {"Ġ", "h"}, {"a", "a"},  {"n", "'"},   {"'", "t"},  {"b", "1"},
        {"Ã", "¥"},  {"j", "!"},   {"!", "!"},  {"Ġ", "-"},   {"Ġ", "'"},  {"(", "("},
        {"Ġ", "â"},  {"Ġ", "("},   {"d", "Ã¥"}, {"Ġ", "dÃ¥"},
    };
    return merges;
}

int fixture_byte_id(unsigned char byte) {
    static const std::vector<int> order = alphabet_order();
    for (std::size_t i = 0; i < order.size(); ++i)
        if (order[i] == byte) return static_cast<int>(i);
    return -1;
}

int fixture_token_id(const std::string& spelling) {
    const auto& m = fixture_merges();
    for (std::size_t i = 0; i < m.size(); ++i)
        if (m[i].first + m[i].second == spelling) return 256 + static_cast<int>(i);
    return -1;
}

const std::vector<std::string>& multilingual_languages() {
    static const std::vector<std::string> codes = {
        "en", "zh", "de", "es", "ru", "ko", "fr", "ja", "pt", "tr", "pl", "ca", "nl", "ar", "sv",
        "it", "id", "hi", "fi", "vi", "he", "uk", "el", "ms", "cs", "ro", "da", "hu", "ta", "no",
        "th", "ur", "hr", "bg", "lt", "la", "mi", "ml", "cy", "sk", "te", "fa", "lv", "bn", "sr",
        "az", "sl", "kn", "et", "mk", "br", "eu", "is", "hy", "ne", "mn", "bs", "kk", "sq", "sw",
        "gl", "mr", "pa", "si", "km", "sn", "yo", "so", "af", "oc", "ka", "be", "tg", "sd", "gu",
        "am", "yi", "lo", "uz", "fo", "ht", "ps", "tk", "nn", "mt", "sa", "lb", "my", "bo", "tl",
        "mg", "as", "tt", "haw", "ln", "ha", "ba", "jw", "su"};
    return codes;
}

std::string make_tokenizer_json(const TokenizerFixtureOptions& options) {
    using json = nlohmann::ordered_json;
    json vocab = json::object();
    const std::vector<int> order = alphabet_order();
    for (std::size_t i = 0; i < order.size(); ++i) vocab[byte_spelling(order[i])] = static_cast<int>(i);
    json merges = json::array();
    int next = 256;
    for (const auto& [a, b] : fixture_merges()) {
        vocab[a + b] = next++;
        if (options.array_merges)
            merges.push_back(json::array({a, b}));
        else
            merges.push_back(a + " " + b);
    }

    std::vector<std::string> specials = {"<|endoftext|>", "<|startoftranscript|>"};
    if (multilingual_languages().size() != 99) throw std::logic_error("language list must hold 99 codes");
    for (const auto& code : multilingual_languages()) specials.push_back("<|" + code + "|>");
    for (const char* s : {"<|translate|>", "<|transcribe|>", "<|startoflm|>", "<|startofprev|>", "<|nospeech|>",
                          "<|notimestamps|>"})
        specials.emplace_back(s);
    vocab["<|endoftext|>"] = 50257;

    json added = json::array();
    auto add = [&](const std::string& content, int id, bool special) {
        for (const auto& o : options.omit)
            if (o == content) return;
        added.push_back({{"id", id},
                         {"content", content},
                         {"single_word", false},
                         {"lstrip", false},
                         {"rstrip", false},
                         {"normalized", !special},
                         {"special", special}});
    };
    int id = 50257;
    for (const auto& s : specials) add(s, id++, true);
    if (options.timestamps) {
        for (int k = 0; k <= 1500; ++k) {
            char buf[16];
            std::snprintf(buf, sizeof buf, "<|%.2f|>", k * 0.02);
            add(buf, id++, false);
        }
    }

    json doc = {{"version", "1.0"},
                {"truncation", nullptr},
                {"padding", nullptr},
                {"added_tokens", added},
                {"normalizer", nullptr},
                {"pre_tokenizer",
                 {{"type", "ByteLevel"}, {"add_prefix_space", false}, {"trim_offsets", true}, {"use_regex", true}}},
                {"post_processor", nullptr},
                {"decoder", {{"type", "ByteLevel"}}},
                {"model",
                 {{"type", "BPE"},
                  {"dropout", nullptr},
                  {"unk_token", nullptr},
                  {"continuing_subword_prefix", ""},
                  {"end_of_word_suffix", ""},
                  {"fuse_unk", false},
                  {"byte_fallback", false},
                  {"vocab", vocab},
                  {"merges", merges}}}};
    return doc.dump();
}

}  // namespace whisper::testing
