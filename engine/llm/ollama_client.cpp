#include "engine/llm/ollama_client.h"

#include "engine/notes/answer_parser.h"
#include "engine/notes/journal_structurer.h"
#include "engine/llm/llm_log.h"
#include "engine/llm/llm_text.h"
#include "engine/notes/note_prompts.h"
#include "engine/notes/note_regex.h"
#include "engine/llm/ollama_model_tables.h"
#include "engine/omb_transcribe_config.h"
#include "platform/http_client.h"
#include "platform/utf8.h"

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <stdexcept>

namespace omb::engine {

using json = nlohmann::json;
using ojson = nlohmann::ordered_json;

std::string ollama_base_url() {
    const char* env = std::getenv("OLLAMA_HOST");
    std::string s = env ? utf8_strip(env) : "";
    if (s.empty()) return "http://127.0.0.1:11434";
    std::string scheme = "http", rest = s, port = "11434";
    if (auto p = s.find("://"); p != std::string::npos) {
        scheme = s.substr(0, p);
        rest = s.substr(p + 3);
        if (scheme == "http") port = "80";
        if (scheme == "https") port = "443";
    }
    std::string path;
    if (auto slash = rest.find('/'); slash != std::string::npos) {
        path = rest.substr(slash);
        rest = rest.substr(0, slash);
        while (!path.empty() && path.back() == '/') path.pop_back();
    }
    std::string host = rest;
    if (!rest.empty() && rest[0] == '[') {
        auto close = rest.find(']');
        host = rest.substr(0, close == std::string::npos ? rest.size() : close + 1);
        if (close != std::string::npos && close + 1 < rest.size() && rest[close + 1] == ':')
            port = rest.substr(close + 2);
    } else if (auto colon = rest.rfind(':'); colon != std::string::npos) {
        host = rest.substr(0, colon);
        if (colon + 1 < rest.size()) port = rest.substr(colon + 1);
    }
    if (host.empty()) host = "127.0.0.1";
    return scheme + "://" + host + ":" + port + path;
}

namespace {

std::string text_setting(const json& c, const char* key, const std::string& fallback) {
    if (c.is_object() && c.contains(key) && c[key].is_string()) return c[key].get<std::string>();
    return fallback;
}

double number_setting(const json& c, const char* key, double fallback) {
    if (c.is_object() && c.contains(key) && c[key].is_number()) return c[key].get<double>();
    return fallback;
}

std::string trim_slash(std::string s) {
    while (!s.empty() && s.back() == '/') s.pop_back();
    return s;
}

// The settings' built-in address stands for "wherever the runtime is": OLLAMA_HOST, when
// set, moves it, as it moves the writers' calls. An address the user chose stays.
std::string local_runtime_url(const std::string& setting) {
    return trim_slash(setting) == engine::kDefaultLlmUrl ? ollama_base_url() : setting;
}

std::string fmt_seconds(double s) {
    if (s == static_cast<long long>(s)) return std::to_string(static_cast<long long>(s));
    return fixed1(s);
}

struct StreamResult {
    std::string answer;
    int lines = 0;  // JSON lines read
};

// Error status of the runtime: its JSON "error" member, else the body.
[[noreturn]] void http_failure(const platform::http::Response& r) {
    std::string detail = utf8_substr(utf8_sanitize(r.body), 0, 200);
    json j = json::parse(r.body, nullptr, false);
    if (j.is_object() && j.contains("error"))
        detail = utf8_substr(j["error"].is_string() ? j["error"].get<std::string>() : j["error"].dump(), 0, 200);
    throw std::runtime_error("HTTP " + std::to_string(r.status) + ": " + detail);
}

// Streams one request; `on_piece` sees each non-empty piece, `on_done` the final line.
StreamResult stream(const std::string& url, const ojson& body, double timeout_s, bool chat,
                    const std::function<void(const std::string&, int)>& on_piece = nullptr,
                    const std::function<void(const json&, int)>& on_done = nullptr) {
    StreamResult out;
    int pieces = 0;
    auto r = platform::http::post_json_lines(url, body.dump(), timeout_s, [&](const std::string& line) {
        json j = json::parse(line, nullptr, false);
        if (!j.is_object()) return true;
        ++out.lines;
        // The runtime reports a failure inside the stream as an "error" line;
        // what came before it is not a whole answer.
        if (j.contains("error"))
            throw std::runtime_error(j["error"].is_string() ? j["error"].get<std::string>() : j["error"].dump());
        std::string piece;
        if (chat) {
            if (j.contains("message") && j["message"].is_object() && j["message"].contains("content") &&
                j["message"]["content"].is_string())
                piece = j["message"]["content"].get<std::string>();
        } else if (j.contains("response") && j["response"].is_string()) {
            piece = j["response"].get<std::string>();
        }
        out.answer += piece;
        if (!piece.empty() && on_piece) on_piece(piece, pieces++);
        if (j.contains("done") && j["done"].is_boolean() && j["done"].get<bool>()) {
            if (on_done) on_done(j, out.lines);
            return false;
        }
        return true;
    });
    if (r.status < 200 || r.status >= 300) http_failure(r);
    out.answer = utf8_sanitize(out.answer);
    return out;
}

ojson generate_body(const std::string& model, const std::string& system, const std::string& prompt,
                    int num_predict, std::optional<int> num_ctx) {
    ojson options = ojson::object();
    options["temperature"] = 0.2;
    options["num_predict"] = num_predict;
    if (num_ctx) options["num_ctx"] = *num_ctx;
    ojson b = ojson::object();
    b["model"] = model;
    b["system"] = system;
    b["prompt"] = prompt;
    b["stream"] = true;
    b["keep_alive"] = "45m";
    b["options"] = options;
    return b;
}

ojson chat_body(const std::string& model, const std::string& system, const std::string& prompt,
                int num_predict, int num_ctx) {
    ojson options = ojson::object();
    options["temperature"] = 0.2;
    options["num_predict"] = num_predict;
    options["num_ctx"] = num_ctx;
    ojson sys = ojson::object();
    sys["role"] = "system";
    sys["content"] = system;
    ojson user = ojson::object();
    user["role"] = "user";
    user["content"] = prompt;
    ojson b = ojson::object();
    b["model"] = model;
    b["messages"] = ojson::array({sys, user});
    b["stream"] = true;
    b["think"] = false;
    b["keep_alive"] = "45m";
    b["options"] = options;
    return b;
}

std::size_t filled_entries(const Note& note) {
    std::size_t n = 0;
    for (auto& [k, v] : note.items()) {
        bool empty = v.is_null() || (v.is_string() && v.get<std::string>().empty()) ||
                     ((v.is_array() || v.is_object()) && v.empty());
        if (!empty) ++n;
    }
    return n;
}

void replace_all(std::string& s, const std::string& from, const std::string& to) {
    for (std::size_t p = 0; (p = s.find(from, p)) != std::string::npos; p += to.size()) s.replace(p, from.size(), to);
}

}  // namespace

namespace note_request {

void guess_speakers(Segments& segments, const NotePromptView& view) {
    const auto& dc = view.doctor_cues.empty() ? JournalStructurer::DOCTOR_CUES : view.doctor_cues;
    const auto& pc = view.patient_cues.empty() ? JournalStructurer::PATIENT_CUES : view.patient_cues;
    for (auto& s : segments) {
        if (!s.speaker.empty()) continue;
        auto [d, p] = count_speaker_cues(utf8_lower(utf8_sanitize(s.text)), dc, pc);
        if (d > p) s.speaker = view.speaker_doctor;
        else if (p > d) s.speaker = view.speaker_patient;
    }
}

std::string transcript(const Segments& segments) {
    std::vector<std::string> lines;
    for (auto& s : segments)
        lines.push_back(s.speaker.empty() ? s.text : "[" + s.speaker + "] " + s.text);
    std::string t = utf8_sanitize(join(lines, "\n"));
    return utf8_strip(t).empty() ? std::string() : t;
}

bool mentions_referral(const Segments& segments, const NotePromptView& view) {
    std::vector<std::string> texts;
    for (auto& s : segments) texts.push_back(utf8_sanitize(s.text));
    // At the start of a word: "ct " must not match "fact ".
    return omb::engine::mentions_referral(view.referral_keywords, join(texts, " "));
}

}  // namespace note_request

OllamaSummarizer::OllamaSummarizer(const json& cfg, NotePromptSource prompts)
    : config(cfg.is_object() ? cfg : json::object()),
      url(trim_slash(local_runtime_url(text_setting(config, "llm_url", engine::kDefaultLlmUrl)))),
      model(text_setting(config, "llm_model", "mistral")),
      timeout(number_setting(config, "llm_timeout", 120)),
      prompts_(std::move(prompts)) {}

NotePromptView OllamaSummarizer::view() const { return prompts_ ? prompts_() : current_note_prompts(); }

std::vector<std::string> OllamaSummarizer::list_available_models() const {
    try {
        auto r = platform::http::get(url + "/api/tags", 3.0);
        if (r.status != 200) return {};
        json j = json::parse(r.body, nullptr, false);
        std::vector<std::string> names;
        if (!j.is_object() || !j.contains("models") || !j["models"].is_array()) return {};
        for (auto& m : j["models"])
            if (m.is_object() && m.contains("name") && m["name"].is_string()) names.push_back(m["name"]);
        return names;
    } catch (const std::exception&) {
        return {};
    }
}

bool OllamaSummarizer::is_available() const {
    // The exact model, name and tag: another size of the same family is a
    // different model, and a bare name means its "latest" tag.
    auto full = [](const std::string& m) { return m.find(':') == std::string::npos ? m + ":latest" : m; };
    std::string wanted = full(model);
    for (auto& name : list_available_models())
        if (full(name) == wanted) return true;
    return false;
}

bool OllamaSummarizer::is_small_model() const { return ollama_models::is_small(model); }

void OllamaSummarizer::set_model(const std::string& model_name) {
    model = model_name;
    config["llm_model"] = model_name;
}

MaybeNote OllamaSummarizer::_parse_response(const std::string& text, const NotePromptView& v) {
    return parse_response(text, v);
}

ojson OllamaSummarizer::_parse_actions(const std::string& text) { return parse_actions(text); }

std::optional<std::string> OllamaSummarizer::summarize_chunk(const Segments& segments) const {
    try {
        std::string t = note_request::transcript(segments);
        if (t.empty()) return std::nullopt;
        NotePromptView v = view();
        double wait = is_small_model() ? timeout : std::max(timeout, 900.0);
        auto r = stream(url + "/api/generate", generate_body(model, v.chunk_prompt, t, 256, std::nullopt), wait, false);
        std::string answer = utf8_strip(r.answer);
        if (answer.empty() || utf8_lower(answer) == "tomt") return std::nullopt;
        return answer;
    } catch (const std::exception& e) {
        llm_log(std::string("  ❌ Chunk-sammanfattning fel: ") + e.what());
        return std::nullopt;
    }
}

MaybeNote OllamaSummarizer::merge_summaries(const std::vector<std::string>& chunk_summaries) const {
    if (chunk_summaries.empty()) return std::nullopt;
    try {
        NotePromptView v = view();
        std::vector<std::string> parts;
        for (std::size_t i = 0; i < chunk_summaries.size(); ++i)
            parts.push_back("Del " + std::to_string(i + 1) + ": " + chunk_summaries[i]);
        std::string numbered = join(parts, "\n\n");
        std::string system = v.merge_template;
        replace_all(system, "{n}", std::to_string(chunk_summaries.size()));
        std::string user = v.lang == "sv"
                               ? "SAMMANFATTNINGAR:\n\n" + numbered + "\n\nSLUTGILTIG JOURNALANTECKNING:"
                               : "SUMMARIES:\n\n" + numbered + "\n\nFINAL CLINICAL NOTE:";
        double wait = is_small_model() ? timeout : std::max(timeout, 900.0);
        auto t0 = std::chrono::steady_clock::now();
        auto r = stream(url + "/api/generate", generate_body(model, system, user, 1024, std::nullopt), wait, false);
        double secs = std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
        if (utf8_strip(r.answer).empty()) {
            llm_log("  ⚠️  Tomt merge-svar");
            return std::nullopt;
        }
        llm_log("  🔗 Merge klar (" + fixed1(secs) + "s, " + std::to_string(chunk_summaries.size()) + " delar)");
        return parse_response(r.answer, v);
    } catch (const std::exception& e) {
        llm_log(std::string("  ❌ Merge-fel: ") + e.what());
        return std::nullopt;
    }
}

OllamaSummarizer::NoteBudget OllamaSummarizer::note_budget(int words) const {
    NoteBudget b{};
    bool large = ollama_models::is_large_prompt(model);
    b.num_ctx = ollama_models::context_tokens(model);
    b.max_words = ollama_models::max_words(model);
    int budget = large ? 2048 : 1536;
    if (words > 1000) budget = 2048;
    else if (words > 500) budget = 1536;
    if (words < 200) budget = std::min(budget, 512);
    else if (words < 500) budget = std::min(budget, 1024);
    b.num_predict = budget;
    int mb = ollama_models::size_mb(model);
    double floor = mb >= 4000 ? 1200 + words / 4 : mb >= 2500 ? 480 + words / 8 : 180 + words / 8;
    b.timeout_s = std::max(timeout, floor);
    return b;
}

MaybeNote OllamaSummarizer::summarize(Segments& segments, const StreamCallback& stream_callback) const {
    NotePromptView v;
    try {
        v = view();
        note_request::guess_speakers(segments, v);
    } catch (const std::exception& e) {
        llm_log(std::string("  ❌ Ollama-fel: ") + e.what());
        return std::nullopt;
    }
    std::string t = note_request::transcript(segments);
    if (t.empty()) return std::nullopt;

    bool large = ollama_models::is_large_prompt(model);
    std::string system = large ? v.system_prompt_large : v.system_prompt_small;
    llm_log("  🤖 Sammanfattar med " + model + " (" + v.lang +
            (v.format_id.empty() ? "" : ", format=" + v.format_id) + ")...");
    NoteBudget limits = note_budget(0);
    llm_log("    Modell: " + model + " | ctx: " + std::to_string(limits.num_ctx) +
            " | max_words: " + std::to_string(limits.max_words));

    auto words = split_words(t);
    int count = static_cast<int>(words.size());
    std::optional<std::pair<int, int>> cut;
    if (count > limits.max_words) {
        words.resize(static_cast<std::size_t>(limits.max_words));
        t = join(words, " ");
        llm_log("    ⚠ Trunkerat " + std::to_string(count) + " → " + std::to_string(limits.max_words) +
                " ord (modellens kontextgräns)");
        cut = std::make_pair(count, limits.max_words);
        count = limits.max_words;
    }
    NoteBudget b = note_budget(count);
    // Before the short-transcript caps: the log shows the budget by length.
    int by_words = count > 1000 ? 2048 : count > 500 ? 1536 : (large ? 2048 : 1536);
    llm_log("    Transkription: " + std::to_string(count) + " ord, max_tokens: " + std::to_string(by_words));

    std::string hints;
    if (note_request::mentions_referral(segments, v)) {
        hints += v.referral_hint;
        llm_log("    📨 Remiss detekterad → remiss-hint injicerad");
    }
    hints += v.actions_hint;

    try {
        std::string name = v.doctor_name;
        auto name_words = split_words(name);
        std::string first = name_words.empty() ? "Läkaren" : name_words.front();
        std::string user;
        if (v.lang == "sv") {
            user = !name.empty() ? "Läkaren heter " + name + " (allt " + first +
                                       " säger är LÄKARENS ord, inte patientens)."
                                 : "Skriv en journalanteckning baserat på följande transkription.";
            user += hints + "\n\nTRANSKRIPTION:\n\n" + t + "\n\nJOURNALANTECKNING:";
        } else {
            user = !name.empty() ? "The physician is " + name + "."
                                 : "Write a clinical note based on the following transcript.";
            user += hints + "\n\nTRANSCRIPT:\n\n" + t + "\n\nCLINICAL NOTE:";
        }
        std::string lower_model = utf8_lower(model);
        bool chat = lower_model.find("qwen3") != std::string::npos;
        ojson body = chat ? chat_body(model, system, user, b.num_predict, b.num_ctx)
                          : generate_body(model, system, user, b.num_predict, b.num_ctx);
        llm_log("    Timeout: " + fmt_seconds(b.timeout_s) + "s per chunk (streaming), API: " +
                (chat ? "chat" : "generate"));

        auto on_piece = [&](const std::string& piece, int i) {
            // The log is a support file: sizes, never the patient's words.
            if (i < 3) llm_log("    chunk[" + std::to_string(i) + "]: " + std::to_string(utf8_length(piece)) + " tecken");
            if (!stream_callback) return;
            try {
                stream_callback(piece);
            } catch (const std::exception& e) {
                llm_log(std::string("  ⚠️ Stream callback fel: ") + e.what());
            } catch (...) {
                llm_log("  ⚠️ Stream callback fel: okänt fel");
            }
        };
        auto on_done = [&](const json& done, int lines) {
            auto ns = [&](const char* k) { return done.contains(k) && done[k].is_number() ? done[k].get<double>() : 0.0; };
            double total = ns("total_duration");
            if (total != 0)
                llm_log("    ⏱ Total: " + fixed1(total / 1e9) + "s, Eval: " + fixed1(ns("eval_duration") / 1e9) +
                        "s, Chunks: " + std::to_string(lines));
        };
        auto r = stream(url + (chat ? "/api/chat" : "/api/generate"), body, b.timeout_s, chat, on_piece, on_done);

        std::string answer = r.answer;
        std::size_t raw_length = utf8_length(answer);
        if (answer.find("<think>") != std::string::npos) {
            if (answer.find("</think>") == std::string::npos) {
                llm_log("    🧠 Ofullständigt <think>-block (" + std::to_string(raw_length) + " tecken) — ingen output");
                answer.clear();
            } else {
                static const NoteRegex block(R"(<think>[\s\S]*?</think>)");
                if (auto m = block.match(answer)) {
                    llm_log("    🧠 Rensar <think>-block (" + std::to_string(utf8_length((*m)[0])) + " tecken)");
                    answer = block.replace_all(answer, "");
                }
                answer = utf8_strip(answer);
            }
        }
        if (utf8_strip(answer).empty()) {
            llm_log("  ⚠️  Tomt LLM-svar (" + std::to_string(r.lines) + " chunks mottagna, " +
                    std::to_string(raw_length) + " raw tecken)");
            return std::nullopt;
        }

        llm_log("  LLM-svar: " + std::to_string(utf8_length(answer)) + " tecken, " +
                std::to_string(split_lines(answer).size()) + " rader");

        MaybeNote note = parse_response(answer, v);
        if (!note) {
            llm_log("  ⚠️  Kunde inte parsa LLM-svar");
            return std::nullopt;
        }
        llm_log("  ✅ Sammanfattning klar — " + std::to_string(filled_entries(*note)) + " rubriker");
        if (cut) (*note)["_truncated"] = {{"words", cut->first}, {"kept", cut->second}};
        return note;
    } catch (const std::exception& e) {
        llm_log(std::string("  ❌ Ollama-fel: ") + e.what());
        return std::nullopt;
    }
}

}  // namespace omb::engine
