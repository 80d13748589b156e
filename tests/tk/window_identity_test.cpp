// What other X clients read of the program's windows: titles and class.
#include <string>

#include <gtest/gtest.h>

#include "tk/interp.h"
#include "tk/window_title.h"

#include <X11/Xlib.h>

namespace omb::tk {
namespace {

const std::string kText = "\xF0\x9F\x98\x80 \xF0\xA0\x9C\x8E \xC3\xA5";  // "😀 𠜎 å"

// A text property of a top-level window's outer (wrapper) window, as another client reads it.
std::string property(Interp& tk, const std::string& path, const char* name) {
    const Window inner = std::stoul(tk.call({"winfo", "id", path}), nullptr, 16);
    Display* d = XOpenDisplay(nullptr);
    if (!d) return "<no display>";
    Window root = 0, w = 0, *children = nullptr;
    unsigned int count = 0;
    XQueryTree(d, inner, &root, &w, &children, &count);
    if (children) XFree(children);
    Atom type = None;
    int format = 0;
    unsigned long n = 0, after = 0;
    unsigned char* data = nullptr;
    std::string out = "<none>";
    if (XGetWindowProperty(d, w, XInternAtom(d, name, False), 0, 1 << 16, False, AnyPropertyType, &type, &format,
                           &n, &after, &data) == Success && type != None) {
        out.assign(reinterpret_cast<char*>(data), n);
        XFree(data);
    }
    XCloseDisplay(d);
    return out;
}

TEST(WindowIdentity, TitlesAreRealUtf8AndTheClassIsTheProgramName) {
    Interp tk("ombrix");
    tk.eval("wm geometry . 100x100+0+0");
    set_title(tk, ".", "Ombrix " + kText);
    tk.update();
    EXPECT_EQ(property(tk, ".", "_NET_WM_NAME"), "Ombrix " + kText);
    // A dialog titled before it is first shown, and again afterwards.
    const std::string top = tk.widget("toplevel", ".", {});
    set_title(tk, top, "Edit phrase: " + kText);
    tk.update();
    EXPECT_EQ(property(tk, top, "_NET_WM_NAME"), "Edit phrase: " + kText);
    set_title(tk, top, std::string("NUL \0 here", 10));
    tk.update();
    EXPECT_EQ(property(tk, top, "_NET_WM_NAME").find("\xC0\x80"), std::string::npos);
    // Instance and class. Tk numbers the instance ("ombrix #2") while another
    // program of the same name shares the display, as parallel tests do.
    const std::string cls = property(tk, ".", "WM_CLASS");
    const std::string instance = cls.substr(0, cls.find('\0'));
    EXPECT_TRUE(instance == "ombrix" || instance.rfind("ombrix #", 0) == 0) << instance;
    EXPECT_EQ(cls.substr(instance.size()), std::string("\0Ombrix\0", 8));
}

}  // namespace
}  // namespace omb::tk
