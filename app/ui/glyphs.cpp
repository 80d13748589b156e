#include "app/ui/glyphs.h"

#include "tk/fonts.h"

namespace omb::ui {

const std::vector<FallbackGlyph>& fallback_glyphs() {
    static const std::vector<FallbackGlyph> table = {
        {"gear", "\xE2\x9A\x99", "Settings"},
        {"close", "\xE2\x9C\x95", "x"},
        {"dots", "\xE2\x8B\xAF", "..."},
        {"arrow_down", "\xE2\x96\xBE", "v"},
        {"mic", "\xF0\x9F\x8E\x99", "Mic"},
        {"globe", "\xF0\x9F\x8C\x8D", "Lang"},
        {"copy", "\xF0\x9F\x93\x8B", "Copy"},
        {"save", "\xF0\x9F\x92\xBE", "Save"},
        {"stop", "\xE2\x8F\xB9", "Stop"},
        {"folder", "\xF0\x9F\x93\x82", "Folder"},
        {"import", "\xF0\x9F\x93\xA5", "Import"},
        {"lock", "\xF0\x9F\x94\x92", "Locked"},
        {"check", "\xE2\x9C\x85", "OK"},
        {"error", "\xE2\x9D\x8C", "Error"},
        {"warning", "\xE2\x9A\xA0", "!"},
        {"robot", "\xF0\x9F\xA4\x96", "AI"},
        {"hourglass", "\xE2\x8F\xB3", "..."},
        {"download", "\xE2\xAC\x87", "Download"},
        {"info", "\xE2\x84\xB9", "i"},
        {"notepad", "\xF0\x9F\x93\x9D", "Note"},
        {"interview", "\xF0\x9F\x8E\xA4", "Interview"},
        {"article", "\xF0\x9F\x93\xB0", "Article"},
        {"dictation", "\xF0\x9F\x97\xA3", "Dictation"},
        {"meeting", "\xF0\x9F\x91\xA5", "Meeting"},
        {"minutes", "\xF0\x9F\x93\x84", "Minutes"},
        {"record", "\xE2\x8F\xBA", "Rec"},
        {"trash", "\xF0\x9F\x97\x91", "Delete"},
        {"search", "\xF0\x9F\x94\x8D", "Search"},
        {"refresh", "\xF0\x9F\x94\x84", "Refresh"},
        {"cloud", "\xE2\x98\x81", "Cloud"},
    };
    return table;
}

std::string glyph(const std::string& name) {
    for (const auto& g : fallback_glyphs())
        if (g.name == name) return tk::drawable_or(g.glyph, g.text);
    return {};
}

}  // namespace omb::ui
