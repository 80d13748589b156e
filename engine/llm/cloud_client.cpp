// The cloud note: one request to the service's /summarize endpoint, shaped
// as a Messages API call, answered whole.
#include "engine/notes/answer_parser.h"
#include "engine/llm/llm_log.h"
#include "engine/llm/llm_text.h"
#include "engine/llm/ollama_client.h"
#include "engine/llm/settings_keys.h"
#include "platform/http_client.h"
#include "platform/json_fields.h"
#include "platform/utf8.h"

#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <cmath>
#include <cstdlib>
#include <fstream>
#include <sstream>

namespace omb::engine {

using json = nlohmann::json;
using ojson = nlohmann::ordered_json;

namespace {

constexpr const char* kServiceKeyHeader = "X-Ombrix-Key";
constexpr const char* kCloudModel = "claude-haiku-4-5";
constexpr const char* kUnreachable = "Kunde inte nå Ombrix-servern. Kontrollera internetanslutningen.";
// Not "could not reach": the server answered, but not with a certificate this
// machine trusts (a wrong clock, or a network that intercepts the connection).
constexpr const char* kCertificate =
    "Ombrix-serverns certifikat kunde inte verifieras, så anslutningen avbröts. Kontrollera datorns datum och tid "
    "och att nätverket inte byter ut certifikat.";

std::string env(const char* name) {
    const char* v = std::getenv(name);
    return v ? std::string(v) : std::string();
}

// A key goes into a header line: printable ASCII only.
bool usable_key(const std::string& k) {
    if (k.empty()) return false;
    for (unsigned char c : k)
        if (c < 0x21 || c > 0x7e) return false;
    return true;
}

std::string error_text(const json& e) {
    if (e.is_string()) return e.get<std::string>();
    if (e.is_object() && e.contains("message") && e["message"].is_string()) return e["message"].get<std::string>();
    return e.dump();
}

}  // namespace

std::string service_key_path() {
    std::string base = env("XDG_CONFIG_HOME");
    if (base.empty() || base[0] != '/') {
        std::string home = env("HOME");
        if (home.empty()) return {};
        base = home + "/.config";
    }
    return base + "/Ombrix/service_key";
}

std::optional<std::string> load_service_key(std::string* problem) {
    auto say = [&](const std::string& why) {
        if (problem) *problem = why;
        return std::nullopt;
    };
    std::string from_env = utf8_strip(env("OMBRIX_SERVICE_KEY"));
    if (!from_env.empty()) {
        if (!usable_key(from_env)) return say("Tjänstenyckeln i OMBRIX_SERVICE_KEY innehåller otillåtna tecken.");
        return from_env;
    }
    std::string path = service_key_path();
    struct stat st{};
    if (path.empty() || ::stat(path.c_str(), &st) != 0)
        return say("Ingen tjänstenyckel: ange OMBRIX_SERVICE_KEY eller spara nyckeln i " +
                   (path.empty() ? std::string("~/.config/Ombrix/service_key") : path) + " (läsbar bara för dig).");
    if (!S_ISREG(st.st_mode) || st.st_uid != ::getuid())
        return say("Tjänstenyckeln i " + path + " är inte din egen vanliga fil.");
    if (st.st_mode & 077)
        return say("Tjänstenyckeln i " + path + " kan läsas av andra; gör den läsbar bara för dig (chmod 600).");
    std::ifstream in(path, std::ios::binary);
    std::stringstream ss;
    ss << in.rdbuf();
    std::string key = utf8_strip(ss.str());
    if (!usable_key(key)) return say("Tjänstenyckeln i " + path + " är tom eller innehåller otillåtna tecken.");
    return key;
}

CloudOptions CloudOptions::from_settings(const json& settings, const std::string& app_version) {
    CloudOptions o;
    o.ai_consent = json_text(settings, settings_key::ai_consent);
    o.service_url = json_text(settings, settings_key::service_url);
    std::string over = utf8_strip(env("OMBRIX_SERVICE_URL"));
    if (!over.empty()) o.service_url = over;
    o.app_version = app_version;
    return o;
}

bool service_base_url(const std::string& service_url, std::string& base, std::string& problem) {
    base = utf8_strip(service_url);
    while (!base.empty() && base.back() == '/') base.pop_back();
    if (base.empty()) {
        problem = "Ingen adress till Ombrix-servern är inställd.";
        return false;
    }
    const std::string lower = utf8_lower(base);
    const bool https = lower.rfind("https://", 0) == 0;
    if (!https && !(lower.rfind("http://", 0) == 0 && platform::http::is_loopback_url(base))) {
        problem = "Adressen till Ombrix-servern måste börja med https://.";
        return false;
    }
    return true;
}

std::optional<std::string> service_key_for(const CloudOptions& options, std::string* problem) {
    if (!options.service_key) return load_service_key(problem);
    if (usable_key(*options.service_key)) return options.service_key;
    if (problem) *problem = "Tjänstenyckeln innehåller otillåtna tecken.";
    return std::nullopt;
}

MaybeNote OllamaSummarizer::summarize_proxy(Segments& segments, const CloudOptions& options,
                                            const StreamCallback& stream_callback) const {
    // With the local choice no transcript leaves this machine.
    if (options.ai_consent != "cloud")
        return error_note("Molnbearbetning är inte vald: anteckningen skrivs bara lokalt.");
    NotePromptView v = view();
    note_request::guess_speakers(segments, v);
    std::string t = note_request::transcript(segments);
    if (t.empty()) return std::nullopt;

    std::string base, problem;
    if (!service_base_url(options.service_url, base, problem)) return error_note(problem);
    const std::optional<std::string> key = service_key_for(options, &problem);
    if (!key) {
        llm_log("  ❌ Proxy-fel: ingen giltig tjänstenyckel");
        return error_note(problem);
    }

    int count = static_cast<int>(split_words(t).size());
    llm_log("  🟣 Sammanfattar via proxy (Claude)...");
    llm_log("    Transkription: " + std::to_string(count) + " ord");

    std::string hints;
    if (note_request::mentions_referral(segments, v)) {
        hints += v.referral_hint;
        llm_log("    📨 Remiss detekterad → remiss-hint injicerad");
    }
    hints += v.actions_hint;

    bool sv = v.lang == "sv";
    std::vector<std::string> parts;
    parts.push_back(v.doctor_name.empty() ? ""
                                          : (sv ? "Läkaren heter " : "The physician is ") + v.doctor_name + ".");
    if (!utf8_strip(hints).empty()) parts.push_back(utf8_strip(hints));
    parts.push_back(sv ? "\nTRANSKRIPTION (" + std::to_string(count) + " ord):\n\n" + t
                       : "\nTRANSCRIPT (" + std::to_string(count) + " words):\n\n" + t);
    parts.push_back(sv ? "\nSkriv journalanteckningen:" : "\nWrite the clinical note:");
    std::string user = join(parts, "\n");

    ojson message = ojson::object();
    message["role"] = "user";
    message["content"] = user;
    ojson body = ojson::object();
    body["system"] = v.claude_prompt;
    body["messages"] = ojson::array({message});
    body["model"] = kCloudModel;
    body["max_tokens"] = 4096;
    body["temperature"] = 0.2;

    std::string version = options.app_version.empty() ? "0.0.0" : options.app_version;
    platform::http::Headers headers = {{"Content-Type", "application/json"},
                                 {"User-Agent", "Ombrix/" + version},
                                 {"X-App-Version", version},
                                 {kServiceKeyHeader, *key}};
    try {
        auto t0 = std::chrono::steady_clock::now();
        auto r = platform::http::post_json(base + "/summarize", body.dump(), headers, 120.0);
        double secs = std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
        if (r.status < 200 || r.status >= 300) {
            std::string text = utf8_sanitize(r.body);
            llm_log("  ❌ Proxy-fel " + std::to_string(r.status) + ": " + utf8_substr(text, 0, 200));
            json j = json::parse(text, nullptr, false);
            if (j.is_object() && j.contains("error") && !j["error"].is_null())
                return error_note(error_text(j["error"]));
            return error_note("Proxy-fel (HTTP " + std::to_string(r.status) + ")");
        }
        json reply = json::parse(utf8_sanitize(r.body));
        if (!reply.is_object()) throw std::runtime_error("svaret är inte ett JSON-objekt");
        std::string answer;
        if (reply.contains("content") && reply["content"].is_array())
            for (auto& block : reply["content"])
                if (block.is_object() && block.value("type", json()) == "text" && block.contains("text") &&
                    block["text"].is_string())
                    answer += block["text"].get<std::string>();
        auto tokens = [&](const char* k) -> long long {
            if (!reply.contains("usage") || !reply["usage"].is_object()) return 0;
            const json& u = reply["usage"];
            return u.contains(k) && u[k].is_number_integer() ? u[k].get<long long>() : 0;
        };
        long long in = tokens("input_tokens"), out = tokens("output_tokens");
        llm_log("    ⏱ " + fixed1(secs) + "s | " + std::to_string(in) + " in + " + std::to_string(out) + " ut tokens");
        if (utf8_strip(answer).empty()) {
            llm_log("  ⚠️  Tomt proxy-svar");
            return std::nullopt;
        }
        if (stream_callback) {
            try {
                stream_callback(answer);
            } catch (const std::exception& e) {
                llm_log(std::string("  ⚠️ Stream callback fel: ") + e.what());
            } catch (...) {
                llm_log("  ⚠️ Stream callback fel: okänt fel");
            }
        }
        MaybeNote note = parse_response(answer, v);
        if (!note) return std::nullopt;
        std::size_t filled = 0;
        for (auto& [k, val] : note->items())
            if (!(val.is_null() || (val.is_string() && val.get<std::string>().empty()) ||
                  ((val.is_array() || val.is_object()) && val.empty())))
                ++filled;
        llm_log("  ✅ Proxy-sammanfattning klar — " + std::to_string(filled) + " rubriker");
        ojson usage = ojson::object();
        usage["model"] = reply.contains("model") && reply["model"].is_string() && !reply["model"].get<std::string>().empty()
                             ? reply["model"].get<std::string>()
                             : std::string("claude-proxy");
        usage["input_tokens"] = in;
        usage["output_tokens"] = out;
        usage["seconds"] = std::round(secs * 10.0) / 10.0;
        (*note)["_usage"] = usage;
        return note;
    } catch (const platform::http::TransportError& e) {
        llm_log(std::string("  ❌ Proxy-fel: ") + e.what());
        if (e.kind == platform::http::TransportError::Kind::certificate) return error_note(kCertificate);
        if (e.kind != platform::http::TransportError::Kind::other) return error_note(kUnreachable);
        return error_note("Fel: " + utf8_substr(e.what(), 0, 80));
    } catch (const std::exception& e) {
        llm_log(std::string("  ❌ Proxy-fel: ") + e.what());
        return error_note("Fel: " + utf8_substr(e.what(), 0, 80));
    }
}

}  // namespace omb::engine
