#include "setup/output_lines.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

std::vector<std::string> lines_of(const std::vector<std::string>& chunks) {
    std::vector<std::string> got;
    omb::setup::OutputLines lines([&](const std::string& l) { got.push_back(l); });
    for (auto& c : chunks) lines.feed(c);
    lines.finish();
    return got;
}

TEST(OutputLines, ProgressRedrawsEscapesAndBadBytes) {
    using V = std::vector<std::string>;
    // A progress bar redrawn with CR, wrapped in cursor codes, split across reads.
    EXPECT_EQ(lines_of({"\x1b[?25lpulling manifest \x1b[K\r\x1b[?25l\x1b[1Gpulling ab: 37% ▕█",
                        "█▏ 1 GB \x1b[K\x1b[?25h\rsuccess\n"}),
              (V{"pulling manifest", "pulling ab: 37% ▕██▏ 1 GB", "success"}));
    EXPECT_EQ(lines_of({"a\r\n\r\nb"}), (V{"a", "b"}));
    EXPECT_EQ(lines_of({"sha \xff digest\n"}), (V{"sha \xEF\xBF\xBD digest"}));
    // A UTF-8 character split between reads stays whole.
    EXPECT_EQ(lines_of({"\xE2\x96", "\x88 done"}), (V{"█ done"}));
    EXPECT_EQ(lines_of({"\x1b]0;title\x07ok\x1b" "7\x08\n"}), (V{"ok"}));
    EXPECT_EQ(lines_of({"  \x1b[K  \n"}), V{});
}

}  // namespace
