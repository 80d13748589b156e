// The catalogue of journal formats: nine fixed layouts of a clinical note
// (headings, the prompt text that describes them, an example note, the
// referral and actions hints, the parser's heading vocabulary).
//
// The catalogue is built once and only read afterwards, so every thread may
// use the lookups without a lock. Every lookup goes through get_format(): an
// id that is not in the catalogue yields the soap texts, after a warning line.
#pragma once

#include <set>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace omb::engine {

// The heading notation every prompt asks for: "── Heading ──" alone on a line.
std::string heading_line(std::string_view heading);

struct JournalFormat {
    std::string id;
    std::string name;
    // Language code -> one-line description ("en" plus one other language).
    std::vector<std::pair<std::string, std::string>> description;
    std::vector<std::string> headings;  // role headings in note order
    // Group name -> optional sub-headings, in display order.
    std::vector<std::pair<std::string, std::vector<std::string>>> sub_headings;
    std::string heading_chief;
    std::string heading_subjective;
    std::string heading_objective;
    std::string heading_assessment;
    std::string heading_plan;
    std::string prompt_fragment;
    std::string example;
    std::vector<std::string> referral_keywords;  // lower case
    std::string referral_hint;
    std::string actions_hint;
    std::string merge_fragment;
    std::set<std::string> valid_headings;
};

// The nine ids in display order.
const std::vector<std::string>& get_format_ids();

// The record of `format_id`; an unknown id prints
// "  ⚠️ Unknown format_id '<id>', falling back to 'soap'" and gives soap.
const JournalFormat& get_format(std::string_view format_id);
// True when the id is in the catalogue (no warning).
bool is_known_format(std::string_view format_id);

// The language argument does not change the name.
std::string get_format_name(std::string_view format_id, std::string_view lang = "en");
// The description in `lang`, else the English one, else empty.
std::string get_format_description(std::string_view format_id, std::string_view lang = "en");
std::string get_format_example(std::string_view format_id);
std::string get_prompt_fragment(std::string_view format_id);
// A fresh set: the valid headings joined with every non-empty role heading.
std::set<std::string> get_valid_headings(std::string_view format_id);
std::vector<std::string> get_referral_keywords(std::string_view format_id);
std::string get_referral_hint(std::string_view format_id);
std::string get_actions_hint(std::string_view format_id);
std::string get_merge_fragment(std::string_view format_id);

// The heading of one role; empty (after a warning line) when the format has none.
std::string get_heading_chief(std::string_view format_id);
std::string get_heading_subjective(std::string_view format_id);
std::string get_heading_objective(std::string_view format_id);
std::string get_heading_assessment(std::string_view format_id);
std::string get_heading_plan(std::string_view format_id);

// The default format of a transcription language; soap for any code not listed.
std::string get_default_format(std::string_view lang = "en");

}  // namespace omb::engine
