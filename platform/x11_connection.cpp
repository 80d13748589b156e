#include "platform/x11_connection.h"

#include <cstdlib>
#include <cstring>

namespace omb::platform {

X11Connection::X11Connection(const std::string& display) {
    const char* name = display.empty() ? nullptr : display.c_str();
    if (!name && !std::getenv("DISPLAY")) {
        open_error = "no display (DISPLAY is not set)";
        return;
    }
    xcb_connection_t* c = xcb_connect(name, &screen_number);
    if (!c || xcb_connection_has_error(c)) {
        if (c) xcb_disconnect(c);
        open_error = "cannot open display " + std::string(name ? name : std::getenv("DISPLAY"));
        return;
    }
    conn = c;
    xcb_screen_iterator_t it = xcb_setup_roots_iterator(xcb_get_setup(conn));
    for (int i = 0; i < screen_number && it.rem; ++i) xcb_screen_next(&it);
    screen = it.data;
    root = screen->root;
    xcb_intern_atom_cookie_t* cookies = xcb_ewmh_init_atoms(conn, &ewmh);
    ewmh_ready = cookies && xcb_ewmh_init_atoms_replies(&ewmh, cookies, nullptr);
}

X11Connection::~X11Connection() {
    if (ewmh_ready) xcb_ewmh_connection_wipe(&ewmh);
    if (conn) xcb_disconnect(conn);
}

xcb_atom_t X11Connection::atom(const char* name) {
    xcb_intern_atom_reply_t* r =
        xcb_intern_atom_reply(conn, xcb_intern_atom(conn, 0, static_cast<uint16_t>(std::strlen(name)), name), nullptr);
    if (!r) return XCB_ATOM_NONE;
    xcb_atom_t a = r->atom;
    std::free(r);
    return a;
}

std::string X11Connection::error_text(xcb_generic_error_t* e, const char* what) {
    std::string t = std::string(what) + " failed";
    if (e) {
        t += " (X error " + std::to_string(e->error_code) + ")";
        std::free(e);
    }
    return t;
}

}  // namespace omb::platform
