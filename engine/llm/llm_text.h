// Small text helpers of the note writers, by code point where it matters.
#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace omb::engine {

std::vector<std::string> split_lines(std::string_view s);  // at '\n' only
std::string join(const std::vector<std::string>& parts, std::string_view sep);
// Code points of `chars` removed from the ends of `s`.
std::string strip_chars(std::string_view s, std::string_view chars);
std::string rstrip_chars(std::string_view s, std::string_view chars);
std::string rstrip_space(std::string_view s);
// Whitespace-separated words (Unicode whitespace).
std::vector<std::string> split_words(std::string_view s);
// First code point upper case, the rest lower case.
std::string capitalize(std::string_view s);
bool contains(std::string_view hay, std::string_view needle);
// Byte offsets where `needle` starts a word of `hay`: the code point before it is
// no letter, mark or digit ("ct " is not in "fact "; "öm" is not in "bedömning").
// In scripts written without spaces every occurrence counts.
std::vector<std::size_t> word_start_matches(std::string_view hay, std::string_view needle);
bool contains_at_word_start(std::string_view hay, std::string_view needle);

}  // namespace omb::engine
