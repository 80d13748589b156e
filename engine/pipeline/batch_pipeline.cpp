#include "engine/pipeline/batch_pipeline.h"

#include "engine/pipeline/ollama_pipeline_adapter.h"
#include "engine/transcriber.h"

#include <filesystem>

#include "platform/log_sink.h"

namespace omb::engine {

namespace {

using platform::log_line;

int setting_int(const nlohmann::ordered_json& c, const char* key, int fallback) {
    auto it = c.find(key);
    return it != c.end() && it->is_number_integer() ? it->get<int>() : fallback;
}

bool setting_true(const nlohmann::ordered_json& c, const char* key) {
    auto it = c.find(key);
    return it != c.end() && it->is_boolean() && it->get<bool>();
}

std::optional<int> device_of(const nlohmann::ordered_json& c) {
    auto it = c.find("audio_device");
    if (it != c.end() && it->is_number_integer()) return it->get<int>();
    return std::nullopt;
}

}  // namespace

TranscriptionPipeline::TranscriptionPipeline(const nlohmann::ordered_json& cfg, BatchParts parts)
    : config(cfg.is_object() ? cfg : nlohmann::ordered_json::object()),
      recorder(setting_int(config, "sample_rate", 16000), setting_int(config, "channels", 1), device_of(config),
               parts.audio_source),
      structurer(nlohmann::json(config)),
      transcribe_(std::move(parts.transcribe)) {
    if (!transcribe_) {
        auto t = std::make_shared<Transcriber>(config);
        transcribe_ = [t](const std::string& path) { return t->transcribe(path); };
    }
    if (setting_true(config, "llm_enabled") && !parts.no_summarizer)
        summarizer = parts.summarizer ? parts.summarizer
                                      : std::make_shared<OllamaNoteSummarizer>(nlohmann::json(config));
    if (setting_true(config, "diarization"))
        diarizer = std::make_unique<Diarizer>(nlohmann::json(config), std::move(parts.diarisation));
}

std::optional<std::string> TranscriptionPipeline::start_recording(const std::string& output_path) {
    return recorder.start(output_path);
}

std::optional<std::string> TranscriptionPipeline::stop_recording() {
    auto path = recorder.stop();
    if (path) audio_path_ = *path;
    return path;
}

MaybeNote TranscriptionPipeline::process(const std::string& audio_path) {
    const std::string path = audio_path.empty() ? audio_path_ : audio_path;
    std::error_code ec;
    if (path.empty() || !std::filesystem::exists(path, ec)) {
        log_line("❌ Ingen ljudfil att bearbeta");
        return std::nullopt;
    }
    Segments segs = transcribe_(path);
    if (diarizer) {
        try {
            auto turns = diarizer->diarize(path);
            Diarizer::assign_speakers(segs, turns);
            Diarizer::label_speakers(segs);
        } catch (const std::exception& e) {
            // The note is still written, only without speakers.
            for (Segment& s : segs) s.speaker.clear();
            log_line(std::string("⚠️  Diarisering misslyckades: ") + e.what());
        }
    }
    segments_ = segs;
    MaybeNote note;
    if (summarizer && summarizer->is_available()) {
        Segments copy = segments_;
        note = summarizer->summarize(copy);
    }
    if (!note) note = structurer.structure_rule_based(segments_);
    journal_ = note;
    return note;
}

MaybeNote TranscriptionPipeline::stop_and_process() {
    stop_recording();
    return process();
}

std::string TranscriptionPipeline::format(const std::optional<Note>& journal) const {
    const std::optional<Note>& j = journal ? journal : journal_;
    return j ? JournalStructurer::format_for_display(*j) : std::string();
}

std::string TranscriptionPipeline::get_raw_transcript() const {
    std::string out;
    for (std::size_t i = 0; i < segments_.size(); ++i) {
        if (i) out += "\n";
        const Segment& s = segments_[i];
        out += s.speaker.empty() ? s.text : "[" + s.speaker + "] " + s.text;
    }
    return out;
}

std::vector<std::pair<std::string, std::string>> TranscriptionPipeline::get_journal_for_tc() const {
    std::vector<std::pair<std::string, std::string>> out;
    if (!journal_) return out;
    for (const std::string& h : structurer.headings) {
        auto it = journal_->find(h);
        if (it != journal_->end() && it->is_string() && !it->get<std::string>().empty())
            out.emplace_back(h, it->get<std::string>());
    }
    return out;
}

}  // namespace omb::engine
