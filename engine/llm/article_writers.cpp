#include "engine/llm/article_writers.h"

#include "engine/llm/llm_log.h"
#include "engine/llm/llm_text.h"
#include "engine/llm/writer_prompts.h"
#include "platform/http_client.h"
#include "platform/utf8.h"

#define PCRE2_CODE_UNIT_WIDTH 8
#include <pcre2.h>

#include <stdexcept>

namespace omb::engine::writers {

using json = nlohmann::json;
using ojson = nlohmann::ordered_json;

namespace {

constexpr const char* kCloudModel = "claude-haiku-4-5";
constexpr const char* kServiceKeyHeader = "X-Ombrix-Key";

std::string replace_all(std::string s, const std::string& from, const std::string& to) {
    for (std::size_t at = s.find(from); at != std::string::npos; at = s.find(from, at + to.size()))
        s.replace(at, from.size(), to);
    return s;
}

// Every match of `pattern` replaced by `replacement` ($1 names a group).
// Lines: ^ and $ match at every line.
std::string substitute(const std::string& text, const char* pattern, const char* replacement, bool lines) {
    int err = 0;
    PCRE2_SIZE off = 0;
    uint32_t opts = PCRE2_UTF | PCRE2_UCP | (lines ? PCRE2_MULTILINE : 0);
    pcre2_code* code = pcre2_compile(reinterpret_cast<PCRE2_SPTR>(pattern), PCRE2_ZERO_TERMINATED, opts, &err, &off,
                                     nullptr);
    if (!code) throw std::logic_error(std::string("bad pattern ") + pattern);
    std::string out(text.size() * 2 + 64, '\0');
    for (int attempt = 0; attempt < 2; ++attempt) {
        PCRE2_SIZE len = out.size();
        int rc = pcre2_substitute(code, reinterpret_cast<PCRE2_SPTR>(text.data()), text.size(), 0,
                                  PCRE2_SUBSTITUTE_GLOBAL | PCRE2_SUBSTITUTE_OVERFLOW_LENGTH, nullptr, nullptr,
                                  reinterpret_cast<PCRE2_SPTR>(replacement), PCRE2_ZERO_TERMINATED,
                                  reinterpret_cast<PCRE2_UCHAR*>(out.data()), &len);
        if (rc >= 0) {
            out.resize(len);
            pcre2_code_free(code);
            return out;
        }
        if (rc != PCRE2_ERROR_NOMEMORY) break;
        out.assign(len + 1, '\0');
    }
    pcre2_code_free(code);
    return text;
}

MaybeNote article(const std::string& text) {
    Note n = Note::object();
    n["_article"] = text;
    return n;
}

void hand_to(const StreamCallback& cb, const std::string& piece) {
    if (!cb) return;
    try {
        cb(piece);
    } catch (...) {
        // A failing display must not cost the article.
    }
}

// The error text of a runtime reply: its "error" member when it has one.
std::string runtime_error_text(const platform::http::Response& r) {
    json j = json::parse(utf8_sanitize(r.body), nullptr, false);
    if (j.is_object() && j.contains("error")) {
        const json& e = j["error"];
        return e.is_string() ? e.get<std::string>() : e.dump();
    }
    return "HTTP " + std::to_string(r.status);
}

std::string first80(const std::string& s) { return utf8_substr(utf8_sanitize(s), 0, 80); }

// The service's base address when it may receive a transcript, else the reason.
bool service_base(const CloudOptions& options, std::string& base, std::string& problem) {
    if (options.ai_consent != "cloud") {
        problem = "Molnbearbetning är inte vald: texten skrivs bara lokalt.";
        return false;
    }
    return service_base_url(options.service_url, base, problem);
}

}  // namespace

std::string transcript(const Segments& segments) {
    std::vector<std::string> lines;
    for (const Segment& s : segments) lines.push_back(s.speaker.empty() ? s.text : "[" + s.speaker + "] " + s.text);
    return join(lines, "\n");
}

int token_budget(Kind kind, int words) {
    const int a = kind == Kind::interview ? 200 : 300;
    const int b = kind == Kind::interview ? 500 : 800;
    const int c = kind == Kind::interview ? 1500 : 2000;
    if (words < a) return 1024;
    if (words < b) return 2048;
    if (words < c) return 3072;
    return 4096;
}

Request build_request(Kind kind, const Segments& segments, const std::string& app_lang) {
    Request r;
    r.temperature = kind == Kind::interview ? 0.3 : 0.2;
    std::string t = transcript(segments);
    if (utf8_strip(t).empty()) return r;
    const std::string count = std::to_string(split_words(t).size());
    r.max_tokens = token_budget(kind, static_cast<int>(split_words(t).size()));
    const bool interview = kind == Kind::interview;
    if (app_lang == "sv") {
        r.system = interview ? JOURNALISM_PROMPT_SV : MEETING_PROMPT_SV;
        r.user = (interview ? "TRANSKRIPTION (" : "MÖTESTRANSKRIPTION (") + count + " ord):\n\n" + t + "\n\n" +
                 (interview ? "Skriv intervjutexten på svenska:" : "Skriv mötesprotokollet på svenska:");
    } else {
        const std::string name = journ_lang_name(app_lang), native = journ_lang_native(app_lang);
        r.system = replace_all(replace_all(interview ? JOURNALISM_PROMPT_INTL : MEETING_PROMPT_INTL, "{lang_name}",
                                           name),
                               "{lang_native}", native);
        r.user = (interview ? "TRANSCRIPT (" : "MEETING TRANSCRIPT (") + count + " words):\n\n" + t + "\n\n" +
                 (interview ? "Write the interview article in " : "Write the meeting minutes in ") + name + ":";
    }
    return r;
}

std::string remove_markdown(Kind kind, const std::string& text) {
    std::string s = utf8_sanitize(text);
    s = substitute(s, "^-{3,}\\s*$", "", true);
    s = substitute(s, "^#{1,6}\\s+", "", true);
    s = substitute(s, "\\*\\*(.+?)\\*\\*", "$1", false);
    s = substitute(s, "\\*(.+?)\\*", "$1", false);
    s = substitute(s, "^\\s*\\*\\s+", kind == Kind::interview ? "" : "• ", true);
    s = substitute(s, "(?<!\\w)\\*(?!\\w)", "", false);
    s = substitute(s, "\\n{3,}", "\n\n", false);
    return utf8_strip(s);
}

MaybeNote call_service(Kind kind, const Request& request, const CloudOptions& options,
                       const StreamCallback& stream_callback) {
    std::string base, problem;
    if (!service_base(options, base, problem)) return error_note(problem);
    const std::optional<std::string> key = service_key_for(options, &problem);
    if (!key) return error_note(problem);

    ojson message = ojson::object();
    message["role"] = "user";
    message["content"] = request.user;
    ojson body = ojson::object();
    body["system"] = request.system;
    body["messages"] = ojson::array({message});
    body["model"] = kCloudModel;
    body["max_tokens"] = request.max_tokens;
    body["temperature"] = request.temperature;
    const std::string version = options.app_version.empty() ? "0.0.0" : options.app_version;
    platform::http::Headers headers = {{"Content-Type", "application/json"},
                                 {"User-Agent", "Ombrix/" + version},
                                 {"X-App-Version", version},
                                 {kServiceKeyHeader, *key}};
    try {
        auto r = platform::http::post_json(base + "/summarize", body.dump(), headers, 120.0);
        if (r.status < 200 || r.status >= 300) return error_note("API-fel (HTTP " + std::to_string(r.status) + ")");
        json reply = json::parse(utf8_sanitize(r.body));
        std::string answer;
        if (reply.is_object() && reply.contains("content") && reply["content"].is_array())
            for (const json& block : reply["content"])
                if (block.is_object() && block.value("type", json()) == "text" && block.contains("text") &&
                    block["text"].is_string())
                    answer += block["text"].get<std::string>();
        answer = utf8_strip(answer);
        if (answer.empty()) return std::nullopt;
        if (kind == Kind::interview) hand_to(stream_callback, answer);
        return article(answer);
    } catch (const std::exception& e) {
        return error_note(first80(e.what()));
    }
}

MaybeNote call_ollama(Kind kind, const Request& request, const std::string& model, const std::string& base_url,
                      const StreamCallback& stream_callback) {
    const bool stream = static_cast<bool>(stream_callback);
    ojson system = ojson::object(), user = ojson::object();
    system["role"] = "system";
    system["content"] = request.system;
    user["role"] = "user";
    user["content"] = request.user;
    ojson options = ojson::object();
    options["num_predict"] = request.max_tokens;
    options["temperature"] = request.temperature;
    ojson body = ojson::object();
    body["model"] = model;
    body["messages"] = ojson::array({system, user});
    body["stream"] = stream;
    body["options"] = options;
    std::string url = base_url;
    while (!url.empty() && url.back() == '/') url.pop_back();
    url += "/api/chat";
    try {
        std::string answer;
        if (!stream) {
            auto r = platform::http::post_json(url, body.dump(), {{"Content-Type", "application/json"}}, 300.0);
            if (r.status < 200 || r.status >= 300) return error_note(first80(runtime_error_text(r)));
            json reply = json::parse(utf8_sanitize(r.body));
            if (reply.is_object() && reply.contains("error")) {
                const json& e = reply["error"];
                return error_note(first80(e.is_string() ? e.get<std::string>() : e.dump()));
            }
            if (reply.is_object() && reply.contains("message") && reply["message"].is_object() &&
                reply["message"].contains("content") && reply["message"]["content"].is_string())
                answer = reply["message"]["content"].get<std::string>();
        } else {
            std::string failure;
            auto on_line = [&](const std::string& raw) -> bool {
                std::string line = utf8_sanitize(raw);
                if (kind == Kind::minutes && utf8_strip(line).empty()) return true;
                json j = json::parse(line, nullptr, false);
                if (j.is_discarded()) {
                    if (kind == Kind::interview) return true;
                    try {
                        json again = json::parse(line);
                        (void)again;
                    } catch (const std::exception& e) {
                        failure = e.what();
                    }
                    return false;
                }
                if (!j.is_object()) return true;
                // The runtime reports a failure in the middle of an answer as
                // an error line: what came before is not the whole article.
                if (j.contains("error")) {
                    failure = j["error"].is_string() ? j["error"].get<std::string>() : j["error"].dump();
                    return false;
                }
                if (j.contains("message") && j["message"].is_object() && j["message"].contains("content") &&
                    j["message"]["content"].is_string()) {
                    std::string piece = j["message"]["content"].get<std::string>();
                    if (!piece.empty()) {
                        answer += piece;
                        hand_to(stream_callback, piece);
                    }
                }
                if (kind == Kind::interview && j.value("done", false) == true) return false;
                return true;
            };
            auto r = platform::http::post_json_lines(url, body.dump(), 300.0, on_line);
            if (r.status < 200 || r.status >= 300) return error_note(first80(runtime_error_text(r)));
            if (!failure.empty()) return error_note(first80(failure));
        }
        answer = utf8_strip(answer);
        if (answer.empty()) return std::nullopt;
        return article(answer);
    } catch (const std::exception& e) {
        return error_note(first80(e.what()));
    }
}

}  // namespace omb::engine::writers
