// The URL opener against a fake xdg-open (and a fake browser) first on PATH,
// each recording how it was started.
#include <gtest/gtest.h>

#include <dirent.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <fstream>
#include <thread>

#include "platform/url_opener.h"
#include "test_util.h"

namespace omb::platform {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

// Records its pid, session, standard input and arguments in $OMB_OPEN_LOG
// (written whole by a rename), then lingers so the caller can be seen not to
// wait for it. Absolute paths: the tests narrow PATH.
const char* const kFakeOpener = R"SH(#!/bin/sh
{
  echo "pid $$"
  echo "session $(/usr/bin/cut -d' ' -f6 /proc/$$/stat)"
  echo "stdin $(/usr/bin/readlink /proc/$$/fd/0)"
  echo "argc $#"
  for a in "$@"; do printf 'arg [%s]\n' "$a"; done
} > "$OMB_OPEN_LOG.tmp"
/bin/mv "$OMB_OPEN_LOG.tmp" "$OMB_OPEN_LOG"
/bin/sleep 2
)SH";

struct ScopedEnv {
    ScopedEnv(const char* name, const std::string& value) : name_(name) {
        if (const char* old = std::getenv(name)) old_ = old;
        ::setenv(name, value.c_str(), 1);
    }
    ~ScopedEnv() { ::setenv(name_, old_.c_str(), 1); }
    const char* name_;
    std::string old_;
};

class UrlOpener : public ::testing::Test {
protected:
    omb::test::TempDir tmp;
    fs::path bin = tmp / "bin";
    fs::path log = tmp / "opened.txt";
    ScopedEnv log_env{"OMB_OPEN_LOG", log.string()};

    void SetUp() override { fs::create_directories(bin); }
    void install(const std::string& name) {
        std::ofstream(bin / name) << kFakeOpener;
        ::chmod((bin / name).c_str(), 0755);
    }
    // The fake's record once it has been written.
    std::string record() {
        for (int i = 0; i < 500 && !fs::exists(log); ++i) std::this_thread::sleep_for(10ms);
        return fs::exists(log) ? omb::test::read_text(log) : std::string();
    }
};

// Children of this process that have ended but were not reaped.
int zombie_children() {
    int n = 0;
    DIR* proc = ::opendir("/proc");
    for (dirent* e; proc && (e = ::readdir(proc));) {
        std::ifstream stat(std::string("/proc/") + e->d_name + "/stat");
        std::string line;
        if (!std::getline(stat, line)) continue;
        const auto close = line.rfind(')');
        if (close == std::string::npos) continue;
        char state = 0;
        long ppid = 0;
        std::istringstream(line.substr(close + 2)) >> state >> ppid;
        if (state == 'Z' && ppid == ::getpid()) ++n;
    }
    if (proc) ::closedir(proc);
    return n;
}

TEST_F(UrlOpener, AddressIsOneArgumentAndTheOpenerIsNotWaitedFor) {
    install("xdg-open");
    ScopedEnv path("PATH", bin.string() + ":/usr/bin:/bin");
    const std::string url = "https://example.org/a b?q=$(id);`x`&r='1'|*";
    const std::string spaced_out = "https://example.org/a%20b?q=$(id);`x`&r='1'|*";
    std::string why;
    const auto start = std::chrono::steady_clock::now();
    EXPECT_FALSE(open_url(url, &why)) << "a raw space is refused";
    EXPECT_TRUE(open_url(spaced_out, &why)) << why;
    EXPECT_LT(std::chrono::steady_clock::now() - start, 1500ms) << "waited for the opener";
    const std::string rec = record();
    EXPECT_NE(rec.find("argc 1\narg [" + spaced_out + "]\n"), std::string::npos) << rec;
    EXPECT_NE(rec.find("stdin /dev/null\n"), std::string::npos) << rec;
    // A session of its own: pid and session id are the same number.
    const std::string pid = rec.substr(4, rec.find('\n') - 4);
    EXPECT_NE(rec.find("session " + pid + "\n"), std::string::npos) << rec;
    // Once it ends it is reaped, without the caller ever waiting.
    bool reaped = false;
    for (int i = 0; i < 800 && !reaped; ++i) {
        std::this_thread::sleep_for(10ms);
        reaped = !fs::exists("/proc/" + pid) && zombie_children() == 0;
    }
    EXPECT_TRUE(reaped) << "the opener was left a zombie";
}

TEST_F(UrlOpener, ABrowserOnPathStandsInForXdgOpen) {
    install("firefox");
    ScopedEnv path("PATH", bin.string());
    std::string why;
    EXPECT_TRUE(open_url("http://127.0.0.1:8080/help", &why)) << why;
    EXPECT_NE(record().find("arg [http://127.0.0.1:8080/help]\n"), std::string::npos);

    fs::remove(bin / "firefox");
    EXPECT_FALSE(open_url("http://127.0.0.1:8080/help", &why));
    EXPECT_NE(why.find("PATH"), std::string::npos) << why;
}

TEST_F(UrlOpener, OnlyWebAddressesAreHandedOver) {
    install("xdg-open");
    ScopedEnv path("PATH", bin.string() + ":/usr/bin:/bin");
    for (const char* url : {"-x", "--help", "file:///etc/passwd", "javascript:alert(1)", "/tmp/x.html",
                            "http://", "https:///path", "http://:80/", "ftp://example.org/", "http://a\nb",
                            "http://a\tb", "http://a\x7f", ""}) {
        std::string why;
        EXPECT_FALSE(open_url(url, &why)) << url;
        EXPECT_FALSE(why.empty());
        EXPECT_FALSE(is_openable_url(url)) << url;
    }
    for (const char* url : {"https://webcert.example.se/", "HTTP://127.0.0.1:11434", "https://user@host/x",
                            "https://[::1]:8080/", "https://example.se/å?x=1#frag"})
        EXPECT_TRUE(is_openable_url(url)) << url;
    std::this_thread::sleep_for(100ms);
    EXPECT_FALSE(fs::exists(log)) << "a refused address reached the opener";
}

}  // namespace
}  // namespace omb::platform
