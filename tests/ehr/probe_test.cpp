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

TEST(EhrProbe, CalendarWithoutADisplayFindsNoWindow) {
    omb::test::Child probe({OMB_EHR_PROBE, "cal"}, "");
    std::string seen;
    EXPECT_TRUE(read_until(probe, "Kunde inte ansluta till kalendern", &seen)) << seen;
    EXPECT_NE(seen.find("=== Kalender: snabbtest ==="), std::string::npos) << seen;
    // The status printer: two blanks, the time of day in brackets, a blank.
    const size_t at = seen.find("] Inget kalenderfönster hittades — öppna med Ctrl+4");
    ASSERT_NE(at, std::string::npos) << seen;
    ASSERT_GE(at, 11u);
    const std::string stamp = seen.substr(at - 11, 11);
    EXPECT_EQ(stamp.substr(0, 3), "  [") << stamp;
    EXPECT_EQ(stamp[5], ':');
    EXPECT_EQ(stamp[8], ':');
    EXPECT_EQ(probe.wait_exit(), 1);
}

TEST(EhrProbe, CalendarIsTheEhrsOwnNeverAnotherProgramsLargerOne) {
    omb::test::PrivateDisplay xvfb;
    ASSERT_FALSE(xvfb.name().empty());
    // The EHR's process owns its main window and, under a class of its own, the calendar.
    omb::test::Child ehr({"wish"}, xvfb.name());
    ehr.send("wm withdraw .\ntoplevel .j -class DyalogMDI\nwm title .j Journal\nwm geometry .j 300x200+0+0\n"
             "toplevel .c -class TkCal\nwm title .c Kalender\nwm geometry .c 400x300+50+50\n"
             "update\nputs ready\nflush stdout\n");
    ASSERT_EQ(ehr.line(), "ready");
    omb::test::Child other({"wish"}, xvfb.name());
    other.send("wm withdraw .\ntoplevel .k -class Planner\nwm title .k {Min kalender}\n"
               "wm geometry .k 900x700+100+100\nupdate\nputs ready\nflush stdout\n");
    ASSERT_EQ(other.line(), "ready");

    omb::test::Child probe({OMB_EHR_PROBE, "cal"}, xvfb.name());
    std::string seen;
    // Its controls are out of reach without the accessibility bus: connected to the window, no lists.
    EXPECT_TRUE(read_until(probe, "Kunde inte ansluta till kalendern", &seen)) << seen;
    EXPECT_NE(seen.find("] Kalender: 0 UIA-kontroller (försök 3)"), std::string::npos) << seen;
    EXPECT_NE(seen.find("] Hittade: inga. Saknas: ['tidstyper', 'resurser', 'tider']. Är 'Sök tider' öppet?"),
              std::string::npos)
        << seen;
    EXPECT_EQ(probe.wait_exit(), 1);
    omb::test::Child focus({"xdotool", "getwindowfocus", "getwindowname"}, xvfb.name());
    EXPECT_EQ(focus.line(), "Kalender");

    // The other program's calendar alone is never taken.
    ehr.send("destroy .c\nupdate\nputs gone\nflush stdout\n");
    ASSERT_EQ(ehr.line(), "gone");
    omb::test::Child again({OMB_EHR_PROBE, "cal"}, xvfb.name());
    seen.clear();
    EXPECT_TRUE(read_until(again, "Kunde inte ansluta till kalendern", &seen)) << seen;
    EXPECT_NE(seen.find("] Inget kalenderfönster hittades — öppna med Ctrl+4"), std::string::npos) << seen;
}

TEST(EhrProbe, WaitShowsTheWindowAndTheFocus) {
    {
        omb::test::Child probe({OMB_EHR_PROBE, "wait"}, "");
        std::string seen;
        EXPECT_TRUE(read_until(probe, "Klicka i TC", &seen)) << seen;
        EXPECT_NE(seen.find("  TC ej hittat"), std::string::npos) << seen;
        EXPECT_NE(seen.find("  Fokus: 0x0"), std::string::npos) << seen;
        EXPECT_EQ(probe.wait_exit(), 0);
    }
    omb::test::PrivateDisplay xvfb;
    ASSERT_FALSE(xvfb.name().empty());
    omb::test::Child wish({"wish"}, xvfb.name());
    wish.send("wm withdraw .\ntoplevel .t -class DyalogProbe\nwm title .t {Svensson - Take Care}\n"
              "wm geometry .t 400x300+50+50\nupdate\nputs ready\nflush stdout\n");
    ASSERT_EQ(wish.line(), "ready");
    omb::test::Child probe({OMB_EHR_PROBE, "wait"}, xvfb.name());
    std::string seen;
    EXPECT_TRUE(read_until(probe, "Klicka i TC", &seen)) << seen;
    EXPECT_NE(seen.find("fönsterlistning: ja"), std::string::npos) << seen;
    EXPECT_NE(seen.find("TC hittat: fönstertitel med 20 tecken"), std::string::npos) << seen;
    EXPECT_NE(seen.find("Alla kontroller: 0"), std::string::npos) << seen;
    EXPECT_EQ(seen.find("Svensson"), std::string::npos) << seen;
    EXPECT_EQ(probe.wait_exit(), 0);
}

}  // namespace
}  // namespace omb::ehr::test
