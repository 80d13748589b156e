// The note: headings to texts in the order they were written, plus the
// members that start with "_" (_actions, _usage, _error, _truncated).
// "No note" is std::nullopt, never an empty object.
#pragma once

#include <nlohmann/json.hpp>

#include <optional>
#include <string>

namespace omb::engine {

using Note = nlohmann::ordered_json;
using MaybeNote = std::optional<Note>;

// A note that holds only an error message.
inline Note error_note(const std::string& message) {
    Note n = Note::object();
    n["_error"] = message;
    return n;
}

}  // namespace omb::engine
