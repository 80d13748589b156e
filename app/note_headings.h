// Which line of a rendered note is a heading: the same rule the note view
// uses when it reads an edited note back into headings.
#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace omb::app {

// The ten default note headings and the sick-leave pair, in order.
const std::vector<std::string>& known_note_headings();

// True when `line`, stripped of surrounding white space, is "──", optional
// blanks, a name, optional blanks, "──", or equals a known heading or a
// heading of the journal formats (engine_hooks().format_headings). The name
// goes to `name` (without the blanks).
bool is_note_heading_line(std::string_view line, std::string* name = nullptr);

}  // namespace omb::app
