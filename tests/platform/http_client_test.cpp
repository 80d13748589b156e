// The general request of the HTTP client against a local server: redirects
// (followed only when asked, only to http/https), what the receiver sees and
// may stop, ranges, and silence that ends the transfer.
#include <gtest/gtest.h>

#include <httplib.h>

#include <chrono>
#include <thread>

#include "platform/http_client.h"

namespace omb::platform::http {
namespace {

using namespace std::chrono_literals;

class Server {
public:
    Server() {
        svr.Get("/a", [](const httplib::Request&, httplib::Response& res) {
            res.status = 302;
            res.set_header("Location", "/b");
            res.set_header("X-First", "1");
        });
        svr.Get("/b", [](const httplib::Request& req, httplib::Response& res) {
            res.set_header("X-Which", "b");
            res.set_content("range=" + req.get_header_value("Range") + " agent=" + req.get_header_value("User-Agent"),
                            "text/plain");
        });
        svr.Get("/elsewhere", [](const httplib::Request&, httplib::Response& res) {
            res.status = 302;
            res.set_header("Location", "file:///etc/passwd");
        });
        svr.Get("/big", [](const httplib::Request&, httplib::Response& res) {
            res.set_content(std::string(1 << 20, 'x'), "application/octet-stream");
        });
        svr.Get("/silent", [](const httplib::Request&, httplib::Response& res) {
            res.set_chunked_content_provider("text/plain", [](std::size_t, httplib::DataSink& sink) {
                sink.write("part", 4);
                std::this_thread::sleep_for(1500ms);
                sink.done();
                return true;
            });
        });
        port = svr.bind_to_any_port("127.0.0.1");
        thread = std::thread([this] { svr.listen_after_bind(); });
        for (int i = 0; i < 500 && !svr.is_running(); ++i) std::this_thread::sleep_for(5ms);
    }
    ~Server() {
        svr.stop();
        thread.join();
    }
    std::string url(const std::string& path) const { return "http://127.0.0.1:" + std::to_string(port) + path; }

    httplib::Server svr;
    int port = 0;
    std::thread thread;
};

struct Seen {
    std::vector<long> heads;
    std::string body;
};

Receiver recorder(Seen& seen) {
    return {[&](const Response& h) {
                seen.heads.push_back(h.status);
                return true;
            },
            [&](std::string_view d) {
                seen.body.append(d);
                return true;
            }};
}

TEST(HttpFetch, RedirectsAreFollowedOnlyWhenAskedAndOnlyToTheWeb) {
    Server s;
    Request r;
    r.url = s.url("/a");
    Seen kept;
    Response head = fetch(r, recorder(kept));
    EXPECT_EQ(head.status, 302);
    EXPECT_EQ(head.headers["location"], "/b");
    EXPECT_EQ(kept.heads, std::vector<long>{302}) << "the head comes once, also without a body";

    r.follow_redirects = true;
    r.range_from = 2;
    r.user_agent = "ombrix-test/1";
    Seen followed;
    head = fetch(r, recorder(followed));
    EXPECT_EQ(head.status, 206);
    EXPECT_EQ(followed.heads, std::vector<long>{206});
    // The server echoes what it was asked and sends it from byte 2 on.
    EXPECT_EQ(followed.body, "nge=bytes=2- agent=ombrix-test/1");
    EXPECT_EQ(head.headers["x-which"], "b");
    EXPECT_EQ(head.headers.count("x-first"), 0u) << "headers are those of the last response";

    r.url = s.url("/elsewhere");
    Seen refused;
    EXPECT_THROW(fetch(r, recorder(refused)), TransportError);
    EXPECT_TRUE(refused.body.empty());
}

TEST(HttpFetch, TheReceiverMayStopOrThrow) {
    Server s;
    Request r;
    r.url = s.url("/big");
    int pieces = 0;
    Response head = fetch(r, {nullptr, [&](std::string_view) { return ++pieces < 1; }});
    EXPECT_EQ(head.status, 200) << "stopping early is not a failure";
    EXPECT_EQ(pieces, 1);

    EXPECT_THROW(fetch(r, {[](const Response&) -> bool { throw std::logic_error("no"); }, nullptr}), std::logic_error);
    r.head_only = true;
    pieces = 0;
    head = fetch(r, {nullptr, [&](std::string_view) { return ++pieces > 0; }});
    EXPECT_EQ(head.status, 200);
    EXPECT_EQ(pieces, 0) << "HEAD has no body";
    EXPECT_EQ(head.headers["content-length"], std::to_string(1 << 20));
}

TEST(HttpFetch, SilenceLongerThanTheIdleLimitEndsTheTransfer) {
    Server s;
    Request r;
    r.url = s.url("/silent");
    r.idle_timeout_s = 0.3;
    std::string got;
    const auto start = std::chrono::steady_clock::now();
    try {
        fetch(r, {nullptr, [&](std::string_view d) {
                      got.append(d);
                      return true;
                  }});
        ADD_FAILURE() << "a silent server was waited for";
    } catch (const TransportError& e) {
        EXPECT_EQ(e.kind, TransportError::Kind::timed_out) << e.what();
    }
    EXPECT_EQ(got, "part");
    EXPECT_LT(std::chrono::steady_clock::now() - start, 1400ms);

    // Unreachable: nothing listens on the port any more.
    const std::string gone = s.url("/b");
    s.svr.stop();
    r.url = gone;
    try {
        fetch(r, {});
        ADD_FAILURE() << "no server, no answer";
    } catch (const TransportError& e) {
        EXPECT_EQ(e.kind, TransportError::Kind::unreachable) << e.what();
    }
}

}  // namespace
}  // namespace omb::platform::http
