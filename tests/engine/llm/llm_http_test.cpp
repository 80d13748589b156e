// The note writers' HTTP requests against a local server: answers past the
// size cap, long streamed lines.
#include "engine/llm/llm_http.h"

#include <gtest/gtest.h>
#include <httplib.h>

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <memory>
#include <thread>

namespace {

namespace http = omb::engine::llm_http;
using Kind = http::TransportError::Kind;

// A server on 127.0.0.1 at a free port, run on its own thread.
struct Served {
    std::unique_ptr<httplib::Server> server;
    std::thread thread;
    int port = 0;
    explicit Served(std::unique_ptr<httplib::Server> s) : server(std::move(s)) {
        port = server->bind_to_any_port("127.0.0.1");
        thread = std::thread([this] { server->listen_after_bind(); });
        while (!server->is_running()) std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    ~Served() {
        server->stop();
        thread.join();
    }
    std::string url(const char* scheme = "http") const {
        return std::string(scheme) + "://127.0.0.1:" + std::to_string(port);
    }
};

// Sends `total` bytes of `fill`, in pieces, without a line feed unless `newline_at_end`.
void send_bytes(httplib::Response& res, std::size_t total, bool newline_at_end) {
    res.set_chunked_content_provider("application/x-ndjson", [=](std::size_t offset, httplib::DataSink& sink) {
        const std::size_t piece = 64 * 1024;
        if (offset >= total) {
            if (newline_at_end) sink.write("\n", 1);
            sink.done();
            return true;
        }
        std::string block(std::min(piece, total - offset), 'x');
        return sink.write(block.data(), block.size());
    });
}

TEST(LlmHttp, AnswersPastTheCapEndTheRequestWithAClearError) {
    auto s = std::make_unique<httplib::Server>();
    const std::size_t over = http::kMaxReplyBytes + 1024 * 1024;
    s->Get("/big", [&](const httplib::Request&, httplib::Response& res) { send_bytes(res, over, false); });
    s->Post("/big", [&](const httplib::Request&, httplib::Response& res) { send_bytes(res, over, false); });
    // Lines without end: an endless stream of small JSON lines.
    const std::string line = "{\"response\":\"x\",\"done\":false}\n";
    s->Post("/endless", [&](const httplib::Request&, httplib::Response& res) {
        res.set_chunked_content_provider("application/x-ndjson", [&](std::size_t, httplib::DataSink& sink) {
            std::string lines;
            for (int i = 0; i < 1000; ++i) lines += line;
            return sink.write(lines.data(), lines.size());
        });
    });
    Served served(std::move(s));

    auto expect_cap = [](const std::function<void()>& call, const char* what) {
        try {
            call();
            ADD_FAILURE() << what << ": no error";
        } catch (const http::TransportError& e) {
            EXPECT_EQ(e.kind, Kind::other) << what;
            EXPECT_NE(std::string(e.what()).find("större än 16 MB"), std::string::npos) << what << ": " << e.what();
        }
    };
    expect_cap([&] { http::get(served.url() + "/big", 30); }, "get");
    expect_cap([&] { http::post_json(served.url() + "/big", "{}", {}, 30); }, "post_json");
    std::size_t line_bytes = 0;
    expect_cap([&] {
        http::post_json_lines(served.url() + "/big", "{}", 30, [&](const std::string& l) {
            line_bytes += l.size();
            return true;
        });
    }, "one endless line");
    EXPECT_EQ(line_bytes, 0u);
    std::size_t lines = 0;
    expect_cap([&] {
        http::post_json_lines(served.url() + "/endless", "{}", 30, [&](const std::string&) {
            ++lines;
            return true;
        });
    }, "endless stream");
    EXPECT_GT(lines, 0u);
    EXPECT_LE(lines * line.size(), http::kMaxReplyBytes);
}

TEST(LlmHttp, ALongLineInManyPiecesArrivesWhole) {
    auto s = std::make_unique<httplib::Server>();
    const std::size_t length = 8 * 1024 * 1024;
    s->Post("/long", [&](const httplib::Request&, httplib::Response& res) { send_bytes(res, length, true); });
    Served served(std::move(s));
    std::vector<std::size_t> sizes;
    auto r = http::post_json_lines(served.url() + "/long", "{}", 30, [&](const std::string& l) {
        sizes.push_back(l.size());
        return true;
    });
    EXPECT_EQ(r.status, 200);
    EXPECT_EQ(sizes, std::vector<std::size_t>{length});
}

}  // namespace
