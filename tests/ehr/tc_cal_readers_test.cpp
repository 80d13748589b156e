// Booking entries read back: their fields, and the patient's bookings in the
// main window's booking view.
#include "ehr/tc_cal.h"
#include "layer_fixture.h"

namespace omb::ehr::test {
namespace {

using mem::Pat;

TEST(BookingDescription, FieldsAreKeyColonValueSeparatedBySemicolons) {
    using F = std::vector<std::pair<std::string, std::string>>;
    struct Case {
        const char* name;
        const char* description;
        F want;
    };
    const Case cases[] = {
        {" Andersson Anna (läk) ", "Bokad tid: 2026-01-20 09:30; Besökstyp: Nybesök",
         {{"Resurs", "Andersson Anna (läk)"}, {"Bokad tid", "2026-01-20 09:30"}, {"Besökstyp", "Nybesök"}}},
        {"A", "", {{"Resurs", "A"}}},
        // A later field of the same key wins; a field without a colon or a value adds nothing.
        {"A", "Rum: 1;utan kolon; Tom: ;Rum:2", {{"Resurs", "A"}, {"Rum", "2"}}},
        {"A", ":Kod: X", {{"Resurs", "A"}, {"Kod", "X"}}},
        {"A", "Not: [exec rm -rf ~]: $(x)", {{"Resurs", "A"}, {"Not", "[exec rm -rf ~]: $(x)"}}},
    };
    for (const Case& c : cases) EXPECT_EQ(_parse_booking_description(c.name, c.description).fields, c.want) << c.description;
}

class BookingsTest : public LayerTest {
protected:
    BookingsTest() : w(mem::build_ehr_main_window(scene)) {}
    mem::NodePtr add_booking_view() {
        auto decoy = w.window->add("Pane", "", "1691");  // the id on a control of another type
        decoy->add(ct::ListItem, "Fel", "")->description = "Bokad tid: 2026-01-01 08:00";
        auto list = w.window->add(ct::List, "Bokningar", "1691");
        list->add("ScrollBar", "Lodrät", "");
        auto item = [&](const std::string& name, const std::string& desc) {
            auto n = list->add(ct::ListItem, name, "");
            n->with({Pat::Legacy});
            n->description = desc;
            return n;
        };
        item("Andersson Anna (läk)", "Bokad tid: 2026-01-20 09:30; Besökstyp: Nybesök");
        item("Berg Bo (ssk)", "Väntelista: ja");
        item("  ", "Bokad tid: 2026-01-21 10:00");
        item("Ceder Cecilia (läk)", "Bokad tid: 2026-01-22 11:00")->failing = {Pat::Legacy};
        item("Vågrät", "Bokad tid: 2026-01-23 12:00");
        item("Dahl Dan (ft)", "Bokad tid: 2026-02-02 14:15");
        return list;
    }
    mem::EhrMainWindow w;
};

TEST_F(BookingsTest, OnlyRealBookingsOfTheBookingList) {
    // The view opens a moment after the tree item is chosen.
    w.tree_item("Bokningar")->on_select = [&](mem::Node&) { scene.clock->at(scene.clock->elapsed() + 1.5, [&] { add_booking_view(); }); };
    auto b = read_patient_bookings(&uia);
    ASSERT_EQ(b.size(), 2u);
    EXPECT_EQ(*b[0].get("Resurs"), "Andersson Anna (läk)");
    EXPECT_EQ(*b[0].get("Bokad tid"), "2026-01-20 09:30");
    EXPECT_EQ(*b[1].get("Resurs"), "Dahl Dan (ft)");
    EXPECT_TRUE(w.tree_item("Bokningar")->selected);
}

TEST_F(BookingsTest, NothingWithoutTheViewOrTheLayer) {
    EXPECT_TRUE(read_patient_bookings(nullptr).empty());
    const double before = scene.clock->elapsed();
    EXPECT_TRUE(read_patient_bookings(&uia, 2).empty());
    EXPECT_GE(scene.clock->elapsed() - before, 2.0);
    w.tree_item("Bokningar")->remove();
    EXPECT_TRUE(read_patient_bookings(&uia, 2).empty());
}

}  // namespace
}  // namespace omb::ehr::test
