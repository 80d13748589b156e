// A fake of the maker's online service for tests, on 127.0.0.1 at a free
// port. Each path answers with a scripted reply (the same for GET and POST);
// /summarize answers like a Messages API call by default. Every request is
// recorded with its headers and raw body.
#pragma once

#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace httplib {
class Server;
}

namespace omb::fakes {

struct ServiceRequest {
    std::string method;
    std::string path;
    std::string body;
    std::multimap<std::string, std::string> headers;
    std::string header(const std::string& name) const;  // "" when absent; case-insensitive
    int header_count(const std::string& name) const;
};

struct ServiceReply {
    int status = 200;
    std::string body;
    std::string content_type = "application/json";
    double delay_s = 0;          // before answering
    bool drop = false;           // close the connection without any answer
};

class FakeService {
public:
    FakeService();
    ~FakeService();
    FakeService(const FakeService&) = delete;
    FakeService& operator=(const FakeService&) = delete;

    std::string url() const;
    void set_reply(const std::string& path, const ServiceReply& reply);
    std::vector<ServiceRequest> requests() const;

    // A Messages API reply whose content is one text block.
    static std::string message_reply(const std::string& text, const std::string& model = "claude-haiku-4-5",
                                     int input_tokens = 120, int output_tokens = 45);

private:
    mutable std::mutex m_;
    std::unique_ptr<httplib::Server> server_;
    std::thread thread_;
    int port_ = 0;
    std::map<std::string, ServiceReply> replies_;
    std::vector<ServiceRequest> requests_;
};

}  // namespace omb::fakes
