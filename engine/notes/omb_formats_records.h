// Builders of the catalogue's records, one per format; only omb_formats.cpp
// calls them, once, when the catalogue is built.
#pragma once

#include "engine/notes/omb_formats.h"

namespace omb::engine::detail {

JournalFormat make_soap();
JournalFormat make_swedish();
JournalFormat make_freeform();
JournalFormat make_german();
JournalFormat make_spanish();
JournalFormat make_french();
JournalFormat make_portuguese();
JournalFormat make_japanese();
JournalFormat make_korean();

// Fills `valid_headings`: the headings, every sub-heading, the referral and
// actions sections and the format's extra accepted headings.
void fill_valid_headings(JournalFormat& f, const std::string& referral_section,
                         const std::string& actions_section,
                         const std::vector<std::string>& extra = {});

}  // namespace omb::engine::detail

namespace omb::engine::detail {

// The English prompt fragment shared by the formats of one country's layout:
// chief, subjective (with its history sub-headings), vitals, the examination
// sub-headings, assessment and plan.
struct CountryFragment {
    std::string opening;         // "Write a clinical note in GERMAN medical format (Arztbrief)."
    std::string chief_examples;  // "Rückenschmerzen, Hypertonie, Husten"
    std::string vitals_examples; // "RR 130/80, HF 72, SpO2 98%"
};
std::string country_prompt_fragment(const JournalFormat& f, const CountryFragment& c);

}  // namespace omb::engine::detail
