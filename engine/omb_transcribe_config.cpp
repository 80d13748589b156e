#include "engine/omb_transcribe_config.h"

namespace omb::engine {

const nlohmann::ordered_json& DEFAULT_CONFIG() {
    static const nlohmann::ordered_json config = [] {
        nlohmann::ordered_json c;
        c["model"] = "KBLab/kb-whisper-small";
        c["language"] = "sv";
        c["device"] = "auto";
        c["compute_type"] = "float16";
        c["sample_rate"] = 16000;
        c["channels"] = 1;
        c["audio_device"] = nullptr;
        c["vad_threshold"] = 0.6;
        c["min_silence_ms"] = 2000;
        c["llm_enabled"] = true;
        c["llm_url"] = kDefaultLlmUrl;
        c["llm_model"] = "gemma4:e4b";
        c["llm_timeout"] = 180;
        c["diarization"] = false;
        c["hf_token"] = "";
        c["journal_headings"] = {"Aktuellt", "Allmäntillstånd", "Psykiskt status", "Hjärta", "Lungor",
                                 "Buk",      "Neurologi",       "Hud",             "Bedömning", "Ordination"};
        c["filter_phrases"] = {
            "hej", "hej hej", "hej hej hej", "hej och välkommen", "välkommen", "välkommen hit", "tack", "tack tack",
            "tack så mycket", "tack för idag", "tack för att du kom", "tack för besöket", "ha det bra",
            "ha det så bra", "hej då", "adjö", "vi ses", "vi hörs", "vi ses snart", "varsågod", "varsågod och sitt",
            "varsågod och sätt dig", "ja tack", "nej tack", "okej tack", "bra", "okej", "ja", "nej", "mm", "mhm",
            "jaha", "jaså", "just det", "precis", "absolut", "exakt", "japp", "förstår", "jag förstår"};
        c["filler_words"] = {"ehm", "öh", "öhm", "eh", "ah", "uhm", "um", "hmm", "liksom", "typ", "alltså", "asså",
                             "ba", "bara", "så att säga", "på nåt sätt", "på något sätt"};
        nlohmann::ordered_json corr = nlohmann::ordered_json::object();
        const char* pairs[][2] = {
            {"e g f r", "eGFR"}, {"hb a1c", "HbA1c"}, {"hba 1c", "HbA1c"}, {"h b a 1c", "HbA1c"},
            {"t s h", "TSH"}, {"b m i", "BMI"}, {"c r p", "CRP"}, {"a l a t", "ALAT"}, {"a s a t", "ASAT"},
            {"l d l", "LDL"}, {"h d l", "HDL"}, {"s s r i", "SSRI"}, {"a c e-hämmare", "ACE-hämmare"},
            {"a c e hämmare", "ACE-hämmare"}, {"blodtryck", "blodtryck"}, {"metformine", "metformin"},
            {"attor vastatin", "atorvastatin"}, {"atorva statin", "atorvastatin"}, {"losartane", "losartan"},
            {"amlodipin", "amlodipin"}};
        for (auto& p : pairs) corr[p[0]] = p[1];
        c["corrections"] = corr;
        return c;
    }();
    return config;
}

}  // namespace omb::engine
