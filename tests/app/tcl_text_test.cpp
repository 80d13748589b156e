// Text leaving Tcl becomes real UTF-8.
#include <gtest/gtest.h>

#include "app/tcl_text.h"

namespace {

TEST(TclText, RepairTable) {
    struct Case {
        std::string in, out;
    } cases[] = {
        {"plain åäö ✅", "plain åäö ✅"},
        {"\xED\xA0\xBD\xED\xB8\x80", "\xF0\x9F\x98\x80"},      // surrogate pair joined
        {"a\xC0\x80" "b", std::string("a\0b", 3)},              // Tcl's NUL
        {"\xED\xA0\xBD" "x", "\xEF\xBF\xBD\xEF\xBF\xBD\xEF\xBF\xBDx"},  // lone half: replaced
        {"\xFF", "\xEF\xBF\xBD"},
        {"", ""},
    };
    for (const auto& c : cases) EXPECT_EQ(omb::app::utf8_from_tcl(c.in), c.out);
}

}  // namespace
