// One xcb connection with its EWMH atoms, shared by the window and the input
// services of one owner. Not for use across threads.
#pragma once

#include <cstdint>
#include <string>

#include <xcb/xcb.h>
#include <xcb/xcb_ewmh.h>

namespace omb::platform {

class X11Connection {
public:
    explicit X11Connection(const std::string& display);
    ~X11Connection();
    X11Connection(const X11Connection&) = delete;
    X11Connection& operator=(const X11Connection&) = delete;

    bool ok() const { return conn != nullptr; }
    xcb_atom_t atom(const char* name);
    // The text of an X error (and frees it).
    static std::string error_text(xcb_generic_error_t* e, const char* what);

    xcb_connection_t* conn = nullptr;
    xcb_ewmh_connection_t ewmh{};
    bool ewmh_ready = false;
    xcb_screen_t* screen = nullptr;
    xcb_window_t root = 0;
    int screen_number = 0;
    std::string open_error;
};

}  // namespace omb::platform
