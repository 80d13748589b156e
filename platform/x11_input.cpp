#include "platform/x11_input.h"

#include <algorithm>
#include <cctype>
#include <chrono>
#include <cstdlib>
#include <map>
#include <thread>

#include <X11/Xlib.h>
#include <X11/keysym.h>
#include <xcb/xtest.h>

#include "platform/x11_connection.h"

namespace omb::platform {

namespace {

void sleep_seconds(double s) {
    if (s > 0) std::this_thread::sleep_for(std::chrono::duration<double>(s));
}

std::string lower(std::string s) {
    for (char& ch : s) ch = static_cast<char>(std::tolower(static_cast<unsigned char>(ch)));
    return s;
}

}  // namespace

unsigned long keysym_of_name(const std::string& name) {
    static const std::map<std::string, unsigned long> named = {
        {"ctrl", XK_Control_L},  {"control", XK_Control_L}, {"ctrlleft", XK_Control_L},
        {"ctrlright", XK_Control_R}, {"alt", XK_Alt_L}, {"altleft", XK_Alt_L}, {"altright", XK_Alt_R},
        {"shift", XK_Shift_L},   {"shiftleft", XK_Shift_L}, {"shiftright", XK_Shift_R},
        {"win", XK_Super_L},     {"super", XK_Super_L},     {"winleft", XK_Super_L},
        {"winright", XK_Super_R}, {"altgr", XK_ISO_Level3_Shift},     {"enter", XK_Return},
        {"return", XK_Return},   {"tab", XK_Tab},           {"esc", XK_Escape},
        {"escape", XK_Escape},   {"backspace", XK_BackSpace}, {"delete", XK_Delete},
        {"del", XK_Delete},      {"space", XK_space},       {"up", XK_Up},
        {"down", XK_Down},       {"left", XK_Left},         {"right", XK_Right},
        {"home", XK_Home},       {"end", XK_End},           {"pageup", XK_Prior},
        {"pagedown", XK_Next},   {"insert", XK_Insert},
    };
    if (name.empty()) return 0;
    std::string l = lower(name);
    if (auto it = named.find(l); it != named.end()) return it->second;
    if (l.size() >= 2 && l[0] == 'f' && std::all_of(l.begin() + 1, l.end(), ::isdigit)) {
        int n = std::atoi(l.c_str() + 1);
        if (n >= 1 && n <= 24) return XK_F1 + static_cast<unsigned long>(n - 1);
    }
    if (name.size() == 1) return static_cast<unsigned char>(l[0]);
    KeySym ks = XStringToKeysym(name.c_str());  // a table lookup: no display needed
    return ks == NoSymbol ? 0 : ks;
}

// The server's keyboard map, and a spare key code for symbols it lacks.
struct X11Input::Keys {
    xcb_keycode_t min = 8, max = 255;
    int per = 0;
    std::vector<xcb_keysym_t> syms;

