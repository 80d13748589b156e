// The window and title rules of the EHR control, without a display.
#include <gtest/gtest.h>

#include "ehr/patient_bar.h"
#include "ehr/x11_tc_control.h"

namespace omb::ehr::test {
namespace {

TEST(PatientTitle, TheNameIsTheFirstPartOfATakeCareTitle) {
    struct Case {
        const char* title;
        const char* patient;
    } cases[] = {
        {"Svensson, Anna 19500101-1234 - Take Care", "Svensson, Anna 19500101-1234"},
        {"  Berg, Ola  - TAKE CARE journal - Vårdcentral", "Berg, Ola"},
        {"Åström Åsa - Mottagning - take care", "Åström Åsa"},
        {"TakeCare - Journal", ""},              // written together: an EHR window, but no patient
        {"Take Care - Svensson", ""},            // the first part is the EHR's name
        {"Take Care", ""},                       // one part
        {"Svensson - Journal", ""},              // not the EHR's title
        {"Svensson-Take Care", ""},              // no " - "
    };
    for (const Case& c : cases) EXPECT_EQ(patient_from_title(c.title), c.patient) << c.title;
}

TEST(PatientTitle, TheBarShowsTheNameOrWhyNot) {
    PatientBarView found = patient_bar_view(std::string("Berg, Ola - Take Care"), "#2E7D32");
    EXPECT_EQ(found.text, "  Berg, Ola");
    EXPECT_EQ(found.colour, "#2E7D32");
    EXPECT_TRUE(found.buttons_enabled && found.detected);
    PatientBarView none = patient_bar_view(std::string("TakeCare"), "#2E7D32");
    EXPECT_EQ(none.text, "  (no patient)");
    EXPECT_EQ(none.colour, "#777");
    EXPECT_FALSE(none.buttons_enabled || none.detected);
    EXPECT_EQ(patient_bar_view(std::nullopt, "#2E7D32").text, "  (TC not found)");
}

TEST(EhrWindowRule, ClassOrTitleAndTheProcessRuleWithoutApl) {
    EXPECT_TRUE(is_tc_window("DyalogForm", ""));
    EXPECT_TRUE(is_tc_window("x", "Profdoc kalender"));
    EXPECT_TRUE(is_tc_window("x", "TAKECARE"));
    EXPECT_FALSE(is_tc_window("x", "Take Care"));
    EXPECT_TRUE(is_ehr_process("dyalog.exe", "Svensson"));
    EXPECT_TRUE(is_ehr_process("wish", "ProfdocHSA"));
    EXPECT_FALSE(is_ehr_process("firefox", "APL Application - April"));
}

TEST(Modifiers, ReleasedInTheirFixedOrder) {
    EXPECT_EQ(modifier_keys(),
              (std::vector<std::string>{"ctrl", "shift", "alt", "win", "altgr", "ctrlleft", "ctrlright", "shiftleft",
                                        "shiftright", "altleft", "altright", "winleft", "winright"}));
}

}  // namespace
}  // namespace omb::ehr::test
