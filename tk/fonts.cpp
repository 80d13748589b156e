#include "tk/fonts.h"

#include <map>
#include <mutex>

#include <fontconfig/fontconfig.h>

namespace omb::tk {

std::string resolve_family(std::string_view family) {
    if (family == "Segoe UI") return "DejaVu Sans";
    if (family == "Consolas") return "DejaVu Sans Mono";
    return std::string(family);
}

namespace {

std::mutex g_fc_mutex;

// Decodes one code point; invalid bytes yield U+FFFD and advance by one.
char32_t next_cp(std::string_view s, std::size_t& i) {
    unsigned char c = static_cast<unsigned char>(s[i]);
    int n = c < 0x80 ? 1 : (c >> 5) == 6 ? 2 : (c >> 4) == 14 ? 3 : (c >> 3) == 30 ? 4 : 0;
    if (n == 0 || i + n > s.size()) {
        ++i;
        return 0xFFFD;
    }
    char32_t cp = n == 1 ? c : n == 2 ? (c & 0x1F) : n == 3 ? (c & 0x0F) : (c & 0x07);
    for (int k = 1; k < n; ++k) cp = (cp << 6) | (static_cast<unsigned char>(s[i + k]) & 0x3F);
    i += n;
    return cp;
}

bool needs_no_glyph(char32_t cp) {
    return cp == ' ' || cp == '\t' || cp == '\n' || (cp >= 0xFE00 && cp <= 0xFE0F) || cp == 0x200D;
}

bool covered(char32_t cp) {
    static std::map<char32_t, bool> cache;
    auto it = cache.find(cp);
    if (it != cache.end()) return it->second;
    bool ok = false;
    if (FcInit()) {
        FcPattern* pat = FcPatternCreate();
        FcCharSet* cs = FcCharSetCreate();
        FcCharSetAddChar(cs, static_cast<FcChar32>(cp));
        FcPatternAddCharSet(pat, FC_CHARSET, cs);
        FcObjectSet* os = FcObjectSetBuild(FC_FAMILY, nullptr);
        FcFontSet* fs = FcFontList(nullptr, pat, os);
        ok = fs && fs->nfont > 0;
        if (fs) FcFontSetDestroy(fs);
        FcObjectSetDestroy(os);
        FcCharSetDestroy(cs);
        FcPatternDestroy(pat);
    }
    cache.emplace(cp, ok);
    return ok;
}

}  // namespace

bool glyphs_available(std::string_view utf8) {
    std::lock_guard<std::mutex> lock(g_fc_mutex);
    for (std::size_t i = 0; i < utf8.size();) {
        char32_t cp = next_cp(utf8, i);
        if (needs_no_glyph(cp)) continue;
        if (!covered(cp)) return false;
    }
    return true;
}

std::string drawable_or(std::string_view text, std::string_view fallback) {
    return std::string(glyphs_available(text) ? text : fallback);
}

}  // namespace omb::tk
