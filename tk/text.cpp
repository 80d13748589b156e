#include "tk/text.h"

#include <mutex>

#include "platform/utf8.h"

namespace omb::tk {
namespace {

Tcl_Encoding utf8_encoding() {
    // Tcl_GetEncoding is thread-safe; the handle is kept for the process.
    static Tcl_Encoding enc = [] {
        Tcl_FindExecutable(nullptr);
        return Tcl_GetEncoding(nullptr, "utf-8");
    }();
    return enc;
}

}  // namespace

std::string to_tcl_utf(std::string_view utf8) {
    // Invalid input bytes would otherwise become Latin-1 characters.
    std::string clean = omb::utf8_sanitize(utf8);
    Tcl_DString ds;
    Tcl_ExternalToUtfDString(utf8_encoding(), clean.data(), static_cast<int>(clean.size()), &ds);
    std::string out(Tcl_DStringValue(&ds), static_cast<std::size_t>(Tcl_DStringLength(&ds)));
    Tcl_DStringFree(&ds);
    return out;
}

std::string from_tcl_utf(std::string_view tcl_utf) {
    Tcl_DString ds;
    Tcl_UtfToExternalDString(utf8_encoding(), tcl_utf.data(), static_cast<int>(tcl_utf.size()), &ds);
    std::string out(Tcl_DStringValue(&ds), static_cast<std::size_t>(Tcl_DStringLength(&ds)));
    Tcl_DStringFree(&ds);
    return out;
}

Tcl_Obj* to_obj(std::string_view s) {
    std::string t = to_tcl_utf(s);
    return Tcl_NewStringObj(t.data(), static_cast<int>(t.size()));
}

std::string from_obj(Tcl_Obj* obj) {
    if (!obj) return {};
    int len = 0;
    const char* p = Tcl_GetStringFromObj(obj, &len);
    return from_tcl_utf(std::string_view(p, static_cast<std::size_t>(len)));
}

}  // namespace omb::tk
