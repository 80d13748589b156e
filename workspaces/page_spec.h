// What sets the four workspace pages apart, as data: one row per page. The
// page type reads its row; nothing else differs between the pages' builds.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace omb::workspaces {

enum class PageKind { consultation, interview, dictation, meetings };

// A card's header: title text (key and fallback) and icon (name and fallback).
struct CardSpec {
    std::string title_key, title_fallback;
    std::string icon, icon_fallback;
};

struct PageSpec {
    PageKind kind;
    std::string prefix;      // "trans", "journ", "dict", "meet"
    int page_index;          // in the window's page order
    std::string status_var;  // the page's status variable (global Tcl variable)
    std::string wf_prefix;   // the watch-folder module's prefix
    std::string_view watch_folder_key;
    // The transcript card; none on the one-card Dictation page.
    std::optional<CardSpec> upper;
    bool upper_done_label;   // a "Done" label in the transcript card's header
    CardSpec result;
    int result_top_pad;      // pixels above the result card
    bool result_undo;
    // The maximize toggle in the result card's header and its tooltip
    // ("" for none); pages without an upper card have no toggle.
    bool has_maximize;
    std::string maximize_tooltip_fallback;
    std::string save_base_name;  // default name of the saved Word document
    // The Consultation remembers its microphone and picks the saved one; the
    // others start from the entry the Consultation shows and remember nothing.
    bool remembers_microphone;
};

// The rows, in page order.
const std::vector<PageSpec>& page_specs();
const PageSpec& page_spec(PageKind kind);

}  // namespace omb::workspaces
