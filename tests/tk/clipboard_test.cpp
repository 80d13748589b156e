// What other X clients get from the program's clipboard.
#include <cstdio>
#include <memory>
#include <string>

#include <gtest/gtest.h>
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

TEST(Clipboard, WithoutAManagerTheHandOverReturnsAtOnce) {
    Interp tk;
    tk.eval("update");
    EXPECT_FALSE(hand_clipboard_to_manager(tk, 100)) << "nothing owned";
    set_clipboard(tk, kText);
    EXPECT_FALSE(hand_clipboard_to_manager(tk, 100)) << "no manager runs";
}

}  // namespace
}  // namespace omb::tk
