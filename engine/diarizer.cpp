#include "engine/diarizer.h"

#include "platform/log_sink.h"
#include "platform/utf8.h"

#include <algorithm>
#include <cmath>

namespace omb::engine {

namespace {

using platform::log_line;

double two_decimals(double v) { return std::round(v * 100.0) / 100.0; }

}  // namespace

Diarizer::Diarizer(const nlohmann::json& config, SpeakerTurnLoader loader) : loader_(std::move(loader)) {
    if (config.is_object() && config.contains("hf_token") && config["hf_token"].is_string())
        hf_token_ = utf8_strip(config["hf_token"].get<std::string>());
}

void Diarizer::load() {
    if (pipeline_) return;
    if (!loader_)
        throw DiarisationUnavailable(
            "Talardiarisering kräver ett talardiariseringsbibliotek, som inte ingår i Ombrix. "
            "Installera det; det behöver också en Hugging Face-token med godkända licensvillkor "
            "för talardiariseringsmodellen (version 3.1).");
    if (hf_token_.empty())
        throw std::runtime_error(
            "HuggingFace-token krävs för talardiarisering (hf_token). Registrera dig på huggingface.co "
            "och godkänn villkoren för talardiariseringsmodellen.");
    pipeline_ = loader_(hf_token_);
    if (!pipeline_) throw std::runtime_error("diarisation pipeline could not be loaded");
}

std::vector<SpeakerTurn> Diarizer::diarize(const std::string& audio_path, int num_speakers) {
    load();
    log_line("  Identifierar talare...");
    std::vector<SpeakerTurn> turns = pipeline_->turns(audio_path, num_speakers);
    for (SpeakerTurn& t : turns) {
        t.start = two_decimals(t.start);
        t.end = two_decimals(t.end);
    }
    log_line("  ✅ " + std::to_string(turns.size()) + " talar-segment identifierade");
    return turns;
}

Segments& Diarizer::assign_speakers(Segments& transcription_segments, const std::vector<SpeakerTurn>& speaker_segments) {
    for (Segment& seg : transcription_segments) {
        double best = 0;
        const SpeakerTurn* who = nullptr;
        for (const SpeakerTurn& t : speaker_segments) {
            double overlap = std::min(seg.end, t.end) - std::max(seg.start, t.start);
            if (overlap > best) {
                best = overlap;
                who = &t;
            }
        }
        seg.speaker = who ? who->speaker : std::string();
    }
    return transcription_segments;
}

void Diarizer::label_speakers(Segments& segments, const std::string& doctor_label, const std::string& patient_label) {
    // Speaking time per speaker, in the order they first speak.
    std::vector<std::pair<std::string, double>> time;
    for (const Segment& s : segments) {
        if (s.speaker.empty()) continue;
        auto it = std::find_if(time.begin(), time.end(), [&](const auto& p) { return p.first == s.speaker; });
        if (it == time.end()) {
            time.emplace_back(s.speaker, 0.0);
            it = time.end() - 1;
        }
        it->second += s.end - s.start;
    }
    if (time.size() < 2) return;
    std::stable_sort(time.begin(), time.end(), [](const auto& a, const auto& b) { return a.second < b.second; });
    const std::string doctor = time[0].first, patient = time[1].first;
    for (Segment& s : segments) {
        if (s.speaker == doctor) s.speaker = doctor_label;
        else if (s.speaker == patient) s.speaker = patient_label;
    }
}

}  // namespace omb::engine
