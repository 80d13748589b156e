#include "platform/http_client.h"

#include <curl/curl.h>

#include <algorithm>
#include <cctype>
#include <chrono>
#include <cmath>
#include <cstddef>
#include <cstdlib>
#include <exception>
#include <memory>
#include <mutex>

namespace omb::platform::http {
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

namespace {

std::string lower(std::string s) {
    std::transform(s.begin(), s.end(), s.begin(), [](unsigned char c) { return std::tolower(c); });
    return s;
}

struct Streamer {
    const Receiver* receiver = nullptr;
    Response* response = nullptr;
    bool head_sent = false;
    bool stopped = false;
    std::exception_ptr error;  // from the receiver; never thrown through libcurl
    std::chrono::steady_clock::time_point last_data = std::chrono::steady_clock::now();
    double idle_limit_s = 0;
    bool idle_expired = false;

    // False when the receiver ends the transfer (or threw).
    bool send_head() {
        head_sent = true;
        if (!receiver->on_head) return true;
        try {
            if (receiver->on_head(*response)) return true;
        } catch (...) {
            error = std::current_exception();
        }
        stopped = true;
        return false;
    }
};

// Status and headers; a new status line starts a new response (a redirect).
size_t stream_header(char* data, size_t size, size_t n, void* user) {
    auto* s = static_cast<Streamer*>(user);
    s->last_data = std::chrono::steady_clock::now();
    std::string line(data, size * n);
    while (!line.empty() && (line.back() == '\n' || line.back() == '\r')) line.pop_back();
    if (line.rfind("HTTP/", 0) == 0) {
        s->response->headers.clear();
        const auto sp = line.find(' ');
        s->response->status = sp == std::string::npos ? 0 : std::atol(line.c_str() + sp + 1);
    } else if (const auto colon = line.find(':'); colon != std::string::npos) {
        const auto b = line.find_first_not_of(" \t", colon + 1);
        const auto e = line.find_last_not_of(" \t");
        s->response->headers[lower(line.substr(0, colon))] =
            b == std::string::npos ? std::string() : line.substr(b, e - b + 1);
    }
    return size * n;
}

size_t stream_body(char* data, size_t size, size_t n, void* user) {
    auto* s = static_cast<Streamer*>(user);
    s->last_data = std::chrono::steady_clock::now();
    if (!s->head_sent && !s->send_head()) return 0;
    try {
        if (s->receiver->on_data && !s->receiver->on_data(std::string_view(data, size * n))) {
            s->stopped = true;
            return 0;
        }
    } catch (...) {
        s->error = std::current_exception();
        s->stopped = true;
        return 0;
    }
    return size * n;
}

int stream_watch(void* user, curl_off_t, curl_off_t, curl_off_t, curl_off_t) {
    auto* s = static_cast<Streamer*>(user);
    if (s->idle_limit_s <= 0) return 0;
    const double idle = std::chrono::duration<double>(std::chrono::steady_clock::now() - s->last_data).count();
    if (idle > s->idle_limit_s) {
        s->idle_expired = true;
        return 1;
    }
    return 0;
}

}  // namespace

Response fetch(const Request& request, const Receiver& receiver) {
    global_init();
    Easy e;
    Response r;
    Streamer s;
    s.receiver = &receiver;
    s.response = &r;
    s.idle_limit_s = request.idle_timeout_s;
    e.url(request.url);
    curl_easy_setopt(e.h, CURLOPT_CONNECTTIMEOUT_MS, ms(request.connect_timeout_s));
    if (request.timeout_s > 0) curl_easy_setopt(e.h, CURLOPT_TIMEOUT_MS, ms(request.timeout_s));
    if (request.head_only) curl_easy_setopt(e.h, CURLOPT_NOBODY, 1L);
    if (request.follow_redirects) {
        curl_easy_setopt(e.h, CURLOPT_FOLLOWLOCATION, 1L);
        curl_easy_setopt(e.h, CURLOPT_MAXREDIRS, request.max_redirects);
        curl_easy_setopt(e.h, CURLOPT_REDIR_PROTOCOLS_STR, "http,https");
    }
    // A plain range (not libcurl's resume mode, which fails outright when the
    // server sends the whole file): the receiver sees a 200 and can start over.
    const std::string range = std::to_string(request.range_from) + "-";
    if (request.range_from > 0) curl_easy_setopt(e.h, CURLOPT_RANGE, range.c_str());
    if (!request.user_agent.empty()) curl_easy_setopt(e.h, CURLOPT_USERAGENT, request.user_agent.c_str());
    for (const auto& [k, v] : request.headers) e.header(k + ": " + v);
    if (e.headers) curl_easy_setopt(e.h, CURLOPT_HTTPHEADER, e.headers);
    curl_easy_setopt(e.h, CURLOPT_HEADERFUNCTION, stream_header);
    curl_easy_setopt(e.h, CURLOPT_HEADERDATA, &s);
    curl_easy_setopt(e.h, CURLOPT_WRITEFUNCTION, stream_body);
    curl_easy_setopt(e.h, CURLOPT_WRITEDATA, &s);
    curl_easy_setopt(e.h, CURLOPT_NOPROGRESS, 0L);
    curl_easy_setopt(e.h, CURLOPT_XFERINFOFUNCTION, stream_watch);
    curl_easy_setopt(e.h, CURLOPT_XFERINFODATA, &s);
    const CURLcode rc = curl_easy_perform(e.h);
    curl_easy_getinfo(e.h, CURLINFO_RESPONSE_CODE, &r.status);
    if (s.error) std::rethrow_exception(s.error);
    if (s.stopped) return r;
    if (s.idle_expired)
        throw TransportError(TransportError::Kind::timed_out,
                             "no data from the server for " +
                                 std::to_string(static_cast<long>(std::ceil(request.idle_timeout_s))) + " s");
    if (rc != CURLE_OK) fail(rc, e);
    // No body (HEAD, an empty file): the head is still handed over.
    if (!s.head_sent) {
        s.send_head();
        if (s.error) std::rethrow_exception(s.error);
    }
    return r;
}

bool is_loopback_url(const std::string& url) {
    const std::string u = lower(url);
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

}  // namespace omb::platform::http
