#include "engine/whisper/tokenizer.h"

#include "engine/whisper/text_utf8.h"

#define PCRE2_CODE_UNIT_WIDTH 8
#include <pcre2.h>

#include <nlohmann/json.hpp>

#include <algorithm>
#include <array>
#include <climits>
#include <cstdint>
#include <fstream>
#include <set>
#include <sstream>
#include <stdexcept>
#include <unordered_map>

namespace whisper {

namespace {

using json = nlohmann::json;

[[noreturn]] void fail(const std::string& what) {
    throw std::runtime_error("tokenizer.json: " + what);
}

// Byte-level alphabet: printable Latin-1 bytes stand for themselves, the other
// 68 bytes take the code points from U+0100 on, in byte order.
struct ByteAlphabet {
    std::array<char32_t, 256> to_cp{};
    std::array<int, 0x144> to_byte{};

    ByteAlphabet() {
        to_byte.fill(-1);
        char32_t next = 0x100;
        for (int b = 0; b < 256; ++b) {
            const bool printable = (b >= 33 && b <= 126) || (b >= 161 && b <= 172) || (b >= 174);
            to_cp[b] = printable ? static_cast<char32_t>(b) : next++;
            to_byte[to_cp[b]] = b;
        }
    }
};

const ByteAlphabet& alphabet() {
    static const ByteAlphabet table;
    return table;
}

// A vocabulary spelling turned into the raw bytes it stands for. A character
// outside the alphabet contributes its own UTF-8.
std::string spelling_to_bytes(const std::string& spelling) {
    std::u32string cps;
    if (!detail::utf8_decode(spelling, cps)) fail("a vocabulary entry is not valid UTF-8");
    std::string out;
    const auto& ab = alphabet();
    for (char32_t cp : cps) {
        if (cp < ab.to_byte.size() && ab.to_byte[cp] >= 0) {
            out += static_cast<char>(ab.to_byte[cp]);
        } else {
            detail::append_utf8(out, cp);
        }
    }
    return out;
}

// Real vocabularies hold about 52 000 ids; a hostile file must not make us
// reserve gigabytes for one absurd id.
constexpr long long kMaxTokenId = 1 << 20;

constexpr const char* kPreTokenizerPattern =
    R"('s|'t|'re|'ve|'m|'ll|'d| ?\p{L}+| ?\p{N}+| ?[^\s\p{L}\p{N}]+|\s+(?!\S)|\s+)";

struct PcreCodeDeleter {
    void operator()(pcre2_code* c) const { pcre2_code_free(c); }
};
struct PcreMatchDeleter {
    void operator()(pcre2_match_data* m) const { pcre2_match_data_free(m); }
};

std::uint64_t pair_key(int a, int b) {
    return (static_cast<std::uint64_t>(static_cast<std::uint32_t>(a)) << 32) |
           static_cast<std::uint32_t>(b);
}

}  // namespace

struct Tokenizer::Impl {
    std::unordered_map<std::string, int> by_spelling;  // vocab and added tokens as written
    std::unordered_map<std::string, int> by_bytes;     // vocab entries by raw bytes
    std::vector<std::string> id_bytes;                 // raw bytes per id (empty if unused)
    std::array<int, 256> byte_id{};
    struct Merge {
        int rank;
        int merged;
    };
    std::unordered_map<std::uint64_t, Merge> merges;
    bool ignore_merges = false;
    struct Added {
        std::string content;
        int id;
    };
    // Added tokens grouped by their first byte, longest first.
    std::array<std::vector<Added>, 256> added_by_first;
    std::unique_ptr<pcre2_code, PcreCodeDeleter> pattern;
    SpecialTokens special;

    int id_of(const std::string& spelling) const {
        auto it = by_spelling.find(spelling);
        return it == by_spelling.end() ? -1 : it->second;
    }

