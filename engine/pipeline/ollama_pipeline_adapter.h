// OllamaSummarizer behind the streaming pipeline's local-LLM interface.
#pragma once

#include "engine/llm/ollama_client.h"
#include "engine/pipeline/pipeline_seams.h"

#include <nlohmann/json.hpp>

namespace omb::engine {

class OllamaNoteSummarizer final : public NoteSummarizer {
public:
    explicit OllamaNoteSummarizer(const nlohmann::json& config, NotePromptSource prompts = nullptr)
        : client_(config, std::move(prompts)) {}
    bool is_available() override { return client_.is_available(); }
    bool is_small_model() override { return client_.is_small_model(); }
    std::string model_name() override { return client_.model; }
    std::optional<std::string> summarize_chunk(const std::vector<Segment>& segments) override {
        return client_.summarize_chunk(segments);
    }
    std::optional<Note> merge_summaries(const std::vector<std::string>& summaries) override {
        return client_.merge_summaries(summaries);
    }
    std::optional<Note> summarize(std::vector<Segment>& segments) override { return client_.summarize(segments); }
    const OllamaSummarizer& client() const { return client_; }

private:
    OllamaSummarizer client_;
};

}  // namespace omb::engine
