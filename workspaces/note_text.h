// The Consultation note as text: which headings the view shows, the note taken
// apart for its panels, the edited text read back into headings, and the
// texts that Copy and the sick-leave button put on the clipboard. No Tk here.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "engine/notes/note.h"

namespace omb::workspaces {

inline constexpr const char* kFunk = "Funktionsnedsättning";
inline constexpr const char* kAkt = "Aktivitetsbegränsning";
inline constexpr const char* kRemiss = "Remisstext";

// The headings the note view shows, in order: the note's own headings but the
// sick-leave pair, "Remisstext" and "_"-keys, then the pair; empty texts left out.
std::vector<std::string> shown_headings(const engine::Note& note);

// A heading's text; "" when absent or not a text.
std::string heading_text(const engine::Note& note, std::string_view heading);

// A result's note taken apart: the note shown, and what its panels show.
struct NoteParts {
    engine::Note journal = engine::Note::object();  // without the pair, "Remisstext", "_actions"
    std::string funk, akt, remiss;
    std::size_t actions = 0;
};
NoteParts split_note(const engine::Note& note);

// The note box's text read back into headings (app/note_headings decides what
// a heading line is): lines before the first heading are dropped, a heading
// with no line after it is not stored, a repeated heading keeps its first
// place and its last text.
engine::Note parse_note_text(std::string_view text);

// Copy: the note text, stripped, and the sick-leave block when the row is shown.
std::string copy_all_text(std::string_view note_text, bool dfa_shown, const std::string& funk,
                          const std::string& akt);
// The sick-leave button's clipboard text ("" when both texts are empty).
std::string webcert_clipboard_text(const std::string& funk, const std::string& akt);

// The header line of result `i` (0-based) of a run of several models.
std::string result_header_line(std::size_t i, bool active, double seconds);

}  // namespace omb::workspaces
