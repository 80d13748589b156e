#include "engine/hub_transport.h"

#include "platform/http_client.h"

namespace omb::engine {
namespace {

namespace http = platform::http;

class PlatformTransport final : public whisper::hf::HttpTransport {
public:
    whisper::hf::HttpOutcome send(const whisper::hf::HttpRequest& request,
                                  const std::function<bool(const whisper::hf::HttpHead&)>& on_head,
                                  const std::function<bool(std::string_view)>& on_data) override {
        http::Request r;
        r.url = request.url;
        r.head_only = request.head_only;
        r.follow_redirects = request.follow_redirects;
        r.max_redirects = 5;
        r.range_from = request.range_from;
        r.user_agent = request.user_agent;
        r.connect_timeout_s = static_cast<double>(request.connect_timeout_s);
        r.idle_timeout_s = static_cast<double>(request.stall_timeout_s);
        r.timeout_s = static_cast<double>(request.total_timeout_s);
        whisper::hf::HttpOutcome out;
        http::Receiver receiver;
        receiver.on_head = [&](const http::Response& head) {
            out.head.status = head.status;
            out.head.headers = head.headers;
            return on_head ? on_head(out.head) : true;
        };
        receiver.on_data = on_data;
        try {
            const http::Response done = http::fetch(r, receiver);
            out.head.status = done.status;
            out.head.headers = done.headers;
        } catch (const http::TransportError& e) {
            out.error = e.what();
            out.stalled = e.kind == http::TransportError::Kind::timed_out;
        }
        return out;
    }
};

}  // namespace

whisper::hf::HttpTransport& hub_transport() {
    static PlatformTransport transport;
    return transport;
}

}  // namespace omb::engine
