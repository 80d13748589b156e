// The program's HTTP client (libcurl): the language-model clients, the model
// download and the update check all go through it.
//
// Only http and https, also after a redirect; certificates and host names are
// always checked; a loopback address is never reached through a proxy. Every
// call is independent and may run on any thread. A request that does not
// complete (no connection, a time-out, a broken transfer) throws
// TransportError; an HTTP error status is an ordinary Response.
//
//     auto r = omb::platform::http::get("http://127.0.0.1:11434/api/tags", 3.0);
//     if (r.status == 200) use(r.body);
#pragma once

#include <cstdint>
#include <cstddef>
#include <functional>
#include <map>
#include <stdexcept>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace omb::platform::http {

// The request did not complete: no connection, a time-out, a peer whose
// certificate failed verification, a broken transfer, an answer past the cap.
class TransportError : public std::runtime_error {
public:
    enum class Kind { unreachable, timed_out, certificate, other };
    TransportError(Kind kind, const std::string& what) : std::runtime_error(what), kind(kind) {}
    Kind kind;
};

struct Response {
    long status = 0;
    std::string body;
    // Header names in lower case, of the last response when redirects were followed.
    std::map<std::string, std::string> headers;
};

using Headers = std::vector<std::pair<std::string, std::string>>;

// A note is kilobytes and a model list far less than this: a reply of get,
// post_json or post_json_lines (all lines together) that grows past it ends the
// request with a TransportError of kind `other`. fetch() is not capped: it
// carries model downloads.
constexpr std::size_t kMaxReplyBytes = std::size_t{16} << 20;

// Whole-request time-out in seconds.
Response get(const std::string& url, double timeout_s);
Response post_json(const std::string& url, const std::string& body, const Headers& headers,
                   double timeout_s);

// POSTs `body` as JSON and hands each line of a 2xx reply to `on_line`
// (without its line feed) as it arrives; `on_line` returns false to stop
// reading. The time-out bounds the connection and every wait for more data,
// not the whole answer. A reply with another status is read whole and
// returned unread by `on_line`.
Response post_json_lines(const std::string& url, const std::string& body, double timeout_s,
                         const std::function<bool(const std::string&)>& on_line);

// A request with every option, for transfers the calls above do not cover
// (a download to a file, resumed from a byte position).
struct Request {
    std::string url;
    bool head_only = false;         // HEAD: status and headers, no body
    bool follow_redirects = false;  // at most max_redirects hops
    long max_redirects = 5;
    std::uint64_t range_from = 0;   // > 0: ask for the bytes from here on ("Range: bytes=N-")
    Headers headers;
    std::string user_agent;
    double connect_timeout_s = 30;
    double idle_timeout_s = 0;      // > 0: silence longer than this fails with Kind::timed_out
    double timeout_s = 0;           // > 0: the whole request
};

// How a streamed body is taken: `on_head` once the final response's status
// and headers are known (before its first byte), `on_data` for each piece.
// Either returns false to end the transfer early; that is not an error.
struct Receiver {
    std::function<bool(const Response& head)> on_head;
    std::function<bool(std::string_view data)> on_data;
};

// Performs `request`, the body going to `receiver`; returns the status and
// headers (body empty). Exceptions from the receiver pass through unchanged.
Response fetch(const Request& request, const Receiver& receiver);

// True for http(s) URLs whose host is this machine's loopback.
bool is_loopback_url(const std::string& url);

}  // namespace omb::platform::http
