// The desktop's top-level windows over a connection of our own (xcb), so that
// X errors come back as values and never reach Tk's error handler. Uses EWMH
// where a window manager provides it, else the plain window tree.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace omb::platform {

// A value or an error text. `fail_safe` marks a synthetic action refused
// because the pointer sat in a screen corner.
template <class T>
struct XResult {
    std::optional<T> value;
    std::string error;
    bool fail_safe = false;
    bool ok() const { return value.has_value(); }
    explicit operator bool() const { return ok(); }
    const T& operator*() const { return *value; }
    const T* operator->() const { return &*value; }
    static XResult fail(std::string e, bool fail_safe = false) {
        XResult r;
        r.error = std::move(e);
        r.fail_safe = fail_safe;
        return r;
    }
};
struct Done {};
using XStatus = XResult<Done>;
inline XStatus x_ok() { return XStatus{Done{}, {}, false}; }

struct XRect {
    int x = 0, y = 0, width = 0, height = 0;  // root coordinates
};

struct WmClass {
    std::string instance, class_name;
};

class X11Connection;

class X11Windows {
public:
    // Opens `display` (empty: $DISPLAY). Check ok() before use.
    explicit X11Windows(const std::string& display = "");
    ~X11Windows();
    X11Windows(const X11Windows&) = delete;
    X11Windows& operator=(const X11Windows&) = delete;

    bool ok() const;
    const std::string& open_error() const;
    // True when a window manager announces EWMH support.
    bool has_ewmh_wm();

    XResult<std::vector<std::uint32_t>> list();  // in stacking or mapping order
    XResult<std::string> title(std::uint32_t w);
    XResult<WmClass> wm_class(std::uint32_t w);
    XResult<bool> visible(std::uint32_t w);  // mapped, or minimised
    XResult<XRect> geometry(std::uint32_t w);
    XResult<bool> minimised(std::uint32_t w);
    XResult<bool> maximised(std::uint32_t w);
    XResult<std::uint32_t> pid(std::uint32_t w);
    XStatus activate(std::uint32_t w);
    XResult<std::uint32_t> front_window();  // 0 when none
    XResult<XRect> screen();

private:
    std::unique_ptr<X11Connection> c_;
};

}  // namespace omb::platform
