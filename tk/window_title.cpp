#include "tk/window_title.h"

#include <map>
#include <string>

#include <X11/Xlib.h>
#include <tk.h>

namespace omb::tk {
namespace {

struct TitleRecord {
    Tk_Window win;
    std::string utf8;
};

// The record of each window titled so far; it goes with its window.
std::map<Tk_Window, TitleRecord*>& records() {
    static std::map<Tk_Window, TitleRecord*> m;
    return m;
}

// Tk reparents a top-level's window into a wrapper of its own, which carries
// the window-manager properties; before that its parent is the root.
Window wrapper_of(Tk_Window win) {
    if (Tk_WindowId(win) == None) return None;
    Window root = None, parent = None, *children = nullptr;
    unsigned int n = 0;
    if (!XQueryTree(Tk_Display(win), Tk_WindowId(win), &root, &parent, &children, &n)) return None;
    if (children) XFree(children);
    return parent == root ? None : parent;
}

void write_title(const TitleRecord& r) {
    const Window wrapper = wrapper_of(r.win);
    if (wrapper == None) return;
    Display* d = Tk_Display(r.win);
    XChangeProperty(d, wrapper, Tk_InternAtom(r.win, "_NET_WM_NAME"), Tk_InternAtom(r.win, "UTF8_STRING"), 8,
                    PropModeReplace, reinterpret_cast<const unsigned char*>(r.utf8.data()),
                    static_cast<int>(r.utf8.size()));
    XFlush(d);
}

void on_structure(ClientData cd, XEvent* ev) {
    auto* r = static_cast<TitleRecord*>(cd);
    if (ev->type == MapNotify) {
        write_title(*r);
    } else if (ev->type == DestroyNotify) {
        Tk_DeleteEventHandler(r->win, StructureNotifyMask, on_structure, r);
        records().erase(r->win);
        delete r;
    }
}

}  // namespace

void set_title(Interp& tk, std::string_view path, std::string_view utf8) {
    tk.call({"wm", "title", path, utf8});
    Tk_Window main = Tk_MainWindow(tk.raw());
    const std::string p(path);
    Tk_Window win = main ? Tk_NameToWindow(tk.raw(), p.c_str(), main) : nullptr;
    if (!win) return;
    TitleRecord*& r = records()[win];
    if (!r) {
        r = new TitleRecord{win, {}};
        Tk_CreateEventHandler(win, StructureNotifyMask, on_structure, r);
    }
    r->utf8.assign(utf8.data(), utf8.size());
    Tk_MakeWindowExist(win);
    write_title(*r);
}

}  // namespace omb::tk
