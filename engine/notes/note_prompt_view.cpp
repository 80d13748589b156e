#include "engine/notes/note_prompt_view.h"

#include <mutex>

#include "engine/notes/note_prompts.h"

namespace omb::engine {
namespace {

std::mutex& source_mutex() {
    static std::mutex m;
    return m;
}

NotePromptSource& source_slot() {
    static NotePromptSource s;
    return s;
}

}  // namespace

void set_note_prompt_source(NotePromptSource source) {
    std::lock_guard<std::mutex> lock(source_mutex());
    source_slot() = std::move(source);
}

NotePromptView current_note_prompts() {
    NotePromptSource s;
    {
        std::lock_guard<std::mutex> lock(source_mutex());
        s = source_slot();
    }
    // Without an installed source the engine's own language and format state serves.
    return s ? s() : make_note_prompt_view(current_note_settings());
}

}  // namespace omb::engine
