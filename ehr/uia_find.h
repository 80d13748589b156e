// Finding controls by name, control type and automation id.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "ehr/uia_element.h"

namespace omb::ehr {

struct Criteria {
    std::optional<std::string> name;
    std::optional<std::string> control_type;
    std::optional<std::string> auto_id;
    bool partial_name = false;  // case-insensitive containment instead of equality
};

// Lower case by code point (Unicode), for the case-insensitive comparisons.
std::string fold_case(const std::string& s);
bool contains_folded(const std::string& haystack, const std::string& needle);
// Length in code points (what a user calls characters).
size_t code_points(const std::string& s);

// The EHR's own windows: by their class, or by their title.
bool is_ehr_window(const std::string& class_name, const std::string& title);

// True when the element meets every given criterion; an element whose
// properties cannot be read does not match.
bool matches(Element& e, const Criteria& c);

enum class Scope { children, descendants };

// The first match in pre-order, or an empty pointer; the error when reading
// the tree failed before a match was seen.
Result<ElementPtr> find_first(Element& root, const Criteria& c, Scope scope = Scope::descendants);
// Every match; on a failed read, the error (matches so far are in `partial`).
Result<std::vector<ElementPtr>> find_all(Element& root, const Criteria& c, Scope scope = Scope::descendants,
                                         std::vector<ElementPtr>* partial = nullptr);

}  // namespace omb::ehr
