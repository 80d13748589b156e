#define PCRE2_CODE_UNIT_WIDTH 8
#include "engine/notes/note_regex.h"

#include <pcre2.h>

#include <cctype>
#include <stdexcept>

namespace omb::engine {

struct NoteRegex::Code {
    pcre2_code* re = nullptr;
    ~Code() { pcre2_code_free(re); }
};

NoteRegex::NoteRegex(std::string_view pattern, bool caseless) : code_(std::make_unique<Code>()) {
    int err = 0;
    PCRE2_SIZE off = 0;
    uint32_t opts = PCRE2_UTF | PCRE2_UCP;
    if (caseless) opts |= PCRE2_CASELESS;
    code_->re = pcre2_compile(reinterpret_cast<PCRE2_SPTR>(pattern.data()), pattern.size(), opts,
                              &err, &off, nullptr);
    if (!code_->re) {
        PCRE2_UCHAR msg[256];
        pcre2_get_error_message(err, msg, sizeof msg);
        throw std::invalid_argument("bad pattern '" + std::string(pattern) + "': " +
                                    reinterpret_cast<const char*>(msg));
    }
}

NoteRegex::~NoteRegex() = default;

std::optional<std::vector<std::string>> NoteRegex::match(std::string_view subject) const {
    pcre2_match_data* md = pcre2_match_data_create_from_pattern(code_->re, nullptr);
    int rc = pcre2_match(code_->re, reinterpret_cast<PCRE2_SPTR>(subject.data()), subject.size(), 0,
                         0, md, nullptr);
    std::optional<std::vector<std::string>> out;
    if (rc > 0) {
        uint32_t groups = pcre2_get_ovector_count(md);
        PCRE2_SIZE* ov = pcre2_get_ovector_pointer(md);
        std::vector<std::string> g;
        for (uint32_t i = 0; i < groups; ++i) {
            if (ov[2 * i] == PCRE2_UNSET || static_cast<int>(i) >= rc)
                g.emplace_back();
            else
                g.emplace_back(subject.substr(ov[2 * i], ov[2 * i + 1] - ov[2 * i]));
        }
        out = std::move(g);
    }
    pcre2_match_data_free(md);
    return out;
}

std::vector<std::pair<std::size_t, std::size_t>> NoteRegex::spans(std::string_view subject) const {
    std::vector<std::pair<std::size_t, std::size_t>> out;
    pcre2_match_data* md = pcre2_match_data_create_from_pattern(code_->re, nullptr);
    std::size_t pos = 0;
    while (pos <= subject.size()) {
        int rc = pcre2_match(code_->re, reinterpret_cast<PCRE2_SPTR>(subject.data()),
                             subject.size(), pos, 0, md, nullptr);
        if (rc <= 0) break;
        PCRE2_SIZE* ov = pcre2_get_ovector_pointer(md);
        out.emplace_back(ov[0], ov[1]);
        if (ov[1] == ov[0]) {
            // Empty match: step over one whole code point.
            std::size_t next = ov[1] + 1;
            while (next < subject.size() && (static_cast<unsigned char>(subject[next]) & 0xC0) == 0x80)
                ++next;
            pos = next;
        } else {
            pos = ov[1];
        }
    }
    pcre2_match_data_free(md);
    return out;
}

std::string NoteRegex::replace_all(std::string_view subject, std::string_view replacement) const {
    std::string out;
    std::size_t last = 0;
    for (auto [b, e] : spans(subject)) {
        out.append(subject.substr(last, b - last));
        out.append(replacement);
        last = e;
    }
    out.append(subject.substr(last));
    return out;
}

std::vector<std::string> NoteRegex::split(std::string_view subject) const {
    std::vector<std::string> out;
    std::size_t last = 0;
    for (auto [b, e] : spans(subject)) {
        out.emplace_back(subject.substr(last, b - last));
        last = e;
    }
    out.emplace_back(subject.substr(last));
    return out;
}

std::string NoteRegex::escape(std::string_view text) {
    std::string out;
    for (char c : text) {
        unsigned char u = static_cast<unsigned char>(c);
        if (u < 0x80 && !std::isalnum(u) && c != ' ') out.push_back('\\');
        out.push_back(c);
    }
    return out;
}

}  // namespace omb::engine
