#include "tests/fakes/service/fake_service.h"

#include <httplib.h>

#include <algorithm>
#include <cctype>
#include <chrono>
#include <stdexcept>

namespace omb::fakes {

namespace {

std::string lower(std::string s) {
    std::transform(s.begin(), s.end(), s.begin(), [](unsigned char c) { return std::tolower(c); });
    return s;
}

std::string json_string(const std::string& s) {
    std::string out = "\"";
    for (unsigned char c : s) {
        switch (c) {
            case '"': out += "\\\""; break;
            case '\\': out += "\\\\"; break;
            case '\n': out += "\\n"; break;
            case '\r': out += "\\r"; break;
            case '\t': out += "\\t"; break;
            default:
                if (c < 0x20) {
                    char buf[8];
                    std::snprintf(buf, sizeof buf, "\\u%04x", c);
                    out += buf;
                } else {
                    out += static_cast<char>(c);
                }
        }
    }
    return out + "\"";
}

}  // namespace

std::string ServiceRequest::header(const std::string& name) const {
    for (auto& [k, v] : headers)
        if (lower(k) == lower(name)) return v;
    return {};
}

int ServiceRequest::header_count(const std::string& name) const {
    int n = 0;
    for (auto& [k, v] : headers)
        if (lower(k) == lower(name)) ++n;
    return n;
}

std::string FakeService::message_reply(const std::string& text, const std::string& model, int input_tokens,
                                       int output_tokens) {
    return "{\"id\":\"msg_fake\",\"type\":\"message\",\"role\":\"assistant\",\"model\":" + json_string(model) +
           ",\"content\":[{\"type\":\"text\",\"text\":" + json_string(text) +
           "}],\"stop_reason\":\"end_turn\",\"usage\":{\"input_tokens\":" + std::to_string(input_tokens) +
           ",\"output_tokens\":" + std::to_string(output_tokens) + "}}";
}

FakeService::FakeService() : server_(std::make_unique<httplib::Server>()) {
    replies_["/summarize"] = ServiceReply{200, message_reply("── Aktuellt ──\nHosta sedan en vecka.")};
    auto handler = [this](const httplib::Request& req, httplib::Response& res) {
        ServiceReply reply;
        bool known = false;
        {
            std::lock_guard<std::mutex> lock(m_);
            ServiceRequest r{req.method, req.path, req.body, {}};
            for (auto& [k, v] : req.headers) r.headers.emplace(k, v);
            requests_.push_back(r);
            auto it = replies_.find(req.path);
            if (it != replies_.end()) {
                reply = it->second;
                known = true;
            }
        }
        if (!known) {
            res.status = 404;
            res.set_content("{\"error\":\"not found\"}", "application/json");
            return;
        }
        if (reply.delay_s > 0) std::this_thread::sleep_for(std::chrono::duration<double>(reply.delay_s));
        if (reply.drop) {
            // A provider that fails before writing anything closes the connection.
            res.set_content_provider(reply.body.size() + 1, reply.content_type,
                                     [](size_t, size_t, httplib::DataSink&) { return false; });
            return;
        }
        res.status = reply.status;
        res.set_content(reply.body, reply.content_type.c_str());
    };
    server_->Get(R"(/.*)", handler);
    server_->Post(R"(/.*)", handler);
    port_ = server_->bind_to_any_port("127.0.0.1");
    if (port_ <= 0) throw std::runtime_error("fake service: cannot bind 127.0.0.1");
    thread_ = std::thread([this] { server_->listen_after_bind(); });
    for (int i = 0; i < 500 && !server_->is_running(); ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
}

FakeService::~FakeService() {
    server_->stop();
    if (thread_.joinable()) thread_.join();
}

std::string FakeService::url() const { return "http://127.0.0.1:" + std::to_string(port_); }

void FakeService::set_reply(const std::string& path, const ServiceReply& reply) {
    std::lock_guard<std::mutex> lock(m_);
    replies_[path] = reply;
}

std::vector<ServiceRequest> FakeService::requests() const {
    std::lock_guard<std::mutex> lock(m_);
    return requests_;
}

}  // namespace omb::fakes
