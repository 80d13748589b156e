#include "setup/remote_config.h"

#include <cstdio>
#include <ctime>
#include <stdexcept>

#include "engine/whisper/hf_hub.h"
#include "setup/model_tiers.h"

namespace omb::setup {

using ojson = nlohmann::ordered_json;

std::string iso_local(Clock::time_point t) {
    const auto us = std::chrono::duration_cast<std::chrono::microseconds>(t.time_since_epoch()).count();
    std::time_t secs = static_cast<std::time_t>(us / 1000000);
    long frac = static_cast<long>(us % 1000000);
    if (frac < 0) {
        frac += 1000000;
        --secs;
    }
    std::tm tm{};
    localtime_r(&secs, &tm);
    char buf[64];
    std::snprintf(buf, sizeof buf, "%04d-%02d-%02dT%02d:%02d:%02d.%06ld", tm.tm_year + 1900, tm.tm_mon + 1,
                  tm.tm_mday, tm.tm_hour, tm.tm_min, tm.tm_sec, frac);
    return buf;
}

std::optional<Clock::time_point> parse_iso_local(const std::string& text) {
    int y = 0, mo = 0, d = 0, h = 0, mi = 0, s = 0;
    char sep = 0;
    int used = 0;
    std::tm tm{};
    long micros = 0;
    if (std::sscanf(text.c_str(), "%4d-%2d-%2d%n", &y, &mo, &d, &used) != 3 || used != 10) return std::nullopt;
    std::size_t pos = 10;
    if (pos < text.size()) {
        sep = text[pos];
        if (sep != 'T' && sep != ' ') return std::nullopt;
        int n = 0;
        if (std::sscanf(text.c_str() + pos + 1, "%2d:%2d:%2d%n", &h, &mi, &s, &n) != 3 || n != 8)
            return std::nullopt;
        pos += 1 + 8;
        if (pos < text.size()) {
            if (text[pos] != '.') return std::nullopt;
            std::string digits = text.substr(pos + 1);
            if (digits.empty() || digits.size() > 6) return std::nullopt;
            for (char c : digits)
                if (c < '0' || c > '9') return std::nullopt;
            digits.append(6 - digits.size(), '0');
            micros = std::stol(digits);
        }
    }
    if (mo < 1 || mo > 12 || d < 1 || d > 31 || h > 23 || mi > 59 || s > 59 || y < 1) return std::nullopt;
    tm.tm_year = y - 1900;
    tm.tm_mon = mo - 1;
    tm.tm_mday = d;
    tm.tm_hour = h;
    tm.tm_min = mi;
    tm.tm_sec = s;
    tm.tm_isdst = -1;
    std::time_t t = std::mktime(&tm);
    // mktime normalises 31 February; such a date is not a date.
    if (tm.tm_mday != d || tm.tm_mon != mo - 1) return std::nullopt;
    return Clock::from_time_t(t) + std::chrono::microseconds(micros);
}

std::optional<long long> cache_age_days(const std::string& cached_at, Clock::time_point now) {
    auto t = parse_iso_local(cached_at);
    if (!t) return std::nullopt;
    const long long us = std::chrono::duration_cast<std::chrono::microseconds>(now - *t).count();
    const long long day = 86400LL * 1000000LL;
    long long days = us / day;
    if (us % day != 0 && us < 0) --days;  // rounded down, also before the fetch
    return days;
}

namespace {

std::string text_of(const ojson& o, const char* key) {
    if (!o.is_object()) return {};
    auto it = o.find(key);
    return it != o.end() && it->is_string() ? it->get<std::string>() : std::string();
}

void apply(const ojson& reply, const ModelTargets& t, const std::function<void(const std::string&)>& say) {
    const std::string cloud = text_of(reply, "cloud_llm");
    if (!cloud.empty()) {
        if (!is_valid_model_id(cloud)) {
            say("  ⚠ Modellkonfig: ogiltigt id för cloud_llm — hoppas över");
        } else {
            if (t.set_cloud_model_id) t.set_cloud_model_id(cloud);
            say("  ☁ Cloud LLM: " + cloud);
        }
    }
    if (!t.engine_loaded) return;
    const std::string local = text_of(reply, "local_llm");
    if (!local.empty()) {
        if (!is_valid_model_id(local)) {
            say("  ⚠ Modellkonfig: ogiltigt id för local_llm — hoppas över");
        } else {
            if (t.set_engine) t.set_engine("llm_model", local);
            say("  🤖 Lokal LLM: " + local);
        }
    }
    auto w = reply.find("whisper");
    if (w == reply.end() || !w->is_object() || w->empty()) return;
    const std::string& lang = t.transcription_language;
    std::string id;
    if (w->contains(lang)) id = text_of(*w, lang.c_str());
    else id = text_of(*w, "default");
    if (id.empty()) return;
    if (!whisper::hf::is_valid_repo_id(id)) {
        say("  ⚠ Modellkonfig: ogiltigt id för whisper — hoppas över");
        return;
    }
    if (t.set_engine) t.set_engine("model", id);
    say("  🎙 Whisper (" + lang + "): " + id);
}

}  // namespace

void apply_remote_model_config(const RemoteConfigIo& io, const ModelTargets& targets) {
    auto say = [&io](const std::string& line) {
        if (io.say) io.say(line);
    };
    const ojson stored = io.stored.is_object() ? io.stored : ojson::object();
    const std::string cached_at = text_of(stored, "_cached_at");
    bool fresh = false;
    if (!cached_at.empty()) {
        auto age = cache_age_days(cached_at, io.now());
        fresh = age && *age < _MODELS_CACHE_DAYS;
    }
    std::optional<ojson> reply;
    if (!fresh) {
        try {
            if (!io.fetch) throw std::runtime_error("ingen serveradress");
            ojson got = io.fetch();
            if (!got.is_object()) throw std::runtime_error("svaret är inget JSON-objekt");
            got["_cached_at"] = iso_local(io.now());
            reply = std::move(got);
        } catch (const std::exception& e) {
            say(std::string("  ⚠ Modellkonfig: kunde ej hämta (") + e.what() + ")");
        }
        if (reply) {
            // A reply that could not be saved is still used for this run.
            try {
                if (io.store) io.store(*reply);
                say("  📡 Modellkonfig hämtad från server");
            } catch (const std::exception& e) {
                say(std::string("  ⚠ Modellkonfig: kunde ej sparas (") + e.what() + ")");
            }
        }
    }
    if (!reply && !stored.empty() && stored.contains("cloud_llm")) {
        say("  📦 Modellkonfig: använder cachad (" + cached_at.substr(0, 10) + ")");
        reply = stored;
    }
    if (!reply) return;
    apply(*reply, targets, say);
}

}  // namespace omb::setup
