// The HTTP requests of the note writers (libcurl): a short GET, a JSON POST
// read whole, and a JSON POST read as a stream of lines. Only http and https,
// no redirects, certificate checks on.
#pragma once

#include <cstddef>
#include <functional>
#include <stdexcept>
#include <string>
#include <utility>
#include <vector>

namespace omb::engine::llm_http {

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
};

using Headers = std::vector<std::pair<std::string, std::string>>;

// A note is kilobytes and a model list far less than this: a reply (or a
// stream, all lines together) that grows past it ends the request with a
// TransportError of kind `other`.
constexpr std::size_t kMaxReplyBytes = std::size_t{16} << 20;

// Whole-request time-out in seconds.
Response get(const std::string& url, double timeout_s);
Response post_json(const std::string& url, const std::string& body, const Headers& headers,
                   double timeout_s);

// POSTs `body` and hands each line of a 2xx reply to `on_line` (without its
// line feed) as it arrives; `on_line` returns false to stop reading. The
// time-out bounds the connection and every wait for more data, not the whole
// answer. A reply with another status is read whole and returned unread by
// `on_line`.
Response post_json_lines(const std::string& url, const std::string& body, double timeout_s,
                         const std::function<bool(const std::string&)>& on_line);

// True for http(s) URLs whose host is this machine's loopback.
bool is_loopback_url(const std::string& url);

}  // namespace omb::engine::llm_http
