#include <gtest/gtest.h>

#include "tk/fonts.h"
#include "tk/interp.h"
#include "tk/text.h"

namespace omb::tk {
namespace {

TEST(TclText, RoundTripKeepsRealUtf8) {
    const std::string cases[] = {
        "plain",
        "Åsa äter ö",
        std::string("nul\0inside", 10),
        "mic \xF0\x9F\x8E\x99 and \xE2\x9C\x85",  // beyond the BMP and inside it
        "",
    };
    for (const auto& s : cases) {
        // Tcl's internal form differs where it must (NUL, supplementary planes).
        Tcl_Obj* o = to_obj(s);
        Tcl_IncrRefCount(o);
        EXPECT_EQ(from_obj(o), s);
        Tcl_DecrRefCount(o);
    }
    EXPECT_EQ(to_tcl_utf(std::string("a\0b", 3)), "a\xC0\x80" "b");
    EXPECT_EQ(from_tcl_utf("a\xC0\x80" "b"), std::string("a\0b", 3));
}

TEST(TclText, InvalidInputBecomesReplacementCharacter) {
    EXPECT_EQ(from_tcl_utf(to_tcl_utf("a\xFF" "b")), "a\xEF\xBF\xBD" "b");
}

TEST(Fonts, ResolverMapsTheProgramsFamilies) {
    EXPECT_EQ(resolve_family("Segoe UI"), "DejaVu Sans");
    EXPECT_EQ(resolve_family("Consolas"), "DejaVu Sans Mono");
    EXPECT_EQ(resolve_family("Symbola"), "Symbola");
}

TEST(Fonts, GlyphCoverage) {
    EXPECT_TRUE(glyphs_available("Abc åäö"));
    EXPECT_TRUE(glyphs_available("\xE2\x9A\x99"));          // gear
    EXPECT_TRUE(glyphs_available("\xF0\x9F\x8E\x99\xEF\xB8\x8F"));  // studio microphone + VS16
    EXPECT_FALSE(glyphs_available("\xF3\xB0\x80\x80"));      // plane-15 private use
    EXPECT_EQ(drawable_or("\xF3\xB0\x80\x80", "Mic"), "Mic");
}

}  // namespace
}  // namespace omb::tk