    void bpe(std::string_view word, std::vector<int>& out) const {
        if (word.empty()) return;
        if (ignore_merges) {
            auto it = by_bytes.find(std::string(word));
            if (it != by_bytes.end()) {
                out.push_back(it->second);
                return;
            }
        }
        std::vector<int> syms;
        syms.reserve(word.size());
        for (char c : word) syms.push_back(byte_id[static_cast<unsigned char>(c)]);
        while (syms.size() > 1) {
            int best_rank = INT_MAX;
            std::size_t best_at = 0;
            int best_merged = -1;
            for (std::size_t i = 0; i + 1 < syms.size(); ++i) {
                auto it = merges.find(pair_key(syms[i], syms[i + 1]));
                if (it != merges.end() && it->second.rank < best_rank) {
                    best_rank = it->second.rank;
                    best_at = i;
                    best_merged = it->second.merged;
                }
            }
            if (best_merged < 0) break;
            syms[best_at] = best_merged;
            syms.erase(syms.begin() + static_cast<std::ptrdiff_t>(best_at) + 1);
        }
        out.insert(out.end(), syms.begin(), syms.end());
    }

    // Pre-tokenizer split, then BPE on every piece.
    void encode_plain(std::string_view text, std::vector<int>& out) const {
        if (text.empty()) return;
        std::unique_ptr<pcre2_match_data, PcreMatchDeleter> md(
            pcre2_match_data_create_from_pattern(pattern.get(), nullptr));
        if (!md) throw std::bad_alloc();
        const auto* subject = reinterpret_cast<PCRE2_SPTR>(text.data());
        std::size_t offset = 0;
        while (offset < text.size()) {
            const int rc = pcre2_match(pattern.get(), subject, text.size(), offset, 0, md.get(), nullptr);
            if (rc < 0) {
                bpe(text.substr(offset), out);
                break;
            }
            const PCRE2_SIZE* ov = pcre2_get_ovector_pointer(md.get());
            const std::size_t start = ov[0], end = ov[1];
            if (start > offset) bpe(text.substr(offset, start - offset), out);
            if (end <= start) {  // cannot happen with this pattern; never loop forever
                bpe(text.substr(start), out);
                break;
            }
            bpe(text.substr(start, end - start), out);
            offset = end;
        }
    }
};

Tokenizer::Tokenizer(std::unique_ptr<Impl> impl) : impl_(std::move(impl)) {}
Tokenizer::Tokenizer(Tokenizer&&) noexcept = default;
Tokenizer& Tokenizer::operator=(Tokenizer&&) noexcept = default;
Tokenizer::~Tokenizer() = default;

Tokenizer Tokenizer::load(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    if (!in) throw std::runtime_error("cannot open tokenizer file " + path);
    std::ostringstream buf;
    buf << in.rdbuf();
    if (in.bad()) throw std::runtime_error("cannot read tokenizer file " + path);
    try {
        return from_json_text(buf.str());
    } catch (const std::runtime_error& e) {
        throw std::runtime_error(path + ": " + e.what());
    }
}

Tokenizer Tokenizer::from_json_text(std::string_view json_text) {
    json doc;
    try {
        doc = json::parse(json_text);
    } catch (const json::exception& e) {
        fail(std::string("not valid JSON (") + e.what() + ")");
    }
    if (!doc.is_object()) fail("the top level is not an object");
    auto impl = std::make_unique<Impl>();

    const auto model_it = doc.find("model");
    if (model_it == doc.end() || !model_it->is_object()) fail("no \"model\" object");
    const json& model = *model_it;
    if (model.contains("type") && model["type"] != "BPE") fail("the model is not BPE");
    if (model.contains("ignore_merges") && model["ignore_merges"].is_boolean())
        impl->ignore_merges = model["ignore_merges"].get<bool>();

    const auto vocab_it = model.find("vocab");
    if (vocab_it == model.end() || !vocab_it->is_object()) fail("no vocabulary in \"model\"");
    int max_id = -1;
    std::vector<std::pair<int, std::string>> entries;
    for (auto it = vocab_it->begin(); it != vocab_it->end(); ++it) {
        if (!it.value().is_number_integer()) fail("vocabulary id of \"" + it.key() + "\" is not an integer");
        const long long id = it.value().get<long long>();
        if (id < 0 || id > kMaxTokenId) fail("vocabulary id out of range for \"" + it.key() + "\"");
        entries.emplace_back(static_cast<int>(id), it.key());
        max_id = std::max(max_id, static_cast<int>(id));
    }

    std::vector<std::pair<int, std::string>> added;  // id, content
    if (auto at = doc.find("added_tokens"); at != doc.end() && !at->is_null()) {
        if (!at->is_array()) fail("\"added_tokens\" is not an array");
        for (const auto& t : *at) {
            if (!t.is_object() || !t.contains("id") || !t.contains("content") ||
                !t["id"].is_number_integer() || !t["content"].is_string())
                fail("an added token lacks its id or content");
            const long long id = t["id"].get<long long>();
            if (id < 0 || id > kMaxTokenId) fail("added token id out of range");
            added.emplace_back(static_cast<int>(id), t["content"].get<std::string>());
            max_id = std::max(max_id, static_cast<int>(id));
        }
    }

    impl->id_bytes.assign(static_cast<std::size_t>(max_id + 1), std::string());
    for (auto& [id, spelling] : entries) {
        std::string bytes = spelling_to_bytes(spelling);
        impl->by_bytes.emplace(bytes, id);
        impl->id_bytes[id] = std::move(bytes);
        impl->by_spelling[spelling] = id;
    }
    for (auto& [id, content] : added) {
        if (content.empty()) fail("an added token has empty content");
        if (!impl->by_spelling.count(content) || impl->by_spelling[content] != id) {
            impl->by_spelling[content] = id;
        }
        if (impl->id_bytes[id].empty()) impl->id_bytes[id] = content;
        impl->added_by_first[static_cast<unsigned char>(content[0])].push_back({content, id});
    }
    for (auto& bucket : impl->added_by_first) {
        std::stable_sort(bucket.begin(), bucket.end(), [](const Impl::Added& a, const Impl::Added& b) {
            return a.content.size() > b.content.size();
        });
    }

    const auto& ab = alphabet();
    for (int b = 0; b < 256; ++b) {
        std::string spelling;
        detail::append_utf8(spelling, ab.to_cp[b]);
        auto it = impl->by_spelling.find(spelling);
        if (it == impl->by_spelling.end()) {
            std::ostringstream msg;
            msg << "the vocabulary lacks the symbol of byte 0x" << std::hex << b;
            fail(msg.str());
        }
        impl->byte_id[b] = it->second;
    }

    const auto merges_it = model.find("merges");
    if (merges_it != model.end() && !merges_it->is_null()) {
        if (!merges_it->is_array()) fail("\"merges\" is not an array");
        int rank = 0;
        for (const auto& m : *merges_it) {
            std::string left, right;
            if (m.is_string()) {
                const std::string s = m.get<std::string>();
                const auto sp = s.find(' ');
                if (sp == std::string::npos || s.find(' ', sp + 1) != std::string::npos)
                    fail("merge \"" + s + "\" is not two symbols");
                left = s.substr(0, sp);
                right = s.substr(sp + 1);
            } else if (m.is_array() && m.size() == 2 && m[0].is_string() && m[1].is_string()) {
                left = m[0].get<std::string>();
                right = m[1].get<std::string>();
            } else {
                fail("a merge is neither \"a b\" nor [\"a\", \"b\"]");
            }
            const int a = impl->id_of(left), b = impl->id_of(right), c = impl->id_of(left + right);
            if (a < 0 || b < 0 || c < 0) fail("merge \"" + left + " " + right + "\" uses unknown symbols");
            impl->merges.emplace(pair_key(a, b), Impl::Merge{rank, c});  // first rank wins
            ++rank;
        }
    }

    int err = 0;
    PCRE2_SIZE err_at = 0;
    impl->pattern.reset(pcre2_compile(reinterpret_cast<PCRE2_SPTR>(kPreTokenizerPattern), PCRE2_ZERO_TERMINATED,
                                      PCRE2_UTF | PCRE2_UCP, &err, &err_at, nullptr));
    if (!impl->pattern) throw std::runtime_error("pre-tokenizer pattern failed to compile");

    SpecialTokens& sp = impl->special;
    std::vector<std::string> missing;
    auto need = [&](const char* name) {
        const int id = impl->id_of(name);
        if (id < 0) missing.emplace_back(name);
        return id;
    };
    sp.eot = need("<|endoftext|>");
    sp.sot = need("<|startoftranscript|>");
    sp.translate = need("<|translate|>");
    sp.transcribe = need("<|transcribe|>");
    sp.sot_lm = need("<|startoflm|>");
    sp.sot_prev = need("<|startofprev|>");
    sp.no_speech = impl->id_of("<|nospeech|>");
    if (sp.no_speech < 0) sp.no_speech = impl->id_of("<|nocaptions|>");
    if (sp.no_speech < 0) missing.emplace_back("<|nospeech|>");
    sp.no_timestamps = need("<|notimestamps|>");
    if (!missing.empty()) {
        std::string list;
        for (const auto& m : missing) list += (list.empty() ? "" : ", ") + m;
        fail("special tokens missing: " + list);
    }
    sp.timestamp_begin = sp.no_timestamps + 1;

    Tokenizer tok(std::move(impl));
    const auto blank = tok.encode(" ");
    tok.impl_->special.blank = blank.size() == 1 ? blank[0] : -1;
    return tok;
}

std::vector<int> Tokenizer::encode(std::string_view text) const {
    const std::string s = detail::utf8_lossy(text);
    std::vector<int> out;
    std::size_t plain_from = 0, pos = 0;
    while (pos < s.size()) {
        const Impl::Added* hit = nullptr;
        for (const auto& a : impl_->added_by_first[static_cast<unsigned char>(s[pos])]) {
            if (s.compare(pos, a.content.size(), a.content) == 0) {
                hit = &a;  // longest first
                break;
            }
        }
        if (!hit) {
            ++pos;
            continue;
        }
        impl_->encode_plain(std::string_view(s).substr(plain_from, pos - plain_from), out);
        out.push_back(hit->id);
        pos += hit->content.size();
        plain_from = pos;
    }
    impl_->encode_plain(std::string_view(s).substr(plain_from), out);
    return out;
}

std::string Tokenizer::decode(std::span<const int> ids) const {
    std::string bytes;
    const int eot = impl_->special.eot;
    for (int id : ids) {
        if (id < 0 || id >= eot || static_cast<std::size_t>(id) >= impl_->id_bytes.size()) continue;
        bytes += impl_->id_bytes[id];
    }
    return detail::utf8_lossy(bytes);
}

int Tokenizer::token_to_id(std::string_view token) const { return impl_->id_of(std::string(token)); }

int Tokenizer::language_token(std::string_view code) const {
    if (code.empty()) return -1;
    const int id = impl_->id_of("<|" + std::string(code) + "|>");
    const SpecialTokens& sp = impl_->special;
    return (id > sp.sot && id < sp.translate) ? id : -1;
}

const SpecialTokens& Tokenizer::special() const { return impl_->special; }

std::vector<int> Tokenizer::non_speech_tokens() const {
    // Punctuation and music marks that Whisper tends to hallucinate for
    // non-speech sounds; each is banned when it is one token on its own or
    // after a space. The music signs ban their first token in any case.
    static const char* const kSymbolChars = "\"#()*+/:;<=>@[\\]^_`{|}~「」『』";
    static const char* const kSymbolStrings[] = {"<<", ">>", "<<<", ">>>", "--", "---", "-(", "-[",
                                                 "('", "(\"", "((", "))", "(((", ")))", "[[", "]]",
                                                 "{{", "}}", "♪♪", "♪♪♪"};
    static const char* const kMusic[] = {"♩", "♪", "♫", "♬", "♭", "♮", "♯"};

    std::set<int> result;
    for (const char* lead : {" -", " '"}) {
        const auto t = encode(lead);
        if (!t.empty()) result.insert(t[0]);
    }
    std::vector<std::string> symbols;
    std::u32string cps;
    detail::utf8_decode(kSymbolChars, cps);
    for (char32_t cp : cps) {
        std::string s;
        detail::append_utf8(s, cp);
        symbols.push_back(s);
    }
    for (const char* s : kSymbolStrings) symbols.emplace_back(s);
    auto consider = [&](const std::string& sym, bool always_first) {
        for (const std::string& text : {sym, " " + sym}) {
            const auto t = encode(text);
            if (t.size() == 1 || (always_first && !t.empty())) result.insert(t[0]);
        }
    };
    for (const auto& s : symbols) consider(s, false);
    for (const char* s : kMusic) consider(s, true);

    const SpecialTokens& sp = impl_->special;
    for (int id : {sp.transcribe, sp.translate, sp.sot, sp.sot_prev, sp.sot_lm, sp.no_speech}) result.insert(id);
    return {result.begin(), result.end()};
}

}  // namespace whisper
