// A Unicode-aware regular expression (PCRE2, UTF + Unicode properties) for
// the note parser and the rule-based structurer: \s, \b and case folding see
// å, ä, ö and every other letter as the user does. Input must be valid UTF-8.
#pragma once

#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace omb::engine {

class NoteRegex {
public:
    explicit NoteRegex(std::string_view pattern, bool caseless = false);
    ~NoteRegex();
    NoteRegex(const NoteRegex&) = delete;
    NoteRegex& operator=(const NoteRegex&) = delete;

    // Groups 0..n of the first match, or nullopt. An unset group is empty.
    std::optional<std::vector<std::string>> match(std::string_view subject) const;
    bool search(std::string_view subject) const { return match(subject).has_value(); }
    // Every match replaced by `replacement` (taken literally).
    std::string replace_all(std::string_view subject, std::string_view replacement) const;
    // Pieces between matches, as Python's re.split without groups.
    std::vector<std::string> split(std::string_view subject) const;

    // The pattern that matches `text` literally.
    static std::string escape(std::string_view text);

private:
    struct Code;
    std::unique_ptr<Code> code_;
    // Spans [begin, end) of every non-overlapping match.
    std::vector<std::pair<std::size_t, std::size_t>> spans(std::string_view subject) const;
};

}  // namespace omb::engine
