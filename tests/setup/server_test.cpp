#include "setup/ollama_server.h"
#include "free_port.h"
#include "test_util.h"

#include <gtest/gtest.h>

#include <csignal>
#include <cstdlib>
#include <filesystem>
#include <netinet/in.h>
#include <string>
#include <sys/socket.h>
#include <unistd.h>

namespace {

namespace fs = std::filesystem;
using omb::setup::OllamaAddress;
using omb::setup::parse_ollama_host;
using omb::setup::ServerStarter;
using omb::setup::ServerState;

TEST(OllamaHost, AddressesAndWhichAreLoopback) {
    struct Case {
        std::optional<std::string_view> in;
        const char* shown;  // nullptr: unreadable
        bool loopback;
    };
    const Case cases[] = {
        {std::nullopt, "127.0.0.1:11434", true},
        {"", "127.0.0.1:11434", true},
        {"0.0.0.0", "127.0.0.1:11434", true},
        {":8080", "127.0.0.1:8080", true},
        {"localhost:9000", "localhost:9000", true},
        {"http://127.0.0.2:1234/", "127.0.0.2:1234", true},
        {"[::1]:5000", "[::1]:5000", true},
        {"192.168.1.5:11434", "192.168.1.5:11434", false},
        {"gpu-box", "gpu-box:11434", false},
        {"https://example.org", nullptr, false},
        {"host:99999", nullptr, false},
        {"host:12ab", nullptr, false},
        {"::1", nullptr, false},
        {"a@b:1", nullptr, false},
    };
    for (auto& c : cases) {
        auto a = parse_ollama_host(c.in);
        if (!c.shown) {
            EXPECT_FALSE(a) << *c.in;
            continue;
        }
        ASSERT_TRUE(a) << c.in.value_or("(unset)");
        EXPECT_EQ(a->shown, c.shown);
        EXPECT_EQ(a->base_url, std::string("http://") + c.shown);
        EXPECT_EQ(a->loopback, c.loopback) << c.shown;
    }
}

// Seams that count starts and answer after a chosen number of checks.
struct Scripted {
    int starts = 0;
    int checks = 0;
    int answer_from = 1 << 30;  // the check number from which the server answers
    ServerStarter::Seams seams() {
        ServerStarter::Seams s;
        s.answers = [this](const OllamaAddress&) { return ++checks >= answer_from; };
        s.start_serve = [this](const std::string&) { return ++starts, 4242; };
        s.wait = std::chrono::milliseconds(200);
        s.poll = std::chrono::milliseconds(10);
        return s;
    }
};

TEST(ServerStarter, StartsOnceOnlyForALoopbackAddressAndNamesOneThatStaysSilent) {
    auto local = parse_ollama_host(std::nullopt);
    {
        Scripted sc;
        sc.answer_from = 1;
        ServerStarter st(sc.seams());
        EXPECT_EQ(st.ensure("/x/ollama", local).state, ServerState::answering);
        EXPECT_EQ(sc.starts, 0);
    }
    {
        Scripted sc;
        sc.answer_from = 3;
        ServerStarter st(sc.seams());
        auto c = st.ensure("/x/ollama", local);
        EXPECT_EQ(c.state, ServerState::started);
        EXPECT_EQ(sc.starts, 1);
    }
    {
        Scripted sc;
        ServerStarter st(sc.seams());
        auto c = st.ensure("/x/ollama", local);
        EXPECT_EQ(c.state, ServerState::not_answering);
        EXPECT_EQ(c.message, "Ollama is installed but does not answer at 127.0.0.1:11434");
        // Asked again: reported again, not started a second time.
        EXPECT_EQ(st.ensure("/x/ollama", local).state, ServerState::not_answering);
        EXPECT_EQ(sc.starts, 1);
    }
    {
        Scripted sc;
        ServerStarter st(sc.seams());
        auto c = st.ensure("/x/ollama", parse_ollama_host("10.0.0.7:11434"));
        EXPECT_EQ(c.message, "Ollama is installed but does not answer at 10.0.0.7:11434");
        EXPECT_FALSE(st.ensure("/x/ollama", std::nullopt).message.empty());
        EXPECT_EQ(sc.starts, 0);
    }
}

using omb::test::free_port;

TEST(ServerStarter, StoppedFakeServerGetsOllamaServeWithItsLog) {
    omb::test::TempDir dir;
    fs::create_directories(dir / "bin");
    fs::create_symlink(FAKE_OLLAMA_CLI, dir / "bin/ollama");
    const std::string log = (dir / "argv.log").string();
    setenv("FAKE_OLLAMA_ARGV_LOG", log.c_str(), 1);
    setenv("FAKE_OLLAMA_STATE", (dir / "models").c_str(), 1);
    setenv("XDG_STATE_HOME", dir.path().c_str(), 1);
    setenv("OLLAMA_HOST", ("127.0.0.1:" + std::to_string(free_port())).c_str(), 1);

    ServerStarter st;
    auto c = st.ensure((dir / "bin/ollama").string(), omb::setup::ollama_address());
    ASSERT_GT(c.started_pid, 0);
    EXPECT_EQ(c.state, ServerState::started) << c.message;
    EXPECT_EQ(omb::test::read_text(log), "serve\n");
    EXPECT_NE(omb::test::read_text(dir / "Ombrix/ollama_serve.log").find("Listening on"), std::string::npos);
    EXPECT_EQ(fs::status(dir / "Ombrix/ollama_serve.log").permissions() & fs::perms::group_all, fs::perms::none);
    // It runs in a session of its own.
    EXPECT_EQ(::getsid(c.started_pid), c.started_pid);
    ::kill(c.started_pid, SIGTERM);
}

}  // namespace
