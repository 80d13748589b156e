#include "engine/transcriber.h"

#include "engine/engine_language_state.h"
#include "engine/omb_transcribe_config.h"
#include "engine/speech_model_cache.h"
#include "engine/whisper/audio_decode.h"
#include "platform/log_sink.h"
#include "platform/utf8.h"

#include <cmath>
#include <cstdio>
#include <filesystem>
#include <map>
#include <sstream>

namespace omb::engine {
namespace {

std::mutex g_mutex;
SpeechModelLoader g_loader;

SpeechModelLoader current_loader() {
    std::lock_guard<std::mutex> l(g_mutex);
    return g_loader ? g_loader : SpeechModelLoader(default_speech_model_loader);
}

using platform::log_line;

std::string text_setting(const nlohmann::ordered_json& c, const char* key, const char* fallback) {
    auto it = c.find(key);
    return it != c.end() && it->is_string() ? it->get<std::string>() : std::string(fallback);
}

double round2(double v) { return std::round(v * 100.0) / 100.0; }

// Code points with their byte offsets, lower-cased, for case-insensitive matching.
struct Folded {
    std::vector<std::string> cps;    // lower-cased code points
    std::vector<std::size_t> start;  // byte offset of each code point in the source, plus the end
};

Folded fold(const std::string& s) {
    Folded f;
    std::size_t i = 0;
    while (i < s.size()) {
        auto c = static_cast<unsigned char>(s[i]);
        std::size_t n = c < 0x80 ? 1 : (c >> 5) == 6 ? 2 : (c >> 4) == 14 ? 3 : (c >> 3) == 30 ? 4 : 1;
        if (i + n > s.size()) n = s.size() - i;
        f.start.push_back(i);
        f.cps.push_back(utf8_lower(s.substr(i, n)));
        i += n;
    }
    f.start.push_back(s.size());
    return f;
}

std::string replace_folded(const std::string& text, const std::string& from, const std::string& to) {
    const Folded t = fold(text), p = fold(from);
    if (p.cps.empty() || t.cps.size() < p.cps.size()) return text;
    std::string out;
    std::size_t i = 0, copied = 0;
    while (i + p.cps.size() <= t.cps.size()) {
        bool match = true;
        for (std::size_t k = 0; k < p.cps.size() && match; ++k) match = t.cps[i + k] == p.cps[k];
        if (match) {
            out.append(text, copied, t.start[i] - copied);
            out += to;
            i += p.cps.size();
            copied = t.start[i];
        } else {
            ++i;
        }
    }
    out.append(text, copied, std::string::npos);
    return out;
}

}  // namespace

void require_audio_file(const std::string& path) {
    std::error_code ec;
    const auto st = std::filesystem::status(path, ec);
    if (ec || !std::filesystem::exists(st)) throw std::runtime_error("Ljudfilen finns inte: " + path);
    // Opening a pipe or a device for reading waits for a writer that may never come.
    if (!std::filesystem::is_regular_file(st))
        throw std::runtime_error("Inte en vanlig ljudfil (en pipe, en enhet eller en mapp): " + path);
}

void set_speech_model_loader(SpeechModelLoader loader) {
    {
        std::lock_guard<std::mutex> l(g_mutex);
        g_loader = std::move(loader);
    }
    clear_speech_model_cache();  // models of the old loader are not handed out again
}

std::pair<std::string, std::string> resolve_device(const std::string& device, const std::string& compute_type) {
    std::string d = device == "cuda" ? "cuda" : "cpu";
    std::string c = compute_type;
    if (d == "cpu" && c == "float16") c = "int8";
    return {d, c};
}

bool low_confidence(double avg_logprob, double no_speech_prob) {
    if (no_speech_prob > 0.85) return true;
    return avg_logprob < -1.5 || (avg_logprob < -1.0 && no_speech_prob > 0.5);
}

bool one_word_repeated(const std::string& text) {
    std::vector<std::string> words;
    std::istringstream in(text);
    for (std::string w; in >> w;) words.push_back(utf8_lower(w));
    if (words.size() < 6) return false;
    std::map<std::string, int> count;
    int top = 0;
    for (const auto& w : words) top = std::max(top, ++count[w]);
    return static_cast<double>(top) / static_cast<double>(words.size()) > 0.6;
}

std::string apply_corrections(std::string text, const nlohmann::ordered_json& corrections) {
    if (!corrections.is_object()) return text;
    for (const auto& [from, to] : corrections.items()) {
        if (!to.is_string() || from.empty()) continue;
        const std::string replacement = to.get<std::string>();
        if (utf8_lower(from) == utf8_lower(replacement)) continue;  // would only change the case of the text
        text = replace_folded(text, from, replacement);
    }
    return text;
}

Transcriber::Transcriber(const nlohmann::ordered_json& c) : config(c.is_object() ? c : DEFAULT_CONFIG()) {}

std::shared_ptr<const SpeechModel> Transcriber::model() const {
    std::lock_guard<std::mutex> l(model_mutex_);
    return model_;
}

void Transcriber::set_model(std::shared_ptr<const SpeechModel> m) {
    std::lock_guard<std::mutex> l(model_mutex_);
    model_ = std::move(m);
}

void Transcriber::_load_model() {
    if (model()) return;
    std::lock_guard<std::mutex> load(load_mutex_);  // a second caller waits for the first load
    if (model()) return;
    const std::string id = text_setting(config, "model", "KBLab/kb-whisper-small");
    auto [device, compute] = resolve_device(text_setting(config, "device", "auto"),
                                            text_setting(config, "compute_type", "float16"));
    SpeechModelLoader loader = current_loader();
    // Through the process-wide cache: a model another transcriber holds or is
    // loading right now is shared, not loaded a second time.
    auto load_one = [&](const std::string& model_id, const char* done) {
        bool here = false;
        auto m = shared_speech_model(model_id, device, compute, [&] {
            log_line("  Laddar " + model_id + " (" + device + ", " + compute + ")...");
            return loader(model_id, device, compute);
        }, &here);
        if (here) log_line(done + model_id);
        return m;
    };
    std::shared_ptr<const SpeechModel> loaded;
    try {
        loaded = load_one(id, "  ✅ Modell laddad: ");
    } catch (const RuntimeNotInstalled&) {
        throw;
    } catch (const std::exception& e) {
        // The active language's fall-back model, tried once.
        const std::string fallback = whisper_fallback_model();
        if (fallback.empty() || fallback == id) throw;
        log_line("  ⚠️  " + id + " misslyckades: " + e.what());
        log_line("  ↩️  Fallback: " + fallback + "...");
        loaded = load_one(fallback, "  ✅ Fallback-modell laddad: ");
    }
    if (!loaded || !loaded->network || !loaded->tokenizer) throw std::runtime_error("the speech model loader returned no model");
    set_model(std::move(loaded));
}

std::string Transcriber::_medical_prompt(const std::string& language) {
    if (language == "sv")
        return "Medicinskt samtal. Journalanteckning: anamnes, status, bedömning, åtgärd. Kontaktorsak, socialt, "
               "tobak, alkohol, mätvärden, blodtryck, puls, saturation, allmäntillstånd.";
    if (language == "de")
        return "Medizinisches Gespräch. Arztbrief: Anamnese, Befund, Diagnose, Therapie. Blutdruck, Puls, "
               "Sauerstoffsättigung.";
    return "Medical consultation. Clinical note: history, examination, assessment, plan. Blood pressure, pulse, "
           "oxygen saturation.";
}

whisper::TranscribeOptions Transcriber::decode_options(bool live_mode, const std::string& prompt) const {
    whisper::TranscribeOptions o;
    o.language = text_setting(config, "language", "sv");
    o.beam_size = live_mode ? 5 : 10;
    o.best_of = live_mode ? 1 : 3;
    o.repetition_penalty = 1.2f;
    o.no_repeat_ngram_size = 3;
    o.condition_on_previous_text = true;
    o.initial_prompt = prompt;
    o.vad_filter = true;
    auto th = config.find("vad_threshold");
    o.vad_options.threshold = th != config.end() && th->is_number() ? th->get<float>() : 0.6f;
    auto ms = config.find("min_silence_ms");
    o.vad_options.min_silence_duration_ms = ms != config.end() && ms->is_number() ? ms->get<int>() : 2000;
    return o;
}

Segments Transcriber::transcribe(const std::string& audio_path,
                                 const std::function<void(const std::string&)>& segment_callback, bool live_mode,
                                 const std::optional<std::string>& initial_prompt_override) {
    require_audio_file(audio_path);  // before the model: a wrong path fails at once
    _load_model();
    std::shared_ptr<const SpeechModel> m = model();
    const std::string prompt = initial_prompt_override && !initial_prompt_override->empty()
                                   ? *initial_prompt_override
                                   : _medical_prompt(text_setting(config, "language", "sv"));
    const whisper::TranscribeOptions options = decode_options(live_mode, prompt);
    log_line("  Transkriberar " + std::filesystem::path(audio_path).filename().string() + " (" +
             (live_mode ? "live" : "file") + ", beam=" + std::to_string(options.beam_size) + ")...");

    // Pulled in pieces: a long recording is never held whole.
    whisper::AudioFileSource audio(audio_path, whisper::vad::kSampleRate);
    Segments kept;
    int dropped = 0;
    std::string joined;
    const whisper::TranscriptionInfo info = whisper::transcribe(
        *m->network, *m->tokenizer, audio, options,
        [&](const whisper::Segment& s) {
            std::string text = utf8_strip(s.text);
            if (text.empty()) return true;
            if (low_confidence(s.avg_logprob, s.no_speech_prob) || one_word_repeated(text)) {
                ++dropped;
                return true;
            }
            kept.push_back({round2(s.start), round2(s.end), text, ""});
            if (segment_callback) {
                joined += (joined.empty() ? "" : "\n") + text;
                try {
                    segment_callback(joined);
                } catch (...) {
                    // A failing progress display must not stop the transcription.
                }
            }
            return true;
        },
        m->vad.get());
    if (dropped > 0) log_line("  ⚠️ " + std::to_string(dropped) + " segment filtrerade (låg confidence / icke-svenska)");
    _apply_corrections(kept);
    char secs[32];
    std::snprintf(secs, sizeof secs, "%.0f", info.duration);
    log_line("  ✅ " + std::to_string(kept.size()) + " segment transkriberade (" + secs + "s ljud)");
    return kept;
}

Segments& Transcriber::_apply_corrections(Segments& segments) const {
    auto it = config.find("corrections");
    if (it == config.end() || !it->is_object() || it->empty()) return segments;
    for (Segment& s : segments) s.text = apply_corrections(s.text, *it);
    return segments;
}

}  // namespace omb::engine
