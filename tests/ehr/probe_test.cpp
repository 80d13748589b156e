// omb_ehr_probe uia driven through standard input: without a display, and
// on a private X server with a window the layer takes for the EHR.
#include <string>

#include <gtest/gtest.h>

#include "child_process.h"
#include "private_display.h"

namespace omb::ehr::test {
namespace {

// Reads lines until one equals `want` (or output ends).
bool read_until(omb::test::Child& c, const std::string& want, std::string* seen = nullptr) {
    for (int i = 0; i < 200; ++i) {
        std::string l = c.line();
        if (seen) *seen += l + "\n";
        if (l.find(want) != std::string::npos) return true;
        if (l.empty()) return false;
    }
    return false;
}

TEST(EhrProbe, WithoutADisplayItSaysSoAndRunsOn) {
    omb::test::Child probe({OMB_EHR_PROBE, "uia"}, "");
    std::string seen;
    EXPECT_TRUE(read_until(probe, "ej ansluten", &seen)) << seen;
    EXPECT_NE(seen.find("display: nej"), std::string::npos) << seen;
    probe.send("b Nytt\nq\n");
    EXPECT_TRUE(read_until(probe, "misslyckades", &seen)) << seen;
    EXPECT_EQ(probe.wait_exit(), 0);
}

TEST(EhrProbe, FindsTheEhrWindowByClassAndRefreshes) {
    omb::test::PrivateDisplay xvfb;
    ASSERT_FALSE(xvfb.name().empty());
    omb::test::Child wish({"wish"}, xvfb.name());
    wish.send("wm withdraw .\ntoplevel .t -class DyalogProbe\nwm title .t Journal\n"
              "wm geometry .t 400x300+50+50\nupdate\nputs ready\nflush stdout\n");
    ASSERT_EQ(wish.line(), "ready");
    omb::test::Child probe({OMB_EHR_PROBE, "uia"}, xvfb.name());
    std::string seen;
    EXPECT_TRUE(read_until(probe, "ansluten", &seen)) << seen;
    EXPECT_NE(seen.find("display: ja"), std::string::npos) << seen;
    EXPECT_NE(seen.find("[uia] TC hittat: fönstertitel med 7 tecken"), std::string::npos) << seen;
    probe.send("refresh\n");
    EXPECT_TRUE(read_until(probe, "ok", &seen)) << seen;
    probe.send("q\n");
    EXPECT_EQ(probe.wait_exit(), 0);
}

}  // namespace
}  // namespace omb::ehr::test
