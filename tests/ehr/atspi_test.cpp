// The accessibility backend against a GTK stand-in EHR, each test on its own
// Xvfb and private session and accessibility buses: find, invoke, select,
// write (read-only refused), toggle, a destroyed control gone, the focus the
// waits see, many calls while the stand-in streams events, the probe driven
// through standard input, and a bus that cannot be reached.
#include <chrono>
#include <future>
#include <sstream>
#include <string>
#include <thread>

#include <gtest/gtest.h>

#include "ehr/atspi_desktop.h"
// After our headers: Xlib defines Status as a macro.
#include "atspi_stack.h"
#undef Status

namespace omb::ehr::test {
namespace {

using namespace std::chrono_literals;

class AtspiStandIn : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_EQ(stack.error(), "");
        ehr = &stack.start({"/usr/bin/python3", OMB_FAKE_EHR});
        ASSERT_TRUE(read_until(*ehr, "ready")) << "the stand-in did not start";
    }
    // A layer connected to the stand-in (it registers on the bus shortly after it shows).
    std::unique_ptr<TCUIA> connected(std::ostream& log) {
        auto uia = std::make_unique<TCUIA>(atspi_services(stack.display()), true, &log);
        eventually([&] { return uia->ensure_tc(true); });
        return uia;
    }
    AtspiStack stack;
    omb::test::Child* ehr = nullptr;
};

TEST_F(AtspiStandIn, FindsReadsWritesInvokesAndTogglesItsControls) {
    std::ostringstream log;
    auto uia = connected(log);
    ASSERT_TRUE(uia->tc()) << log.str();
    auto cls = uia->tc()->class_name();
    ASSERT_TRUE(cls) << cls.error();
    EXPECT_EQ(*cls, "DyalogStandIn");

    ElementPtr nytt = uia->find_control(std::string("Nytt"), std::string(ct::Button));
    ASSERT_NE(nytt, nullptr) << log.str();
    auto id = nytt->automation_id();
    ASSERT_TRUE(id);
    EXPECT_EQ(*id, "btn_new");
    auto rect = nytt->bounds();
    ASSERT_TRUE(rect);
    EXPECT_FALSE(rect->empty());
    EXPECT_NE(uia->find_control(std::string("patientupp"), std::string(ct::Button), {}, true), nullptr);

    EXPECT_TRUE(uia->click_button("Nytt")) << log.str();
    EXPECT_TRUE(read_until(*ehr, "clicked Nytt"));
    EXPECT_TRUE(uia->invoke_control({}, std::string("btn_patient")));
    EXPECT_TRUE(read_until(*ehr, "clicked Patientuppgifter"));

    EXPECT_TRUE(uia->select_tree_item("Recept")) << log.str();
    EXPECT_TRUE(read_until(*ehr, "selected Recept"));
    auto items = uia->list_all_tree_items();
    ASSERT_EQ(items.size(), 3u);
    EXPECT_EQ(items[1], std::make_pair(std::string("Recept"), true));

    EXPECT_TRUE(uia->write_value("1436", "Åberg \"$x\" `y`")) << log.str();
    EXPECT_EQ(uia->read_value("1436"), "Åberg \"$x\" `y`");
    // The read-only field is refused and keeps its text.
    EXPECT_FALSE(uia->write_value("1433", "x"));
    EXPECT_EQ(uia->read_patient_id(), "19450101-1234");

    EXPECT_TRUE(uia->toggle_checkbox(std::string("3001"))) << log.str();
    EXPECT_TRUE(read_until(*ehr, "toggled 1"));
    // Already on: nothing is pressed.
    EXPECT_TRUE(uia->toggle_checkbox(std::string("3001")));
    EXPECT_TRUE(uia->toggle_checkbox(std::string("3001"), {}, false));
    EXPECT_TRUE(read_until(*ehr, "toggled 0"));
}

TEST_F(AtspiStandIn, ADestroyedControlIsGone) {
    std::ostringstream log;
    auto uia = connected(log);
    ElementPtr b = uia->find_control(std::string("Patientuppgifter"), std::string(ct::Button));
    ASSERT_NE(b, nullptr) << log.str();
    EXPECT_TRUE(b->alive());
    ehr->send("destroy Patientuppgifter\n");
    ASSERT_TRUE(read_until(*ehr, "destroyed Patientuppgifter"));
    EXPECT_TRUE(eventually([&] { return !b->alive(); }, 5000ms));
    EXPECT_TRUE(uia->wait_for_control_gone(std::string("Patientuppgifter"), std::string(ct::Button), {}, 5));
    EXPECT_EQ(uia->find_control(std::string("Patientuppgifter"), std::string(ct::Button), {}, false, 0), nullptr);
    EXPECT_NE(uia->find_control(std::string("Nytt"), std::string(ct::Button), {}, false, 0), nullptr);
}

