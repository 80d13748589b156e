#include "setup/version_check.h"

#include <stdexcept>
#include <vector>

#include "app/settings_keys.h"
#include "engine/llm/ollama_client.h"
#include "platform/http_client.h"
#include "platform/url_opener.h"

namespace omb::setup {

using ojson = nlohmann::ordered_json;

namespace {

// Digits only; leading zeros allowed. Returns false for anything else.
bool split_version(std::string_view v, std::vector<std::string>& out) {
    out.clear();
    std::size_t start = 0;
    while (true) {
        std::size_t dot = v.find('.', start);
        std::string_view piece = v.substr(start, dot == std::string_view::npos ? std::string_view::npos : dot - start);
        if (piece.empty()) return false;
        for (char c : piece)
            if (c < '0' || c > '9') return false;
        std::size_t nz = piece.find_first_not_of('0');
        out.emplace_back(nz == std::string_view::npos ? std::string_view("0") : piece.substr(nz));
        if (dot == std::string_view::npos) return true;
        start = dot + 1;
    }
}

// Compares two digit strings without leading zeros as numbers.
int compare_number(const std::string& a, const std::string& b) {
    if (a.size() != b.size()) return a.size() < b.size() ? -1 : 1;
    return a.compare(b) < 0 ? -1 : (a == b ? 0 : 1);
}

ojson get_json(const std::string& url, const std::string& app_version, const platform::http::Headers& headers,
               double timeout_s) {
    platform::http::Request req;
    req.url = url;
    req.user_agent = "Ombrix/" + app_version;
    req.headers = headers;
    req.timeout_s = timeout_s;
    req.connect_timeout_s = timeout_s;
    std::string body;
    platform::http::Receiver rx;
    rx.on_data = [&body](std::string_view d) {
        if (body.size() + d.size() > platform::http::kMaxReplyBytes)
            throw std::runtime_error("svaret är för stort");
        body.append(d);
        return true;
    };
    platform::http::Response r;
    try {
        r = platform::http::fetch(req, rx);
    } catch (const platform::http::TransportError& e) {
        throw std::runtime_error(e.what());
    }
    if (r.status != 200) throw std::runtime_error("HTTP " + std::to_string(r.status));
    ojson j = ojson::parse(body, nullptr, false);
    if (j.is_discarded() || !j.is_object()) throw std::runtime_error("svaret är inget JSON-objekt");
    return j;
}

}  // namespace

std::string service_base(const ojson& settings, std::string* problem) {
    nlohmann::json plain = settings.is_object() ? nlohmann::json::parse(settings.dump()) : nlohmann::json::object();
    engine::CloudOptions o = engine::CloudOptions::from_settings(plain, "");
    std::string base, why;
    if (!engine::service_base_url(o.service_url, base, why)) {
        if (problem) *problem = why;
        return {};
    }
    return base;
}

bool _version_is_newer(std::string_view remote, std::string_view local) {
    std::vector<std::string> r, l;
    if (!split_version(remote, r) || !split_version(local, l)) return false;
    for (std::size_t i = 0; i < r.size() && i < l.size(); ++i) {
        int c = compare_number(r[i], l[i]);
        if (c != 0) return c > 0;
    }
    return r.size() > l.size();
}

std::string reply_text(const ojson& reply, const char* field) {
    if (!reply.is_object()) return {};
    auto it = reply.find(field);
    return it != reply.end() && it->is_string() ? it->get<std::string>() : std::string();
}

std::string changelog_note(const ojson& reply) {
    if (reply.is_object() && reply.contains("changelog_sv")) return reply_text(reply, "changelog_sv");
    return reply_text(reply, "changelog_en");
}

std::string browser_url(const std::string& url, const std::string& fallback) {
    return url.rfind("https://", 0) == 0 && platform::is_openable_url(url) ? url : fallback;
}

bool download_url_allowed(const std::string& url) {
    if (url.rfind("https://", 0) == 0) return true;
    return url.rfind("http://", 0) == 0 && platform::http::is_loopback_url(url);
}

ojson fetch_version(const std::string& base, const std::string& app_version, double timeout_s) {
    return get_json(base + "/version", app_version, {{"X-App-Version", app_version}}, timeout_s);
}

ojson fetch_models(const std::string& base, const std::string& app_version, double timeout_s) {
    return get_json(base + "/models", app_version, {}, timeout_s);
}

}  // namespace omb::setup
