// The calendar quick test over the accessibility bus: under openbox, the GTK
// stand-in calendar beside another program's larger "kalender" window.
// omb_ehr_probe cal connects, searches four weeks weekday by weekday and
// prints the rows; the stand-in's boxes and date end as they were, and the
// other window is never touched.
#include <chrono>
#include <string>

#include <gtest/gtest.h>

#include "atspi_stack.h"

namespace omb::ehr::test {
namespace {

using namespace std::chrono_literals;

TEST(AtspiCalendar, ProbeSearchesTheEhrsCalendarAndRestoresIt) {
    AtspiStack stack;
    ASSERT_EQ(stack.error(), "");
    stack.start({"openbox"});
    omb::test::Child& cal = stack.start({"/usr/bin/python3", OMB_FAKE_CALENDAR});
    ASSERT_TRUE(read_until(cal, "ready"));
    omb::test::Child& other = stack.start({"/usr/bin/python3", OMB_FAKE_CALENDAR, "other"});
    ASSERT_TRUE(read_until(other, "ready"));
    cal.send("state\n");
    std::string before = cal.line();
    ASSERT_EQ(before.rfind("state ", 0), 0u) << before;
    EXPECT_NE(before.find(" 1111100 0"), std::string::npos) << before;

    omb::test::Child& probe = stack.start({OMB_EHR_PROBE, "cal"});
    std::string seen;
    // The probe's own total, then its first 20 rows (its closing prompt has no line end).
    std::string line;
    for (int i = 0; i < 200 && line.rfind("Totalt: ", 0) != 0; ++i) {
        line = probe.line(30s);
        ASSERT_FALSE(line.empty()) << seen;
        seen += line + "\n";
    }
    for (int i = 0; i < 20; ++i) seen += probe.line(5s) + "\n";
    EXPECT_NE(seen.find("] Kalender ansluten: 6 tidstyper, 2 resurser, checkboxar: Må,Ti,On,To,Fr,Lö,Sö"),
              std::string::npos)
        << seen;
    EXPECT_NE(seen.find("] Datumfält hittat: aid=1033"), std::string::npos) << seen;
    // Two times on each weekday, four weeks of each.
    EXPECT_NE(seen.find("\nTotalt: 40 tider\n"), std::string::npos) << seen;
    EXPECT_NE(seen.find(" 09:00 Nybesök"), std::string::npos) << seen;
    EXPECT_NE(seen.find(" 10:30 Egen bokning"), std::string::npos) << seen;
    probe.send("\n");
    EXPECT_EQ(probe.wait_exit(), 0);

    cal.send("state\n");
    std::string after = cal.line();
    EXPECT_EQ(after.substr(0, after.rfind(' ')), before.substr(0, before.rfind(' ')));
    EXPECT_NE(after, before) << "the stand-in was never searched";
    EXPECT_EQ(other.line(1000ms), "") << "the other program's calendar was touched";
}

}  // namespace
}  // namespace omb::ehr::test
