#include "engine/cli/cli_commands.h"

#include "engine/pipeline/batch_pipeline.h"
#include "engine/notes/journal_structurer.h"
#include "engine/pipeline/ollama_pipeline_adapter.h"
#include "engine/omb_transcribe_config.h"
#include "engine/pipeline/streaming_pipeline.h"
#include "engine/transcriber.h"
#include "platform/utf8.h"

#include <signal.h>

#include <chrono>
#include <filesystem>
#include <iostream>
#include <thread>

namespace omb::engine::cli {

namespace {

Segment seg(double start, double end, const char* text, const char* speaker = "") {
    return Segment{start, end, text, speaker};
}

// A consultation about chest pain on exertion.
Segments consultation_sample() {
    return {
        seg(0.0, 3.2, "Hej och välkommen, vad kan jag hjälpa dig med idag?", "Läkare"),
        seg(3.5, 9.8, "Jag har haft ont i bröstet när jag går i trappor de senaste två veckorna.", "Patient"),
        seg(10.1, 13.4, "Hur känns smärtan, och strålar den någonstans?", "Läkare"),
        seg(13.8, 20.5, "Det är som ett tryck mitt i bröstet som går ut i vänster arm, det går över när jag vilar.",
            "Patient"),
        seg(21.0, 24.2, "Tar du några mediciner för närvarande?", "Läkare"),
        seg(24.6, 29.9, "Jag tar Enalapril tio milligram för blodtrycket och Atorvastatin på kvällen.", "Patient"),
        seg(30.5, 36.8, "Hjärtat: regelbunden rytm, inga blåsljud. Blodtryck 150 över 90.", "Läkare"),
        seg(37.2, 41.6, "Lungorna: vesikulära andningsljud bilateralt, inga rassel.", "Läkare"),
        seg(42.0, 50.3, "Bedömningen är misstänkt stabil kärlkramp. Jag skriver en remiss till kardiologen för arbetsprov.",
            "Läkare"),
        seg(50.8, 56.1, "Vi tar också blodprover och ett EKG idag, och du får Nitroglycerin vid behov.", "Läkare"),
        seg(56.5, 58.9, "Okej, tack så mycket.", "Patient"),
        seg(59.2, 62.0, "Hör av dig direkt om smärtan kommer i vila. Ha det bra!", "Läkare"),
    };
}

// A headache consultation in two live chunks, without speakers.
std::vector<Segments> streaming_sample() {
    return {
        {seg(0.0, 4.0, "Hej, vad har hänt sedan sist?"),
         seg(4.5, 10.0, "Jag har haft huvudvärk varje dag i tre veckor, mest på eftermiddagen."),
         seg(10.5, 14.0, "Har du haft illamående eller synstörningar?"),
         seg(14.5, 19.0, "Lite illamående ibland men ingen synpåverkan."),
         seg(19.5, 24.0, "Tar du något mot värken?")},
        {seg(0.0, 5.0, "Neurologiskt status utan anmärkning, blodtryck 130 över 80."),
         seg(5.5, 11.0, "Bedömningen är spänningshuvudvärk utan tecken på allvarlig orsak."),
         seg(11.5, 16.0, "Jag skriver ut Naproxen 500 milligram vid behov, högst två gånger dagligen."),
         seg(16.5, 21.0, "Återbesök om fyra veckor om det inte blir bättre."),
         seg(21.5, 24.0, "Tack och hej då.")},
    };
}

int headings_with_text(const Note& note) {
    int n = 0;
    for (auto& [k, v] : note.items())
        if (!k.empty() && k[0] != '_' && v.is_string() && !utf8_strip(v.get<std::string>()).empty()) ++n;
    return n;
}

nlohmann::ordered_json settings_for(const std::string& model) {
    nlohmann::ordered_json config = DEFAULT_CONFIG();
    config["model"] = model;
    return config;
}

void wait_seconds(int seconds) { std::this_thread::sleep_for(std::chrono::seconds(seconds)); }

// Enter, the end of the input or an interrupt.
void wait_for_enter() {
    struct sigaction sa{}, old{};
    sa.sa_handler = [](int) {};
    sigemptyset(&sa.sa_mask);
    sa.sa_flags = 0;  // no restart: the read returns on an interrupt
    sigaction(SIGINT, &sa, &old);
    std::string line;
    std::getline(std::cin, line);
    sigaction(SIGINT, &old, nullptr);
}

}  // namespace

void test_pipeline_offline(std::ostream& out) {
    out << "=== Test: Offline pipeline (utan Whisper) ===" << std::endl;
    JournalStructurer structurer;
    Note note = structurer.structure_rule_based(consultation_sample());
    out << JournalStructurer::format_for_display(note) << "\n";
    out << "--- TC-format (rubrik → text) ---" << "\n";
    for (const std::string& h : structurer.headings) {
        auto it = note.find(h);
        if (it == note.end() || !it->is_string() || it->get<std::string>().empty()) continue;
        const std::string text = it->get<std::string>();
        out << "  " << h << ": " << utf8_substr(text, 0, 80) << (utf8_length(text) > 80 ? "..." : "") << "\n";
    }
    out.flush();
}

void test_streaming_offline(std::ostream& out) {
    out << "=== Test: Streaming pipeline (offline simulering) ===" << std::endl;
    auto chunks = streaming_sample();
    Segments all;
    for (std::size_t i = 0; i < chunks.size(); ++i) {
        for (Segment s : chunks[i]) {
            s.start += 60.0 * static_cast<double>(i);
            s.end += 60.0 * static_cast<double>(i);
            all.push_back(s);
        }
        out << "Chunk " << i << ": +" << chunks[i].size() << " segment (totalt " << all.size() << ")\n";
    }
    JournalStructurer structurer;
    Note note = structurer.structure_rule_based(all);
    out << JournalStructurer::format_for_display(note) << "\n";
    out << "--- Streaming-statistik ---\n";
    out << "Chunks: " << chunks.size() << "\n";
    out << "Segment: " << all.size() << "\n";
    out << "Rubriker med text: " << headings_with_text(note) << "\n";
    out.flush();
}

std::string test_recording(std::ostream& out, int duration, AudioSourceFactory source) {
    out << "=== Test: Inspelning (" << duration << "s) ===" << "\n";
    out << "Spelar in " << duration << " sekunder..." << std::endl;
    AudioRecorder recorder(16000, 1, std::nullopt, std::move(source));
    recorder.start();
    wait_seconds(duration);
    auto path = recorder.stop();
    if (!path) return {};
    std::error_code ec;
    out << "Filstorlek: " << std::filesystem::file_size(*path, ec) << " bytes" << std::endl;
    return *path;
}

int run_record(std::ostream& out, std::ostream& err, int duration, AudioSourceFactory source) {
    try {
        std::string path = test_recording(out, duration, std::move(source));
        if (path.empty()) {
            err << "❌ Inget ljud spelades in" << std::endl;
            return 1;
        }
        out << "Inspelad fil: " << path << std::endl;
        return 0;
    } catch (const std::exception& e) {
        err << "❌ " << e.what() << std::endl;
        return 1;
    }
}

int run_pipeline(std::ostream& out, std::ostream& err, const std::string& model, const std::string& file,
                 int duration, bool diarize, AudioSourceFactory source) {
    try {
        nlohmann::ordered_json config = settings_for(model);
        config["diarization"] = diarize;
        BatchParts parts;
        parts.audio_source = std::move(source);
        TranscriptionPipeline pipeline(config, std::move(parts));
        MaybeNote note;
        if (!file.empty()) {
            note = pipeline.process(file);
        } else {
            out << "Spelar in " << duration << " sekunder..." << std::endl;
            pipeline.start_recording();
            wait_seconds(duration);
            note = pipeline.stop_and_process();
        }
        if (!note) return 1;
        out << pipeline.format() << std::endl;
        return 0;
    } catch (const std::exception& e) {
        std::cout.flush();
        err << "❌ " << e.what() << std::endl;
        return 1;
    }
}

int run_stream(std::ostream& out, std::ostream& err, const std::string& model, int chunk_seconds) {
    try {
        nlohmann::ordered_json config = settings_for(model);
        PipelineParts parts;
        parts.transcriber = std::make_shared<TranscriberChunkRecognizer>(std::make_shared<Transcriber>(config));
        if (config.value("llm_enabled", false))
            parts.summarizer = std::make_shared<OllamaNoteSummarizer>(nlohmann::json(config));
        StreamingPipeline pipeline(config, std::move(parts), chunk_seconds);
        pipeline.start();
        out << "Streaming-inspelning (" << chunk_seconds << "s chunks)." << "\n";
        out << "Tryck Enter för att stoppa..." << std::endl;
        wait_for_enter();
        Note note = pipeline.stop();
        out << pipeline.format(note) << std::endl;
        return 0;
    } catch (const std::exception& e) {
        std::cout.flush();
        err << "❌ " << e.what() << std::endl;
        return 1;
    }
}

}  // namespace omb::engine::cli
