// What other X clients get from the program's clipboard.
#include <cstdio>
#include <memory>
#include <string>

#include <gtest/gtest.h>
#include <csignal>
#include <sys/wait.h>
#include <unistd.h>

#include "tk/clipboard.h"
#include "tk/interp.h"


namespace omb::tk {
namespace {

const std::string kText = "\xF0\x9F\x98\x80 \xF0\xA0\x9C\x8E \xC3\xA5";  // "😀 𠜎 å"

// Runs a command line in the background while the event loop keeps serving
// the selection; returns its standard output.
std::string run_beside(Interp& tk, const std::string& cmd) {
    FILE* p = ::popen(cmd.c_str(), "r");
    if (!p) return "<popen failed>";
    const int fd = ::fileno(p);
    std::string out;
    bool eof = false;
    tk.run_until([&] {
        fd_set set;
        FD_ZERO(&set);
        FD_SET(fd, &set);
        struct timeval tv{0, 0};
        while (!eof && ::select(fd + 1, &set, nullptr, nullptr, &tv) > 0) {
            char buf[4096];
            const ssize_t n = ::read(fd, buf, sizeof buf);
            if (n <= 0) eof = true;
            else out.append(buf, static_cast<std::size_t>(n));
            FD_ZERO(&set);
            FD_SET(fd, &set);
        }
        return eof;
    }, 10000);
    ::pclose(p);
    return out;
}

TEST(Clipboard, AnotherClientPastesTheExactBytes) {
    Interp tk;
    tk.eval("wm geometry . 100x100+0+0; update");
    struct Case {
        const char* name;
        std::string text;
    } cases[] = {
        {"outside the BMP", kText},
        {"NUL inside", std::string("a\0b", 3)},
        {"larger than one transfer", std::string(300000, 'x') + kText},
    };
    for (const auto& c : cases) {
        set_clipboard(tk, c.text);
        EXPECT_TRUE(owns_clipboard(tk)) << c.name;
        EXPECT_EQ(run_beside(tk, "xclip -o -selection clipboard -target UTF8_STRING"), c.text) << c.name;
        // This program's own paste sees the same text.
        EXPECT_EQ(tk.call({"clipboard", "get"}), c.text) << c.name;
    }
    set_clipboard(tk, "plain å");
    EXPECT_EQ(run_beside(tk, "xclip -o -selection clipboard -target STRING"), "plain \xE5") << "Latin-1";
    // Another program's copy ends the ownership.
    run_beside(tk, "printf other | xclip -i -selection clipboard -loops 1 >/dev/null 2>&1 & sleep 0.3");
    tk.run_until([&] { return !owns_clipboard(tk); }, 3000);
    EXPECT_FALSE(owns_clipboard(tk));
}

// The fake clipboard manager, started and ended by the test.
class FakeManager {
public:
    FakeManager() {
        int fds[2];
        if (::pipe(fds) != 0) return;
        pid_ = ::fork();
        if (pid_ == 0) {
            ::dup2(fds[1], STDOUT_FILENO);
            ::close(fds[0]);
            ::close(fds[1]);
            ::execl(OMB_FAKE_CLIPBOARD_MANAGER, OMB_FAKE_CLIPBOARD_MANAGER, "30", static_cast<char*>(nullptr));
            ::_exit(127);
        }
        ::close(fds[1]);
        out_ = ::fdopen(fds[0], "r");
        ready_ = line() == "ready";
    }
    ~FakeManager() {
        if (pid_ > 0) {
            ::kill(pid_, SIGTERM);
            ::waitpid(pid_, nullptr, 0);
        }
        if (out_) ::fclose(out_);
    }
    bool ready() const { return ready_; }
    // Its next line of output (blocking).
    std::string line() {
        char buf[512];
        if (!out_ || !::fgets(buf, sizeof buf, out_)) return "";
        std::string s(buf);
        if (!s.empty() && s.back() == '\n') s.pop_back();
        return s;
    }

private:
    pid_t pid_ = -1;
    FILE* out_ = nullptr;
    bool ready_ = false;
};

TEST(Clipboard, AtTheEndTheContentIsHandedToTheClipboardManager) {
    FakeManager manager;
    ASSERT_TRUE(manager.ready());
    {
        Interp tk;
        tk.eval("update");
        set_clipboard(tk, kText);
        EXPECT_TRUE(hand_clipboard_to_manager(tk, 5000));
        EXPECT_FALSE(owns_clipboard(tk)) << "the manager holds it now";
    }
    EXPECT_EQ(manager.line(), "asked UTF8_STRING STRING");
    EXPECT_EQ(manager.line(), "saved " + std::to_string(kText.size()));
    // The program's window is gone; the paste still gives the copied bytes.
    FILE* p = ::popen("xclip -o -selection clipboard -target UTF8_STRING", "r");
    ASSERT_NE(p, nullptr);
    std::string pasted;
    char buf[256];
    std::size_t n;
    while ((n = ::fread(buf, 1, sizeof buf, p)) > 0) pasted.append(buf, n);
    ::pclose(p);
    EXPECT_EQ(pasted, kText);
}

TEST(Clipboard, WithoutAManagerTheHandOverReturnsAtOnce) {
    Interp tk;
    tk.eval("update");
    EXPECT_FALSE(hand_clipboard_to_manager(tk, 100)) << "nothing owned";
    set_clipboard(tk, kText);
    EXPECT_FALSE(hand_clipboard_to_manager(tk, 100)) << "no manager runs";
}

}  // namespace
}  // namespace omb::tk
