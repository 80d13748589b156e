#include "engine/llm/llm_http.h"

#include <curl/curl.h>

#include <algorithm>
#include <cctype>
#include <chrono>
#include <cmath>
#include <cstddef>
#include <exception>
#include <memory>
#include <mutex>

namespace omb::engine::llm_http {
namespace {

void global_init() {
    static std::once_flag once;
    std::call_once(once, [] { curl_global_init(CURL_GLOBAL_DEFAULT); });
}

struct Easy {
    CURL* h;
    curl_slist* headers = nullptr;
    char errbuf[CURL_ERROR_SIZE] = {0};
    Easy() : h(curl_easy_init()) {
        if (!h) throw TransportError(TransportError::Kind::other, "curl_easy_init failed");
        curl_easy_setopt(h, CURLOPT_NOSIGNAL, 1L);
        curl_easy_setopt(h, CURLOPT_ERRORBUFFER, errbuf);
        curl_easy_setopt(h, CURLOPT_PROTOCOLS_STR, "http,https");
        curl_easy_setopt(h, CURLOPT_FOLLOWLOCATION, 0L);
        curl_easy_setopt(h, CURLOPT_SSL_VERIFYPEER, 1L);
        curl_easy_setopt(h, CURLOPT_SSL_VERIFYHOST, 2L);
    }
    ~Easy() {
        curl_slist_free_all(headers);
        curl_easy_cleanup(h);
    }
    void header(const std::string& line) { headers = curl_slist_append(headers, line.c_str()); }
    void url(const std::string& u) {
        curl_easy_setopt(h, CURLOPT_URL, u.c_str());
        // This machine is never reached through a proxy.
        if (is_loopback_url(u)) curl_easy_setopt(h, CURLOPT_NOPROXY, "*");
    }
};

long ms(double s) { return std::max(1L, static_cast<long>(std::lround(s * 1000.0))); }

[[noreturn]] void fail(CURLcode rc, const Easy& e) {
    std::string msg = curl_easy_strerror(rc);
    if (e.errbuf[0]) msg += std::string(": ") + e.errbuf;
    using K = TransportError::Kind;
    K kind = K::other;
    switch (rc) {
        case CURLE_COULDNT_CONNECT:
        case CURLE_COULDNT_RESOLVE_HOST:
        case CURLE_COULDNT_RESOLVE_PROXY:
        case CURLE_GOT_NOTHING:
        case CURLE_PARTIAL_FILE:
        case CURLE_SEND_ERROR:
        case CURLE_RECV_ERROR:
        case CURLE_SSL_CONNECT_ERROR:
            kind = K::unreachable;
            break;
        case CURLE_PEER_FAILED_VERIFICATION:
            kind = K::certificate;
            break;
        case CURLE_OPERATION_TIMEDOUT:
            kind = K::timed_out;
            break;
        default:
            break;
    }
    throw TransportError(kind, msg);
}

[[noreturn]] void too_large() {
    throw TransportError(TransportError::Kind::other,
                         "svaret är större än " + std::to_string(kMaxReplyBytes >> 20) + " MB och lästes inte klart");
}

struct WholeBody {
    std::string* body;
    bool over_cap = false;
};

size_t append_body(char* data, size_t size, size_t n, void* user) {
    auto* w = static_cast<WholeBody*>(user);
    if (size * n > kMaxReplyBytes - w->body->size()) {
        w->over_cap = true;
        return 0;  // ends the transfer
    }
    w->body->append(data, size * n);
    return size * n;
}

Response perform_whole(Easy& e) {
    Response r;
    WholeBody sink{&r.body};
    curl_easy_setopt(e.h, CURLOPT_WRITEFUNCTION, append_body);
    curl_easy_setopt(e.h, CURLOPT_WRITEDATA, &sink);
    if (e.headers) curl_easy_setopt(e.h, CURLOPT_HTTPHEADER, e.headers);
    CURLcode rc = curl_easy_perform(e.h);
    if (sink.over_cap) too_large();
    if (rc != CURLE_OK) fail(rc, e);
    curl_easy_getinfo(e.h, CURLINFO_RESPONSE_CODE, &r.status);
    return r;
}

struct LineReader {
    CURL* h = nullptr;
    const std::function<bool(const std::string&)>* on_line = nullptr;
    std::string pending;
    std::size_t scanned = 0;   // bytes of `pending` known to hold no line feed
    std::size_t received = 0;  // all bytes of the reply so far
    bool over_cap = false;
    Response* response = nullptr;
    bool stopped = false;
    std::exception_ptr error;  // from on_line; never thrown through libcurl
    std::chrono::steady_clock::time_point last_data = std::chrono::steady_clock::now();
    double idle_limit_s = 0;
    bool idle_expired = false;
    bool is_error() {
        long status = 0;
        curl_easy_getinfo(h, CURLINFO_RESPONSE_CODE, &status);
        return status < 200 || status >= 300;
    }
};

size_t note_header(char*, size_t size, size_t n, void* user) {
    static_cast<LineReader*>(user)->last_data = std::chrono::steady_clock::now();
    return size * n;
}

// Ends the transfer once the server has been silent for longer than the limit.
int watch_idle(void* user, curl_off_t, curl_off_t, curl_off_t, curl_off_t) {
    auto* r = static_cast<LineReader*>(user);
    double idle = std::chrono::duration<double>(std::chrono::steady_clock::now() - r->last_data).count();
    if (idle > r->idle_limit_s) {
        r->idle_expired = true;
        return 1;
    }
    return 0;
}

size_t read_lines(char* data, size_t size, size_t n, void* user) {
    auto* r = static_cast<LineReader*>(user);
    size_t len = size * n;
    r->last_data = std::chrono::steady_clock::now();
    if (len > kMaxReplyBytes - r->received) {
        r->over_cap = true;
        return 0;
    }
    r->received += len;
    if (r->is_error()) {
        r->response->body.append(data, len);
        return len;
    }
    r->pending.append(data, len);
    // Each byte is searched once: a long line arriving in many pieces costs
    // its length, not its length squared.
    size_t start = 0;
    size_t from = r->scanned;
    for (size_t nl; (nl = r->pending.find('\n', from)) != std::string::npos; start = from = nl + 1) {
        std::string line = r->pending.substr(start, nl - start);
        if (!line.empty() && line.back() == '\r') line.pop_back();
        bool more = false;
        try {
            more = (*r->on_line)(line);
        } catch (...) {
            r->error = std::current_exception();
        }
        if (!more) {
            r->stopped = true;
            return 0;  // ends the transfer
        }
    }
    r->pending.erase(0, start);
    r->scanned = r->pending.size();
    return len;
}

}  // namespace

Response get(const std::string& url, double timeout_s) {
    global_init();
    Easy e;
    e.url(url);
    curl_easy_setopt(e.h, CURLOPT_TIMEOUT_MS, ms(timeout_s));
    curl_easy_setopt(e.h, CURLOPT_CONNECTTIMEOUT_MS, ms(timeout_s));
    return perform_whole(e);
}

Response post_json(const std::string& url, const std::string& body, const Headers& headers,
                   double timeout_s) {
    global_init();
    Easy e;
    e.url(url);
    curl_easy_setopt(e.h, CURLOPT_TIMEOUT_MS, ms(timeout_s));
    curl_easy_setopt(e.h, CURLOPT_CONNECTTIMEOUT_MS, ms(timeout_s));
    curl_easy_setopt(e.h, CURLOPT_POSTFIELDS, body.data());
    curl_easy_setopt(e.h, CURLOPT_POSTFIELDSIZE_LARGE, static_cast<curl_off_t>(body.size()));
    e.header("Expect:");
    for (auto& [k, v] : headers) e.header(k + ": " + v);
    return perform_whole(e);
}

Response post_json_lines(const std::string& url, const std::string& body, double timeout_s,
                         const std::function<bool(const std::string&)>& on_line) {
    global_init();
    Easy e;
    Response r;
    LineReader reader;
    reader.h = e.h;
    reader.on_line = &on_line;
    reader.response = &r;
    reader.idle_limit_s = timeout_s;
    e.url(url);
    curl_easy_setopt(e.h, CURLOPT_CONNECTTIMEOUT_MS, ms(timeout_s));
    // Silence for longer than the time-out ends the request; a slow but
    // steady answer may take as long as it needs.
    curl_easy_setopt(e.h, CURLOPT_NOPROGRESS, 0L);
    curl_easy_setopt(e.h, CURLOPT_XFERINFOFUNCTION, watch_idle);
    curl_easy_setopt(e.h, CURLOPT_XFERINFODATA, &reader);
    curl_easy_setopt(e.h, CURLOPT_HEADERFUNCTION, note_header);
    curl_easy_setopt(e.h, CURLOPT_HEADERDATA, &reader);
    curl_easy_setopt(e.h, CURLOPT_POSTFIELDS, body.data());
    curl_easy_setopt(e.h, CURLOPT_POSTFIELDSIZE_LARGE, static_cast<curl_off_t>(body.size()));
    e.header("Content-Type: application/json");
    e.header("Expect:");
    curl_easy_setopt(e.h, CURLOPT_HTTPHEADER, e.headers);
    curl_easy_setopt(e.h, CURLOPT_WRITEFUNCTION, read_lines);
    curl_easy_setopt(e.h, CURLOPT_WRITEDATA, &reader);
    CURLcode rc = curl_easy_perform(e.h);
    curl_easy_getinfo(e.h, CURLINFO_RESPONSE_CODE, &r.status);
    if (reader.error) std::rethrow_exception(reader.error);
    if (reader.stopped) return r;
    if (reader.over_cap) too_large();
    if (reader.idle_expired)
        throw TransportError(TransportError::Kind::timed_out,
                             "no data from the server for " + std::to_string(static_cast<long>(std::ceil(timeout_s))) + " s");
    if (rc != CURLE_OK) fail(rc, e);
    // The server ended the stream: a last line without a line feed still counts.
    if (!reader.is_error() && !reader.pending.empty()) on_line(reader.pending);
    return r;
}

bool is_loopback_url(const std::string& url) {
    std::string u = url;
    std::transform(u.begin(), u.end(), u.begin(), [](unsigned char c) { return std::tolower(c); });
    auto scheme_end = u.find("://");
    if (scheme_end == std::string::npos) return false;
    std::string scheme = u.substr(0, scheme_end);
    if (scheme != "http" && scheme != "https") return false;
    std::string rest = u.substr(scheme_end + 3);
    rest = rest.substr(0, rest.find_first_of("/?#"));
    if (rest.find('@') != std::string::npos) return false;
    std::string host;
    if (!rest.empty() && rest[0] == '[') {
        auto close = rest.find(']');
        if (close == std::string::npos) return false;
        host = rest.substr(1, close - 1);
    } else {
        host = rest.substr(0, rest.find(':'));
    }
    if (host == "localhost" || host == "::1") return true;
    // 127.0.0.0/8, written as four decimal numbers.
    if (host.rfind("127.", 0) != 0) return false;
    int dots = 0;
    for (char c : host) {
        if (c == '.') ++dots;
        else if (!std::isdigit(static_cast<unsigned char>(c))) return false;
    }
    return dots == 3;
}

}  // namespace omb::engine::llm_http
