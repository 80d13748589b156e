#include "tk/clipboard.h"

#include <chrono>
#include <cstring>
#include <string>
#include <thread>

#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <tk.h>

#include "tk/text.h"

namespace omb::tk {
namespace {

struct ClipState {
    std::string utf8;      // what other programs get as UTF8_STRING
    std::string internal;  // Tcl's form, which Tk converts for STRING and hands to this program
    bool owned = false;
    bool handlers = false;
};

const char* const kAssoc = "omb_clipboard";

ClipState& state(Tcl_Interp* interp) {
    auto* s = static_cast<ClipState*>(Tcl_GetAssocData(interp, kAssoc, nullptr));
    if (!s) {
        s = new ClipState;
        Tcl_SetAssocData(interp, kAssoc, [](ClientData cd, Tcl_Interp*) { delete static_cast<ClipState*>(cd); },
                         s);
    }
    return *s;
}

// Tk asks for the content in pieces; a piece of maxBytes means "more follows".
int serve(const std::string& data, int offset, char* buffer, int max_bytes) {
    if (offset < 0 || static_cast<std::size_t>(offset) > data.size()) return 0;
    const std::size_t n = std::min(data.size() - static_cast<std::size_t>(offset), static_cast<std::size_t>(max_bytes));
    std::memcpy(buffer, data.data() + offset, n);
    return static_cast<int>(n);
}

int serve_utf8(ClientData cd, int offset, char* buffer, int max_bytes) {
    return serve(static_cast<ClipState*>(cd)->utf8, offset, buffer, max_bytes);
}

int serve_internal(ClientData cd, int offset, char* buffer, int max_bytes) {
    return serve(static_cast<ClipState*>(cd)->internal, offset, buffer, max_bytes);
}

void lost(ClientData cd) { static_cast<ClipState*>(cd)->owned = false; }

Tk_Window main_window(Interp& tk) {
    Tk_Window w = Tk_MainWindow(tk.raw());
    if (!w) throw TkError("clipboard: the main window is gone");
    Tk_MakeWindowExist(w);
    return w;
}

}  // namespace

void set_clipboard(Interp& tk, std::string_view utf8) {
    Tk_Window w = main_window(tk);
    ClipState& s = state(tk.raw());
    s.utf8.assign(utf8.data(), utf8.size());
    s.internal = to_tcl_utf(utf8);
    // Tk's own clipboard would answer CLIPBOARD requests in its internal form.
    tk.try_call({"clipboard", "clear"});
    Display* d = Tk_Display(w);
    const Atom clipboard = Tk_InternAtom(w, "CLIPBOARD");
    if (!s.handlers) {
        Tk_CreateSelHandler(w, clipboard, Tk_InternAtom(w, "UTF8_STRING"), serve_utf8, &s,
                            Tk_InternAtom(w, "UTF8_STRING"));
        Tk_CreateSelHandler(w, clipboard, XA_STRING, serve_internal, &s, XA_STRING);
        s.handlers = true;
    }
    Tk_OwnSelection(w, clipboard, lost, &s);
    s.owned = true;
    XFlush(d);
}

bool owns_clipboard(Interp& tk) {
    auto* s = static_cast<ClipState*>(Tcl_GetAssocData(tk.raw(), kAssoc, nullptr));
    return s && s->owned && Tk_MainWindow(tk.raw());
}

namespace {

struct SaveWait {
    Atom manager = None, save_targets = None;
    Window window = None;
    bool answered = false;
};

int watch_answer(ClientData cd, XEvent* ev) {
    auto* w = static_cast<SaveWait*>(cd);
    if (ev->type == SelectionNotify && ev->xselection.requestor == w->window &&
        ev->xselection.selection == w->manager && ev->xselection.target == w->save_targets)
        w->answered = true;
    return 0;  // Tk goes on handling the event
}

}  // namespace

bool hand_clipboard_to_manager(Interp& tk, int timeout_ms) {
    if (!owns_clipboard(tk)) return false;
    Tk_Window w = main_window(tk);
    Display* d = Tk_Display(w);
    SaveWait wait;
    wait.manager = Tk_InternAtom(w, "CLIPBOARD_MANAGER");
    wait.save_targets = Tk_InternAtom(w, "SAVE_TARGETS");
    wait.window = Tk_WindowId(w);
    if (XGetSelectionOwner(d, wait.manager) == None) return false;
    // The targets worth keeping; the manager asks this window for each.
    const Atom prop = Tk_InternAtom(w, "OMB_SAVE_TARGETS");
    Atom targets[] = {Tk_InternAtom(w, "UTF8_STRING"), XA_STRING};
    XChangeProperty(d, wait.window, prop, XA_ATOM, 32, PropModeReplace,
                    reinterpret_cast<unsigned char*>(targets), 2);
    Tk_CreateGenericHandler(watch_answer, &wait);
    XConvertSelection(d, wait.manager, wait.save_targets, prop, wait.window, CurrentTime);
    XFlush(d);
    const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeout_ms);
    while (!wait.answered && std::chrono::steady_clock::now() < end) {
        if (!Tcl_DoOneEvent(TCL_ALL_EVENTS | TCL_DONT_WAIT))
            std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    Tk_DeleteGenericHandler(watch_answer, &wait);
    return wait.answered;
}

}  // namespace omb::tk
