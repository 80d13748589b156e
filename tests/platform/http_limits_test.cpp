// The HTTP client against a local server: answers past the
// size cap, long streamed lines, a certificate that fails verification.
#include "platform/http_client.h"

#include <gtest/gtest.h>
#include <httplib.h>
#include <openssl/evp.h>
#include <openssl/pem.h>
#include <openssl/x509.h>

#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <memory>
#include <thread>

namespace {

namespace http = omb::platform::http;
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

// A self-signed certificate and its key, written as PEM files.
struct SelfSigned {
    std::filesystem::path dir;
    std::string cert, key;
    SelfSigned() {
        dir = std::filesystem::temp_directory_path() / ("omb_tls_" + std::to_string(::getpid()));
        std::filesystem::create_directories(dir);
        cert = (dir / "cert.pem").string();
        key = (dir / "key.pem").string();
        EVP_PKEY* pkey = EVP_RSA_gen(2048);
        X509* x = X509_new();
        ASN1_INTEGER_set(X509_get_serialNumber(x), 1);
        X509_gmtime_adj(X509_getm_notBefore(x), 0);
        X509_gmtime_adj(X509_getm_notAfter(x), 3600);
        X509_set_pubkey(x, pkey);
        X509_NAME* name = X509_get_subject_name(x);
        X509_NAME_add_entry_by_txt(name, "CN", MBSTRING_ASC, reinterpret_cast<const unsigned char*>("127.0.0.1"),
                                   -1, -1, 0);
        X509_set_issuer_name(x, name);
        X509_sign(x, pkey, EVP_sha256());
        FILE* f = std::fopen(cert.c_str(), "wb");
        PEM_write_X509(f, x);
        std::fclose(f);
        f = std::fopen(key.c_str(), "wb");
        PEM_write_PrivateKey(f, pkey, nullptr, nullptr, 0, nullptr, nullptr);
        std::fclose(f);
        X509_free(x);
        EVP_PKEY_free(pkey);
    }
    ~SelfSigned() { std::filesystem::remove_all(dir); }
};

TEST(LlmHttp, ACertificateThatFailsVerificationIsReportedAsSuch) {
    SelfSigned tls;
    auto s = std::make_unique<httplib::SSLServer>(tls.cert.c_str(), tls.key.c_str());
    ASSERT_TRUE(s->is_valid());
    s->Post("/summarize", [](const httplib::Request&, httplib::Response& res) { res.set_content("{}", "application/json"); });
    Served served(std::move(s));
    try {
        http::post_json(served.url("https") + "/summarize", "{}", {}, 10);
        ADD_FAILURE() << "an unverified peer was accepted";
    } catch (const http::TransportError& e) {
        EXPECT_EQ(e.kind, Kind::certificate) << e.what();
    }
}

}  // namespace
