// A pipeline built from the engine's own objects: the recogniser, the
// rule-based structurer and, when `llm_enabled` is set, the local LLM client.
#pragma once

#include "engine/pipeline/pipeline_seams.h"
#include "engine/pipeline/streaming_pipeline.h"
#include "engine/transcriber.h"

#include <memory>

namespace omb::engine {

// The engine objects of a pipeline, each with its own copy of `config`.
PipelineParts engine_pipeline_parts(const nlohmann::ordered_json& config);

// The pipeline's Transcriber when its recogniser is the engine's (so that a
// page can hand it the preloaded model before start), else null.
Transcriber* pipeline_transcriber(const StreamingPipeline& pipeline);

}  // namespace omb::engine