    bool load(xcb_connection_t* c) {
        const xcb_setup_t* setup = xcb_get_setup(c);
        min = setup->min_keycode;
        max = setup->max_keycode;
        auto* r = xcb_get_keyboard_mapping_reply(
            c, xcb_get_keyboard_mapping(c, min, static_cast<uint8_t>(max - min + 1)), nullptr);
        if (!r) return false;
        per = r->keysyms_per_keycode;
        xcb_keysym_t* s = xcb_get_keyboard_mapping_keysyms(r);
        syms.assign(s, s + xcb_get_keyboard_mapping_keysyms_length(r));
        std::free(r);
        return true;
    }
    // The key code and whether Shift is needed; 0 when unmapped.
    std::pair<xcb_keycode_t, bool> find(xcb_keysym_t ks) const {
        for (int col = 0; col < std::min(per, 2); ++col)
            for (int k = 0; k <= max - min; ++k)
                if (syms[static_cast<size_t>(k * per + col)] == ks)
                    return {static_cast<xcb_keycode_t>(min + k), col == 1};
        return {0, false};
    }
    xcb_keycode_t spare() const {
        for (int k = max - min; k >= 0; --k) {
            bool empty = true;
            for (int col = 0; col < per; ++col) empty = empty && syms[static_cast<size_t>(k * per + col)] == 0;
            if (empty) return static_cast<xcb_keycode_t>(min + k);
        }
        return 0;
    }
};

X11Input::X11Input(const std::string& display) : c_(std::make_unique<X11Connection>(display)), keys_(std::make_unique<Keys>()) {
    if (!c_->ok()) {
        open_error_ = c_->open_error;
        return;
    }
    const xcb_query_extension_reply_t* ext = xcb_get_extension_data(c_->conn, &xcb_test_id);
    if (!ext || !ext->present) {
        open_error_ = "the X server has no XTest extension";
        return;
    }
    if (!keys_->load(c_->conn)) open_error_ = "cannot read the keyboard map";
}

X11Input::~X11Input() = default;

bool X11Input::ok() const { return c_->ok() && open_error_.empty(); }
const std::string& X11Input::open_error() const { return open_error_; }

XResult<std::pair<int, int>> X11Input::pointer() {
    using R = XResult<std::pair<int, int>>;
    if (!ok()) return R::fail(open_error_);
    xcb_generic_error_t* err = nullptr;
    auto* r = xcb_query_pointer_reply(c_->conn, xcb_query_pointer(c_->conn, c_->root), &err);
    if (!r) return R::fail(X11Connection::error_text(err, "QueryPointer"));
    std::pair<int, int> at{r->root_x, r->root_y};
    std::free(r);
    return R{at, {}, false};
}

XStatus X11Input::check_fail_safe() {
    if (!ok()) return XStatus::fail(open_error_);
    if (!fail_safe) return x_ok();
    auto p = pointer();
    if (!p) return XStatus::fail(p.error);
    int w = c_->screen->width_in_pixels - 1, h = c_->screen->height_in_pixels - 1;
    auto [x, y] = *p;
    if ((x == 0 || x == w) && (y == 0 || y == h))
        return XStatus::fail("fail-safe: the pointer is in a screen corner (" + std::to_string(x) + ", " +
                                 std::to_string(y) + ")",
                             true);
    return x_ok();
}

XStatus X11Input::check_point(int x, int y) {
    if (x < 0 || y < 0 || x >= c_->screen->width_in_pixels || y >= c_->screen->height_in_pixels)
        return XStatus::fail("point (" + std::to_string(x) + ", " + std::to_string(y) + ") is off the screen");
    return x_ok();
}

void X11Input::pause() { sleep_seconds(pause_seconds); }

XStatus X11Input::fake(std::uint8_t type, std::uint8_t detail, int x, int y) {
    xcb_void_cookie_t ck = xcb_test_fake_input_checked(c_->conn, type, detail, XCB_CURRENT_TIME, c_->root,
                                                       static_cast<int16_t>(x), static_cast<int16_t>(y), 0);
    if (xcb_generic_error_t* err = xcb_request_check(c_->conn, ck))
        return XStatus::fail(X11Connection::error_text(err, "XTest FakeInput"));
    return x_ok();
}

XStatus X11Input::sync() {
    auto* r = xcb_get_input_focus_reply(c_->conn, xcb_get_input_focus(c_->conn), nullptr);
    if (!r) return XStatus::fail("the X connection was lost");
    std::free(r);
    return x_ok();
}

XStatus X11Input::move(int x, int y) {
    if (XStatus s = check_fail_safe(); !s) return s;
    if (XStatus s = check_point(x, y); !s) return s;
    XStatus s = fake(XCB_MOTION_NOTIFY, 0, x, y);
    if (s) s = sync();
    pause();
    return s;
}

XStatus X11Input::click(int x, int y, int button) {
    if (XStatus s = check_fail_safe(); !s) return s;
    if (XStatus s = check_point(x, y); !s) return s;
    const auto b = static_cast<std::uint8_t>(button);
    XStatus s = fake(XCB_MOTION_NOTIFY, 0, x, y);
    if (s) s = fake(XCB_BUTTON_PRESS, b);
    if (s) s = fake(XCB_BUTTON_RELEASE, b);
    if (s) s = sync();
    pause();
    return s;
}

XStatus X11Input::double_click(int x, int y, int button) {
    if (XStatus s = check_fail_safe(); !s) return s;
    if (XStatus s = check_point(x, y); !s) return s;
    const auto b = static_cast<std::uint8_t>(button);
    XStatus s = fake(XCB_MOTION_NOTIFY, 0, x, y);
    for (int i = 0; i < 2 && s; ++i) {
        s = fake(XCB_BUTTON_PRESS, b);
        if (s) s = fake(XCB_BUTTON_RELEASE, b);
    }
    if (s) s = sync();
    pause();
    return s;
}

XStatus X11Input::chord(const std::vector<std::string>& names) {
    if (XStatus s = check_fail_safe(); !s) return s;
    std::vector<xcb_keycode_t> codes;
    for (const std::string& n : names) {
        unsigned long ks = keysym_of_name(n);
        auto [code, shift] = keys_->find(static_cast<xcb_keysym_t>(ks));
        if (!ks || !code) return XStatus::fail("unknown key '" + n + "'");
        codes.push_back(code);
    }
    XStatus s = x_ok();
    size_t pressed = 0;
    for (; pressed < codes.size() && s; ++pressed) s = fake(XCB_KEY_PRESS, codes[pressed]);
    // Release whatever went down, also after an error, so no key stays held.
    while (pressed > 0) {
        XStatus r = fake(XCB_KEY_RELEASE, codes[--pressed]);
        if (s && !r) s = r;
    }
    if (s) s = sync();
    pause();
    return s;
}

XStatus X11Input::key_up(const std::string& name) {
    if (XStatus s = check_fail_safe(); !s) return s;
    auto [code, shift] = keys_->find(static_cast<xcb_keysym_t>(keysym_of_name(name)));
    if (!code) return XStatus::fail("unknown key '" + name + "'");
    XStatus s = fake(XCB_KEY_RELEASE, code);
    if (s) s = sync();
    pause();
    return s;
}

XStatus X11Input::type_text(const std::string& text) {
    if (XStatus s = check_fail_safe(); !s) return s;
    auto shift_code = keys_->find(XK_Shift_L).first;
    size_t i = 0;
    XStatus s = x_ok();
    while (i < text.size() && s) {
        // One UTF-8 sequence to a code point.
        unsigned char b = static_cast<unsigned char>(text[i]);
        int len = b < 0x80 ? 1 : (b >> 5) == 6 ? 2 : (b >> 4) == 14 ? 3 : (b >> 3) == 30 ? 4 : 1;
        std::uint32_t cp = len == 1 ? b : (b & (0x7F >> len));
        for (int k = 1; k < len && i + static_cast<size_t>(k) < text.size(); ++k)
            cp = (cp << 6) | (static_cast<unsigned char>(text[i + static_cast<size_t>(k)]) & 0x3F);
        i += static_cast<size_t>(len);
        xcb_keysym_t ks = cp == '\n' ? XK_Return : cp == '\t' ? XK_Tab
                          : (cp >= 0x20 && cp < 0x7F) || (cp >= 0xA0 && cp <= 0xFF) ? cp
                                                                                     : 0x01000000u + cp;
        auto [code, shift] = keys_->find(ks);
        xcb_keycode_t spare = 0;
        if (!code) {
            // A symbol the keyboard lacks: lend it a free key code for one press.
            spare = keys_->spare();
            if (!spare) return XStatus::fail("no free key code to type U+" + std::to_string(cp));
            std::vector<xcb_keysym_t> row(static_cast<size_t>(keys_->per), ks);
            xcb_change_keyboard_mapping(c_->conn, 1, spare, static_cast<uint8_t>(keys_->per), row.data());
            if (!(s = sync())) break;
            sleep_seconds(0.02);
            code = spare;
            shift = false;
        }
        if (shift && shift_code) s = fake(XCB_KEY_PRESS, shift_code);
        if (s) s = fake(XCB_KEY_PRESS, code);
        XStatus r = fake(XCB_KEY_RELEASE, code);
        if (s && !r) s = r;
        if (shift && shift_code) fake(XCB_KEY_RELEASE, shift_code);
        if (spare) {
            if (s) s = sync();
            sleep_seconds(0.02);
            std::vector<xcb_keysym_t> none(static_cast<size_t>(keys_->per), 0);
            xcb_change_keyboard_mapping(c_->conn, 1, spare, static_cast<uint8_t>(keys_->per), none.data());
        }
    }
    if (s) s = sync();
    pause();
    return s;
}

}  // namespace omb::platform
