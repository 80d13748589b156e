// The step lists that write a finished note into the EHR's note form, and the
// two short runs that open an empty lab order and an empty referral. A step
// names its target; the runner (tc_runner.h) carries it out.
#pragma once

#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace omb::ehr {

struct TcStep {
    std::string label;
    std::optional<std::string> uia_tree;           // navigation-tree item to select
    std::optional<std::string> uia_click;          // button to click
    std::optional<std::string> uia_hover;          // menu entry to point at
    std::optional<std::string> uia_click_partial;  // part of the name of the entry to click
    std::optional<std::string> uia_field;          // note heading to move to
    std::optional<std::string> text;               // pasted under uia_field
    std::optional<std::string> hotkey;             // the EHR's own chord for the step's target
    std::optional<std::string> hotkey_after;       // pressed once uia_field is reached
    std::optional<std::string> key;                // a single key
    std::optional<double> wait;                    // pause after the step, seconds
    bool operator==(const TcStep&) const = default;
};

// Heading to text, in note order.
using Journal = std::vector<std::pair<std::string, std::string>>;

inline const char* const kDefaultJournalTemplate = "Läk Planerat mottagningsbesök";

// Headings of an open note that an insertion never clears and never writes.
const std::vector<std::string>& PRESERVE_HEADINGS();
const std::vector<std::string>& status_headings();     // 18
const std::vector<std::string>& clearable_headings();  // 23: the history ones, then the status ones

// Preserved when, in lower case, a preserved name is contained in the heading
// or the heading in a preserved name.
bool _is_preserved_heading(const std::string& heading);

std::vector<TcStep> _trans_build_tc_steps(const Journal& journal, bool existing_template = false,
                                          const std::string& journal_template = kDefaultJournalTemplate);

// The EHR template a template key stands for ("Planerat" when unknown).
std::string journal_template_for(const std::vector<std::pair<std::string, std::string>>& templates,
                                 const std::string& key);

std::vector<TcStep> lab_order_steps();
std::vector<TcStep> referral_steps();

}  // namespace omb::ehr
