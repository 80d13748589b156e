// A fake of the local LLM runtime's HTTP API for tests: /api/tags,
// /api/generate and /api/chat with streamed JSON lines, on 127.0.0.1 at a
// free port. Replies are scripted per request (slow first byte, a broken
// line, an HTTP error, a dropped connection); every request is recorded with
// its raw body so a test can check what was sent, member order included.
#pragma once

#include <nlohmann/json.hpp>

#include <deque>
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

struct RecordedRequest {
    std::string method;
    std::string path;
    std::string body;
    std::multimap<std::string, std::string> headers;
    // The body as JSON with its members in the order sent.
    nlohmann::ordered_json json() const;
};

// One scripted reply of /api/generate or /api/chat.
struct StreamScript {
    int status = 200;                 // not 200: `error_body` is sent instead of lines
    std::string error_body;
    double first_byte_delay_s = 0;    // silence before the first line
    double line_delay_s = 0;          // between lines
    std::vector<std::string> lines;   // sent as they are, each with a line feed
    bool drop_after_lines = false;    // close the connection without ending the reply
};

class FakeOllama {
public:
    FakeOllama();
    ~FakeOllama();
    FakeOllama(const FakeOllama&) = delete;
    FakeOllama& operator=(const FakeOllama&) = delete;

    std::string url() const;  // http://127.0.0.1:<port>
    int port() const { return port_; }

    void set_models(const std::vector<std::string>& names);
    void set_tags_reply(int status, const std::string& body);  // overrides the model list
    void set_tags_delay(double seconds);
    // Replies used in order; once used up, the default reply.
    void push_script(const StreamScript& script);
    void set_default_script(const StreamScript& script);

    std::vector<RecordedRequest> requests() const;
    std::vector<RecordedRequest> requests_to(const std::string& path) const;

    // Lines of a streamed answer made of `pieces`, ending with a done line
    // carrying durations in nanoseconds. `chat`: the chat endpoint's shape.
    static std::vector<std::string> answer_lines(const std::vector<std::string>& pieces, bool chat = false,
                                                 long long total_ns = 2500000000LL,
                                                 long long eval_ns = 2000000000LL);
    static StreamScript answer(const std::vector<std::string>& pieces, bool chat = false);

private:
    mutable std::mutex m_;
    std::unique_ptr<httplib::Server> server_;
    std::thread thread_;
    int port_ = 0;
    std::vector<std::string> models_;
    int tags_status_ = 0;
    std::string tags_body_;
    double tags_delay_ = 0;
    std::deque<StreamScript> scripts_;
    StreamScript default_script_;
    std::vector<RecordedRequest> requests_;

    void record(const RecordedRequest& r);
    StreamScript next_script();
};

}  // namespace omb::fakes
