#include "tests/fakes/ollama/fake_ollama.h"

#include <httplib.h>

#include <chrono>
#include <stdexcept>

namespace omb::fakes {

using ojson = nlohmann::ordered_json;

namespace {

void sleep_s(double s) {
    if (s > 0) std::this_thread::sleep_for(std::chrono::duration<double>(s));
}

RecordedRequest from(const httplib::Request& req) {
    RecordedRequest r;
    r.method = req.method;
    r.path = req.path;
    r.body = req.body;
    for (auto& [k, v] : req.headers) r.headers.emplace(k, v);
    return r;
}

}  // namespace

ojson RecordedRequest::json() const { return ojson::parse(body, nullptr, false); }

FakeOllama::FakeOllama() : server_(std::make_unique<httplib::Server>()) {
    default_script_ = answer({"── Aktuellt ──\n", "Inget att rapportera."});
    server_->Get("/api/tags", [this](const httplib::Request& req, httplib::Response& res) {
        record(from(req));
        double delay;
        int status;
        std::string body;
        {
            std::lock_guard<std::mutex> lock(m_);
            delay = tags_delay_;
            status = tags_status_;
            body = tags_body_;
            if (!status) {
                ojson models = ojson::array();
                for (auto& n : models_) models.push_back({{"name", n}, {"model", n}, {"size", 1000}});
                body = ojson{{"models", models}}.dump();
                status = 200;
            }
        }
        sleep_s(delay);
        res.status = status;
        res.set_content(body, "application/json");
    });
    auto streamed = [this](const httplib::Request& req, httplib::Response& res) {
        record(from(req));
        StreamScript s = next_script();
        if (s.status != 200) {
            sleep_s(s.first_byte_delay_s);
            res.status = s.status;
            res.set_content(s.error_body, "application/json");
            return;
        }
        res.status = 200;
        res.set_chunked_content_provider(
            "application/x-ndjson", [s](size_t, httplib::DataSink& sink) {
                sleep_s(s.first_byte_delay_s);
                for (std::size_t i = 0; i < s.lines.size(); ++i) {
                    if (i) sleep_s(s.line_delay_s);
                    std::string line = s.lines[i] + "\n";
                    if (!sink.write(line.data(), line.size())) return false;
                }
                if (s.drop_after_lines) return false;  // aborts: no closing chunk
                sink.done();
                return true;
            });
    };
    server_->Post("/api/generate", streamed);
    server_->Post("/api/chat", streamed);
    port_ = server_->bind_to_any_port("127.0.0.1");
    if (port_ <= 0) throw std::runtime_error("fake ollama: cannot bind 127.0.0.1");
    thread_ = std::thread([this] { server_->listen_after_bind(); });
    for (int i = 0; i < 500 && !server_->is_running(); ++i) sleep_s(0.005);
}

FakeOllama::~FakeOllama() {
    server_->stop();
    if (thread_.joinable()) thread_.join();
}

std::string FakeOllama::url() const { return "http://127.0.0.1:" + std::to_string(port_); }

void FakeOllama::set_models(const std::vector<std::string>& names) {
    std::lock_guard<std::mutex> lock(m_);
    models_ = names;
}

void FakeOllama::set_tags_reply(int status, const std::string& body) {
    std::lock_guard<std::mutex> lock(m_);
    tags_status_ = status;
    tags_body_ = body;
}

void FakeOllama::set_tags_delay(double seconds) {
    std::lock_guard<std::mutex> lock(m_);
    tags_delay_ = seconds;
}

void FakeOllama::push_script(const StreamScript& script) {
    std::lock_guard<std::mutex> lock(m_);
    scripts_.push_back(script);
}

void FakeOllama::set_default_script(const StreamScript& script) {
    std::lock_guard<std::mutex> lock(m_);
    default_script_ = script;
}

StreamScript FakeOllama::next_script() {
    std::lock_guard<std::mutex> lock(m_);
    if (scripts_.empty()) return default_script_;
    StreamScript s = scripts_.front();
    scripts_.pop_front();
    return s;
}

void FakeOllama::record(const RecordedRequest& r) {
    std::lock_guard<std::mutex> lock(m_);
    requests_.push_back(r);
}

std::vector<RecordedRequest> FakeOllama::requests() const {
    std::lock_guard<std::mutex> lock(m_);
    return requests_;
}

std::vector<RecordedRequest> FakeOllama::requests_to(const std::string& path) const {
    std::vector<RecordedRequest> out;
    for (auto& r : requests())
        if (r.path == path) out.push_back(r);
    return out;
}

std::vector<std::string> FakeOllama::answer_lines(const std::vector<std::string>& pieces, bool chat,
                                                  long long total_ns, long long eval_ns) {
    std::vector<std::string> lines;
    auto piece = [&](const std::string& text, bool done) {
        ojson j = ojson::object();
        j["model"] = "fake";
        j["created_at"] = "2026-01-01T00:00:00Z";
        if (chat)
            j["message"] = {{"role", "assistant"}, {"content", text}};
        else
            j["response"] = text;
        j["done"] = done;
        if (done) {
            j["total_duration"] = total_ns;
            j["eval_duration"] = eval_ns;
        }
        return j.dump();
    };
    for (auto& p : pieces) lines.push_back(piece(p, false));
    lines.push_back(piece("", true));
    return lines;
}

StreamScript FakeOllama::answer(const std::vector<std::string>& pieces, bool chat) {
    StreamScript s;
    s.lines = answer_lines(pieces, chat);
    return s;
}

}  // namespace omb::fakes
