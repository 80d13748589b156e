// Text crossing the Tcl boundary. Tcl keeps strings in its own modified
// UTF-8 (NUL as c0 80, characters beyond the BMP as surrogate pairs); the
// rest of the program uses real UTF-8. Every string goes through these two.
#pragma once

#include <string>
#include <string_view>

#include <tcl.h>

namespace omb::tk {

// A new Tcl_Obj (refcount 0) holding the UTF-8 text `s`.
Tcl_Obj* to_obj(std::string_view s);
// The string value of `obj` as real UTF-8.
std::string from_obj(Tcl_Obj* obj);
// Conversions on plain strings, for the rare caller that needs them.
std::string to_tcl_utf(std::string_view utf8);
std::string from_tcl_utf(std::string_view tcl_utf);

}  // namespace omb::tk
