// The engine's own classes behind the pipeline's interfaces.
#pragma once

#include "engine/notes/journal_structurer.h"
#include "engine/pipeline/pipeline_seams.h"

#include <nlohmann/json.hpp>

namespace omb::engine {

// JournalStructurer as the pipeline's rule-based note writer.
class RuleBasedNoteStructurer final : public NoteStructurer {
public:
    explicit RuleBasedNoteStructurer(const nlohmann::ordered_json& config) : structurer_(nlohmann::json(config)) {}
    Note structure_rule_based(const Segments& segments) override { return structurer_.structure_rule_based(segments); }
    std::string format_for_display(const Note& note) override { return JournalStructurer::format_for_display(note); }
    const JournalStructurer& structurer() const { return structurer_; }

private:
    JournalStructurer structurer_;
};

}  // namespace omb::engine