TEST_F(AtspiStandIn, TheWaitsSeeTheFocusedControl) {
    std::ostringstream log;
    TCWaiter waiter(atspi_services(stack.display()), 0.05, true, &log);
    ehr->send("focus 1436\n");
    ASSERT_TRUE(read_until(*ehr, "focused 1436"));
    ASSERT_TRUE(eventually([&] { return waiter.is_edit_focused(); }, 5000ms)) << log.str();
    FocusInfo first = waiter.get_focused_info();
    EXPECT_FALSE(first.handle.empty());
    EXPECT_GT(waiter.count_edit_fields(), 3);

    auto moved = std::async(std::launch::async, [&] { return waiter.wait_for_focus_change(5); });
    std::this_thread::sleep_for(300ms);
    ehr->send("focus 1433\n");  // read-only: not an edit the note can go into
    ASSERT_TRUE(read_until(*ehr, "focused 1433"));
    EXPECT_TRUE(moved.get()) << log.str();
    FocusInfo now = waiter.get_focused_info();
    EXPECT_NE(now.handle, first.handle);
    EXPECT_NE(now.class_name, TCWaiter::DYALOG_EDIT);
    EXPECT_EQ(now.text, "19450101-1234");
}

// The focus and texts change as fast as the stand-in can while another
// assistive program listens (so events really stream over the bus) and we
// call without pause: every call returns, none waits on an event.
TEST_F(AtspiStandIn, ManyCallsWhileEventsStream) {
    omb::test::Child& listener = stack.start({"/usr/bin/python3", OMB_EVENT_LISTENER});
    ASSERT_TRUE(read_until(listener, "listening"));
    std::ostringstream log;
    auto uia = connected(log);
    ASSERT_TRUE(uia->tc()) << log.str();
    uia->verbose = false;
    TCWaiter waiter(atspi_services(stack.display()), 0.01, false, &log);

    ehr->send("storm 4000\n");
    int calls = 0, failed = 0;
    auto end = std::chrono::steady_clock::now() + 4s;
    while (std::chrono::steady_clock::now() < end) {
        if (!uia->read_value("storm_a", 1)) ++failed;
        if (!uia->find_control(std::string("Nytt"), std::string(ct::Button), {}, false, 1)) ++failed;
        waiter.get_focused_info();
        if (waiter.count_controls() <= 0) ++failed;
        calls += 4;
    }
    std::string seen;
    ASSERT_TRUE(read_until(*ehr, "storm ", &seen)) << seen;
    EXPECT_GT(calls, 40);
    EXPECT_EQ(failed, 0) << log.str();
    EXPECT_TRUE(uia->write_value("1436", "efter stormen"));
    EXPECT_EQ(uia->read_value("1436"), "efter stormen");

    listener.send("count\n");
    std::string count = listener.line();
    ASSERT_EQ(count.rfind("events ", 0), 0u) << count;
    EXPECT_GT(std::stoi(count.substr(7)), 100) << "the stand-in sent no events";
}

TEST_F(AtspiStandIn, ProbeTakesCommandsOnStandardInput) {
    std::ostringstream log;
    ASSERT_TRUE(connected(log)->tc()) << log.str();
    omb::test::Child& probe = stack.start({OMB_EHR_PROBE, "uia"});
    std::string seen;
    ASSERT_TRUE(read_until(probe, "Skrivbara fält:", &seen)) << seen;
    EXPECT_EQ(seen.find("saknas:"), std::string::npos) << seen;
    EXPECT_NE(seen.find("\nansluten"), std::string::npos) << seen;
    EXPECT_NE(seen.find("  Recept"), std::string::npos) << seen;
    EXPECT_NE(seen.find("  Nytt [btn_new]"), std::string::npos) << seen;
    probe.send("b nyt\n");
    EXPECT_TRUE(read_until(*ehr, "clicked Nytt"));
    probe.send("w 1436 Berg\nr 1436\n");
    EXPECT_TRUE(read_until(probe, "Berg", &seen)) << seen;
    probe.send("w 1433 Berg\n");
    EXPECT_TRUE(read_until(probe, "misslyckades", &seen)) << seen;
    probe.send("q\n");
    EXPECT_EQ(probe.wait_exit(), 0);

    ehr->send("focus 1436\n");
    ASSERT_TRUE(read_until(*ehr, "focused 1436"));
    omb::test::Child& wait = stack.start({OMB_EHR_PROBE, "wait"});
    seen.clear();
    ASSERT_TRUE(read_until(wait, "Klicka i TC", &seen)) << seen;
    EXPECT_NE(seen.find("  Edit-kontroller: 4\n"), std::string::npos) << seen;
    EXPECT_NE(seen.find(" 'DyalogEdit' 'Berg'\n"), std::string::npos) << seen;
}

TEST(AtspiNoBus, AnUnreachableBusIsNamedAtOnce) {
    omb::test::PrivateDisplay xvfb;
    ASSERT_FALSE(xvfb.name().empty());
    ::setenv("DBUS_SESSION_BUS_ADDRESS", "unix:path=/nonexistent/omb-bus", 1);
    ::unsetenv("AT_SPI_BUS_ADDRESS");
    auto t0 = std::chrono::steady_clock::now();
    UiaServices s = atspi_services(xvfb.name());
    EXPECT_LT(std::chrono::steady_clock::now() - t0, 5s);
    ASSERT_EQ(s.missing.size(), 1u);
    EXPECT_EQ(s.missing[0].rfind("accessibility bus: ", 0), 0u) << s.missing[0];
    // The windows are still listed; their controls are out of reach.
    EXPECT_NE(s.desktop, nullptr);
    ::unsetenv("DBUS_SESSION_BUS_ADDRESS");
    s = atspi_services(xvfb.name());
    ASSERT_EQ(s.missing.size(), 1u);
    EXPECT_EQ(s.missing[0], "accessibility bus: no D-Bus session");
}

}  // namespace
}  // namespace omb::ehr::test
