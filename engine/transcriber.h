// The speech recogniser: loads a Whisper model once, decodes audio files into
// segment records with the clinical decoding settings of file and live mode,
// drops unreliable segments and corrects medical terms.
#pragma once

#include "engine/pipeline/pipeline_seams.h"
#include "engine/pipeline/segment.h"
#include "engine/whisper/decoder_api.h"
#include "engine/whisper/tokenizer.h"
#include "engine/whisper/transcribe.h"
#include "engine/whisper/vad.h"

#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <stdexcept>
#include <string>

#include <nlohmann/json.hpp>

namespace omb::engine {

// Everything a loaded speech model consists of. Immutable; shared by every
// Transcriber and pipeline that decodes with it, from any thread.
struct SpeechModel {
    std::string id;                 // the model id it was loaded as
    std::string device;             // as resolved ("cpu", "cuda")
    std::string compute_type;       // as resolved ("int8", "float16", ...)
    std::shared_ptr<const whisper::Model> network;
    std::shared_ptr<const whisper::Tokenizer> tokenizer;
    std::shared_ptr<const whisper::vad::SileroModel> vad;
};

// The engine library cannot run: a part of the speech runtime is missing.
class RuntimeNotInstalled : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// Loads one model id with a resolved device and compute type; throws on failure.
using SpeechModelLoader =
    std::function<std::shared_ptr<const SpeechModel>(const std::string& model_id, const std::string& device,
                                                     const std::string& compute_type)>;
// Replaces the loader every Transcriber uses (tests script it). An empty
// function restores the default: the Hugging Face cache (downloading what is
// missing), the network, the tokenizer and the voice-activity model beside the program.
void set_speech_model_loader(SpeechModelLoader loader);
// Throws std::runtime_error unless `path` names an existing regular file.
void require_audio_file(const std::string& path);
std::shared_ptr<const SpeechModel> default_speech_model_loader(const std::string& model_id, const std::string& device,
                                                               const std::string& compute_type);

// "auto" -> "cpu" (no CUDA detection here); on the CPU float16 computes as int8.
std::pair<std::string, std::string> resolve_device(const std::string& device, const std::string& compute_type);

// A recogniser segment is dropped: no-speech above 0.85, or log-probability
// below -1.5, or below -1.0 with no-speech above 0.5.
bool low_confidence(double avg_logprob, double no_speech_prob);
// Six words or more of which one (in lower case) makes up more than 0.6.
bool one_word_repeated(const std::string& text);
// The corrections applied in order to one text: literal, case-insensitive,
// anywhere in the text. A pair whose sides are equal ignoring case is skipped.
std::string apply_corrections(std::string text, const nlohmann::ordered_json& corrections);

class Transcriber {
public:
    explicit Transcriber(const nlohmann::ordered_json& config = nullptr);

    nlohmann::ordered_json config;

    // Loads the speech model unless one is loaded (once, however many threads
    // call); blocks for the whole load; throws on failure, leaving no model.
    void _load_model();
    std::shared_ptr<const SpeechModel> model() const;
    // Shares an already loaded model (the preloaded recogniser's).
    void set_model(std::shared_ptr<const SpeechModel> model);

    static std::string _medical_prompt(const std::string& language);

    // Decodes one audio file; returns the kept segments in time order.
    // `segment_callback` gets the texts kept so far (uncorrected), joined by
    // line feeds, after each kept segment; what it throws is ignored.
    Segments transcribe(const std::string& audio_path,
                        const std::function<void(const std::string&)>& segment_callback = {},
                        bool live_mode = false, const std::optional<std::string>& initial_prompt_override = {});

    Segments& _apply_corrections(Segments& segments) const;

    // The decoding settings of one mode.
    whisper::TranscribeOptions decode_options(bool live_mode, const std::string& prompt) const;

private:
    mutable std::mutex model_mutex_;
    std::mutex load_mutex_;
    std::shared_ptr<const SpeechModel> model_;
};

// The Transcriber as the streaming pipeline's chunk recogniser.
class TranscriberChunkRecognizer final : public ChunkRecognizer {
public:
    explicit TranscriberChunkRecognizer(std::shared_ptr<Transcriber> t) : t_(std::move(t)) {}
    void load_model() override { t_->_load_model(); }
    std::string medical_prompt(const std::string& language) override { return Transcriber::_medical_prompt(language); }
    std::vector<Segment> transcribe_live(const std::string& wav_path, const std::string& prompt) override {
        return t_->transcribe(wav_path, {}, true, prompt);
    }
    Transcriber& transcriber() { return *t_; }

private:
    std::shared_ptr<Transcriber> t_;
};

}  // namespace omb::engine
