#include "platform/x11_windows.h"

#include <cstdlib>
#include <cstring>

#include <xcb/res.h>
#include <xcb/xcb_icccm.h>

#include "platform/x11_connection.h"

namespace omb::platform {

namespace {

constexpr std::uint32_t kIconicState = 3;  // of WM_STATE

template <class T>
struct Freed {
    T* p;
    explicit Freed(T* q) : p(q) {}
    ~Freed() { std::free(p); }
    T* operator->() const { return p; }
    explicit operator bool() const { return p != nullptr; }
};

// The raw value of a property, or an error; an absent property is empty.
XResult<std::string> get_property(X11Connection& c, xcb_window_t w, xcb_atom_t prop, xcb_atom_t type,
                                  std::uint8_t* format = nullptr) {
    xcb_generic_error_t* err = nullptr;
    Freed<xcb_get_property_reply_t> r(
        xcb_get_property_reply(c.conn, xcb_get_property(c.conn, 0, w, prop, type, 0, 1 << 20), &err));
    if (!r) return XResult<std::string>::fail(X11Connection::error_text(err, "GetProperty"));
    if (format) *format = r->format;
    const char* data = static_cast<const char*>(xcb_get_property_value(r.p));
    int len = xcb_get_property_value_length(r.p);
    return XResult<std::string>{std::string(data, data + (len > 0 ? len : 0)), {}, false};
}

std::vector<std::uint32_t> as_u32(const std::string& raw) {
    std::vector<std::uint32_t> out(raw.size() / 4);
    if (!out.empty()) std::memcpy(out.data(), raw.data(), out.size() * 4);
    return out;
}

XResult<std::vector<xcb_atom_t>> net_wm_state(X11Connection& c, xcb_window_t w) {
    if (!c.ewmh_ready) return XResult<std::vector<xcb_atom_t>>{std::vector<xcb_atom_t>{}, {}, false};
    auto raw = get_property(c, w, c.ewmh._NET_WM_STATE, XCB_ATOM_ATOM);
    if (!raw) return XResult<std::vector<xcb_atom_t>>::fail(raw.error);
    return XResult<std::vector<xcb_atom_t>>{as_u32(*raw), {}, false};
}

bool has_wm_state(X11Connection& c, xcb_window_t w, xcb_atom_t wm_state) {
    auto raw = get_property(c, w, wm_state, wm_state);
    return raw && raw->size() >= 4;
}

}  // namespace

X11Windows::X11Windows(const std::string& display) : c_(std::make_unique<X11Connection>(display)) {}
X11Windows::~X11Windows() = default;

bool X11Windows::ok() const { return c_->ok(); }
const std::string& X11Windows::open_error() const { return c_->open_error; }

bool X11Windows::has_ewmh_wm() {
    if (!ok() || !c_->ewmh_ready) return false;
    auto raw = get_property(*c_, c_->root, c_->ewmh._NET_SUPPORTING_WM_CHECK, XCB_ATOM_WINDOW);
    if (!raw || raw->size() < 4) return false;
    // The check window must exist and point to itself; a stale one is left by a dead manager.
    std::uint32_t child = as_u32(*raw)[0];
    auto self = get_property(*c_, child, c_->ewmh._NET_SUPPORTING_WM_CHECK, XCB_ATOM_WINDOW);
    return self && self->size() >= 4 && as_u32(*self)[0] == child;
}

XResult<std::vector<std::uint32_t>> X11Windows::list() {
    using R = XResult<std::vector<std::uint32_t>>;
    if (!ok()) return R::fail(c_->open_error);
    if (has_ewmh_wm()) {
        auto raw = get_property(*c_, c_->root, c_->ewmh._NET_CLIENT_LIST, XCB_ATOM_WINDOW);
        if (raw && !raw->empty()) return R{as_u32(*raw), {}, false};
    }
    // No manager: the children of the root that carry WM_STATE, or (under a
    // reparenting manager without EWMH) their children that do.
    xcb_atom_t wm_state = c_->atom("WM_STATE");
    xcb_generic_error_t* err = nullptr;
    Freed<xcb_query_tree_reply_t> tree(xcb_query_tree_reply(c_->conn, xcb_query_tree(c_->conn, c_->root), &err));
    if (!tree) return R::fail(X11Connection::error_text(err, "QueryTree"));
    std::vector<std::uint32_t> out;
    xcb_window_t* kids = xcb_query_tree_children(tree.p);
    for (int i = 0; i < xcb_query_tree_children_length(tree.p); ++i) {
        if (has_wm_state(*c_, kids[i], wm_state)) {
            out.push_back(kids[i]);
            continue;
        }
        Freed<xcb_query_tree_reply_t> sub(xcb_query_tree_reply(c_->conn, xcb_query_tree(c_->conn, kids[i]), nullptr));
        if (!sub) continue;  // gone meanwhile
        xcb_window_t* grand = xcb_query_tree_children(sub.p);
        for (int j = 0; j < xcb_query_tree_children_length(sub.p); ++j)
            if (has_wm_state(*c_, grand[j], wm_state)) out.push_back(grand[j]);
    }
    if (!out.empty()) return R{out, {}, false};
    // No manager at all, so nothing carries WM_STATE: the mapped children of
    // the root that name their class are the programs' windows.
    for (int i = 0; i < xcb_query_tree_children_length(tree.p); ++i) {
        Freed<xcb_get_window_attributes_reply_t> a(
            xcb_get_window_attributes_reply(c_->conn, xcb_get_window_attributes(c_->conn, kids[i]), nullptr));
        if (!a || a->map_state != XCB_MAP_STATE_VIEWABLE || a->override_redirect) continue;
        auto cls = get_property(*c_, kids[i], XCB_ATOM_WM_CLASS, XCB_ATOM_STRING);
        if (cls && !cls->empty()) out.push_back(kids[i]);
    }
    return R{out, {}, false};
}

XResult<std::string> X11Windows::title(std::uint32_t w) {
    if (!ok()) return XResult<std::string>::fail(c_->open_error);
    if (c_->ewmh_ready) {
        auto utf8 = get_property(*c_, w, c_->ewmh._NET_WM_NAME, c_->ewmh.UTF8_STRING);
        if (!utf8) return utf8;
        if (!utf8->empty()) return utf8;
    }
    return get_property(*c_, w, XCB_ATOM_WM_NAME, XCB_GET_PROPERTY_TYPE_ANY);
}

XResult<WmClass> X11Windows::wm_class(std::uint32_t w) {
    if (!ok()) return XResult<WmClass>::fail(c_->open_error);
    auto raw = get_property(*c_, w, XCB_ATOM_WM_CLASS, XCB_ATOM_STRING);
    if (!raw) return XResult<WmClass>::fail(raw.error);
    WmClass out;
    size_t nul = raw->find('\0');
    out.instance = raw->substr(0, nul);
    if (nul != std::string::npos) {
        std::string rest = raw->substr(nul + 1);
        out.class_name = rest.substr(0, rest.find('\0'));
    }
    return XResult<WmClass>{out, {}, false};
}

XResult<bool> X11Windows::minimised(std::uint32_t w) {
    if (!ok()) return XResult<bool>::fail(c_->open_error);
    auto states = net_wm_state(*c_, w);
    if (!states) return XResult<bool>::fail(states.error);
    for (xcb_atom_t a : *states)
        if (a == c_->ewmh._NET_WM_STATE_HIDDEN) return XResult<bool>{true, {}, false};
    xcb_atom_t wm_state = c_->atom("WM_STATE");
    auto raw = get_property(*c_, w, wm_state, wm_state);
    if (!raw) return XResult<bool>::fail(raw.error);
    return XResult<bool>{raw->size() >= 4 && as_u32(*raw)[0] == kIconicState, {}, false};
}

XResult<bool> X11Windows::maximised(std::uint32_t w) {
    if (!ok()) return XResult<bool>::fail(c_->open_error);
    auto states = net_wm_state(*c_, w);
    if (!states) return XResult<bool>::fail(states.error);
    bool v = false, h = false;
    for (xcb_atom_t a : *states) {
        v = v || a == c_->ewmh._NET_WM_STATE_MAXIMIZED_VERT;
        h = h || a == c_->ewmh._NET_WM_STATE_MAXIMIZED_HORZ;
    }
    return XResult<bool>{v && h, {}, false};
}

XResult<bool> X11Windows::visible(std::uint32_t w) {
    if (!ok()) return XResult<bool>::fail(c_->open_error);
    xcb_generic_error_t* err = nullptr;
    Freed<xcb_get_window_attributes_reply_t> a(
        xcb_get_window_attributes_reply(c_->conn, xcb_get_window_attributes(c_->conn, w), &err));
    if (!a) return XResult<bool>::fail(X11Connection::error_text(err, "GetWindowAttributes"));
    if (a->map_state == XCB_MAP_STATE_VIEWABLE) return XResult<bool>{true, {}, false};
    // A minimised window still counts as there.
    auto m = minimised(w);
    if (!m) return m;
    return XResult<bool>{*m, {}, false};
}

XResult<XRect> X11Windows::geometry(std::uint32_t w) {
    if (!ok()) return XResult<XRect>::fail(c_->open_error);
    xcb_generic_error_t* err = nullptr;
    Freed<xcb_get_geometry_reply_t> g(xcb_get_geometry_reply(c_->conn, xcb_get_geometry(c_->conn, w), &err));
    if (!g) return XResult<XRect>::fail(X11Connection::error_text(err, "GetGeometry"));
    Freed<xcb_translate_coordinates_reply_t> t(xcb_translate_coordinates_reply(
        c_->conn, xcb_translate_coordinates(c_->conn, w, c_->root, 0, 0), &err));
    if (!t) return XResult<XRect>::fail(X11Connection::error_text(err, "TranslateCoordinates"));
    return XResult<XRect>{XRect{t->dst_x, t->dst_y, g->width, g->height}, {}, false};
}

XResult<std::uint32_t> X11Windows::pid(std::uint32_t w) {
    using R = XResult<std::uint32_t>;
    if (!ok()) return R::fail(c_->open_error);
    if (c_->ewmh_ready) {
        auto raw = get_property(*c_, w, c_->ewmh._NET_WM_PID, XCB_ATOM_CARDINAL);
        if (raw && raw->size() >= 4) return R{as_u32(*raw)[0], {}, false};
    }
    // The X server knows the client's process when it is local.
    xcb_res_client_id_spec_t spec{w, XCB_RES_CLIENT_ID_MASK_LOCAL_CLIENT_PID};
    xcb_generic_error_t* err = nullptr;
    Freed<xcb_res_query_client_ids_reply_t> r(
        xcb_res_query_client_ids_reply(c_->conn, xcb_res_query_client_ids(c_->conn, 1, &spec), &err));
    if (!r) return R::fail(X11Connection::error_text(err, "X-Resource QueryClientIds"));
    for (auto it = xcb_res_query_client_ids_ids_iterator(r.p); it.rem; xcb_res_client_id_value_next(&it)) {
        if ((it.data->spec.mask & XCB_RES_CLIENT_ID_MASK_LOCAL_CLIENT_PID) &&
            xcb_res_client_id_value_value_length(it.data) >= 1)
            return R{*xcb_res_client_id_value_value(it.data), {}, false};
    }
    return R::fail("no process id known for the window");
}

XStatus X11Windows::activate(std::uint32_t w) {
    if (!ok()) return XStatus::fail(c_->open_error);
    xcb_void_cookie_t ck;
    if (has_ewmh_wm()) {
        // Source 2 (a pager): managers honour it without focus-stealing rules.
        ck = xcb_ewmh_request_change_active_window(&c_->ewmh, c_->screen_number, w, XCB_EWMH_CLIENT_SOURCE_TYPE_OTHER,
                                                   XCB_CURRENT_TIME, XCB_NONE);
        xcb_generic_error_t* err = xcb_request_check(c_->conn, ck);
        if (err) return XStatus::fail(X11Connection::error_text(err, "_NET_ACTIVE_WINDOW"));
        return x_ok();
    }
    xcb_map_window(c_->conn, w);
    const std::uint32_t above = XCB_STACK_MODE_ABOVE;
    xcb_configure_window(c_->conn, w, XCB_CONFIG_WINDOW_STACK_MODE, &above);
    ck = xcb_set_input_focus_checked(c_->conn, XCB_INPUT_FOCUS_POINTER_ROOT, w, XCB_CURRENT_TIME);
    xcb_generic_error_t* err = xcb_request_check(c_->conn, ck);
    if (err) return XStatus::fail(X11Connection::error_text(err, "SetInputFocus"));
    return x_ok();
}

XResult<std::uint32_t> X11Windows::front_window() {
    using R = XResult<std::uint32_t>;
    if (!ok()) return R::fail(c_->open_error);
    if (has_ewmh_wm()) {
        auto raw = get_property(*c_, c_->root, c_->ewmh._NET_ACTIVE_WINDOW, XCB_ATOM_WINDOW);
        if (!raw) return R::fail(raw.error);
        return R{raw->size() >= 4 ? as_u32(*raw)[0] : 0u, {}, false};
    }
    xcb_generic_error_t* err = nullptr;
    Freed<xcb_get_input_focus_reply_t> f(xcb_get_input_focus_reply(c_->conn, xcb_get_input_focus(c_->conn), &err));
    if (!f) return R::fail(X11Connection::error_text(err, "GetInputFocus"));
    xcb_window_t w = f->focus;
    if (w == XCB_NONE || w == XCB_INPUT_FOCUS_POINTER_ROOT || w == c_->root) return R{0u, {}, false};
    // The focus may sit on a child: climb to the listed top-level.
    auto tops = list();
    if (!tops) return R::fail(tops.error);
    for (int depth = 0; depth < 64 && w != XCB_NONE && w != c_->root; ++depth) {
        for (std::uint32_t t : *tops)
            if (t == w) return R{w, {}, false};
        Freed<xcb_query_tree_reply_t> tr(xcb_query_tree_reply(c_->conn, xcb_query_tree(c_->conn, w), nullptr));
        if (!tr) break;
        w = tr->parent;
    }
    return R{0u, {}, false};
}

XResult<XRect> X11Windows::screen() {
    if (!ok()) return XResult<XRect>::fail(c_->open_error);
    return XResult<XRect>{XRect{0, 0, c_->screen->width_in_pixels, c_->screen->height_in_pixels}, {}, false};
}

}  // namespace omb::platform
