#include "engine/pipeline/pipeline_engine_parts.h"

#include "engine/pipeline/ollama_pipeline_adapter.h"
#include "engine/omb_transcribe_config.h"
#include "engine/pipeline/pipeline_adapters.h"

namespace omb::engine {

PipelineParts engine_pipeline_parts(const nlohmann::ordered_json& config) {
    PipelineParts parts;
    parts.transcriber = std::make_shared<TranscriberChunkRecognizer>(std::make_shared<Transcriber>(config));
    parts.structurer = std::make_shared<RuleBasedNoteStructurer>(config);
    // The local model writes the note only when the settings ask for it.
    if (config.value("llm_enabled", false)) parts.summarizer = std::make_shared<OllamaNoteSummarizer>(config);
    return parts;
}

Transcriber* pipeline_transcriber(const StreamingPipeline& pipeline) {
    auto rec = std::dynamic_pointer_cast<TranscriberChunkRecognizer>(pipeline.transcriber());
    return rec ? &rec->transcriber() : nullptr;
}

StreamingPipeline::StreamingPipeline(nlohmann::ordered_json config, int chunk_seconds, double overlap_seconds,
                                     int first_chunk_seconds)
    : StreamingPipeline(config.is_null() ? DEFAULT_CONFIG() : config,
                        engine_pipeline_parts(config.is_null() ? DEFAULT_CONFIG() : config), chunk_seconds,
                        overlap_seconds, first_chunk_seconds) {}

}  // namespace omb::engine
