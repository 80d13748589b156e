// What the hub client needs of an HTTP client. This library carries no
// network code of its own: the program hands in its client through this seam
// (DownloadOptions::transport).
#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <string>
#include <string_view>

namespace whisper::hf {

struct HttpRequest {
    std::string url;
    bool head_only = false;         // HEAD: status and headers only
    bool follow_redirects = false;  // at most 5 hops, http(s) only
    std::uint64_t range_from = 0;   // > 0: ask for the bytes from here on
    std::string user_agent;
    long connect_timeout_s = 30;
    long stall_timeout_s = 60;      // nothing received this long: the request fails as stalled
    long total_timeout_s = 0;       // > 0: the whole request
};

struct HttpHead {
    long status = 0;
    std::map<std::string, std::string> headers;  // lower-case names, of the last response
};

struct HttpOutcome {
    HttpHead head;       // what arrived, also when the transfer then failed
    std::string error;   // why the transfer did not complete; empty when it did or a callback ended it
    bool stalled = false;
};

class HttpTransport {
public:
    virtual ~HttpTransport() = default;
    // Performs the request over http or https with certificates checked.
    // `on_head` gets the final response's status and headers before its first
    // body byte (or at the end when there is no body), `on_data` each piece of
    // the body; either may be empty, and either returns false to end the
    // transfer early. Failures of the network are told in the outcome, not thrown.
    virtual HttpOutcome send(const HttpRequest& request, const std::function<bool(const HttpHead&)>& on_head,
                             const std::function<bool(std::string_view)>& on_data) = 0;
};

}  // namespace whisper::hf
