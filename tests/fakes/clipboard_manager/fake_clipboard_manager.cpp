// Fake clipboard manager: owns CLIPBOARD_MANAGER; on a SAVE_TARGETS request
// it fetches CLIPBOARD as UTF8_STRING from its owner, takes CLIPBOARD over and
// serves the saved bytes from then on. Prints "ready" once it owns the
// manager selection, then "asked <targets...>" and "saved <n>" per request.
// Ends after the number of seconds given as its argument (default 30).
#include <X11/Xatom.h>
#include <X11/Xlib.h>

#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <string>
#include <sys/select.h>

namespace {

Display* d;
Window win;
Atom clipboard, manager, save_targets, utf8, targets_atom, saved_prop, null_atom;
std::string saved;
bool have = false;

bool wait_event(XEvent& ev, time_t end) {
    while (time(nullptr) < end) {
        if (XPending(d)) {
            XNextEvent(d, &ev);
            return true;
        }
        fd_set fds;
        FD_ZERO(&fds);
        FD_SET(ConnectionNumber(d), &fds);
        struct timeval tv{0, 100000};
        select(ConnectionNumber(d) + 1, &fds, nullptr, nullptr, &tv);
    }
    return false;
}

void reply(const XSelectionRequestEvent& req, Atom property) {
    XEvent ev{};
    ev.xselection.type = SelectionNotify;
    ev.xselection.requestor = req.requestor;
    ev.xselection.selection = req.selection;
    ev.xselection.target = req.target;
    ev.xselection.property = property;
    ev.xselection.time = req.time;
    XSendEvent(d, req.requestor, False, 0, &ev);
    XFlush(d);
}

void save(const XSelectionRequestEvent& req, time_t end) {
    std::string asked;
    if (req.property != None) {
        Atom type;
        int format;
        unsigned long n, after;
        unsigned char* data = nullptr;
        if (XGetWindowProperty(d, req.requestor, req.property, 0, 1024, False, XA_ATOM, &type, &format, &n, &after,
                               &data) == Success && data) {
            for (unsigned long i = 0; i < n; ++i) {
                char* name = XGetAtomName(d, reinterpret_cast<Atom*>(data)[i]);
                asked += std::string(" ") + name;
                XFree(name);
            }
            XFree(data);
        }
    }
    printf("asked%s\n", asked.c_str());
    XConvertSelection(d, clipboard, utf8, saved_prop, win, req.time);
    XFlush(d);
    XEvent ev;
    bool got = false;
    while (!got && wait_event(ev, end)) {
        if (ev.type != SelectionNotify || ev.xselection.selection != clipboard) continue;
        got = true;
        if (ev.xselection.property == None) break;
        Atom type;
        int format;
        unsigned long n, after;
        unsigned char* data = nullptr;
        if (XGetWindowProperty(d, win, saved_prop, 0, 1 << 20, True, AnyPropertyType, &type, &format, &n, &after,
                               &data) == Success && data) {
            saved.assign(reinterpret_cast<char*>(data), n);
            have = true;
            XFree(data);
        }
    }
    if (have) XSetSelectionOwner(d, clipboard, win, CurrentTime);
    printf("saved %zu\n", saved.size());
    fflush(stdout);
    // Success: the request's property is set (to an empty NULL value) in the answer.
    Atom prop = req.property != None ? req.property : req.target;
    XChangeProperty(d, req.requestor, prop, null_atom, 32, PropModeReplace, nullptr, 0);
    reply(req, have ? prop : None);
}

void serve(const XSelectionRequestEvent& req) {
    if (!have) return reply(req, None);
    Atom prop = req.property != None ? req.property : req.target;
    if (req.target == targets_atom) {
        Atom list[] = {targets_atom, utf8};
        XChangeProperty(d, req.requestor, prop, XA_ATOM, 32, PropModeReplace,
                        reinterpret_cast<unsigned char*>(list), 2);
    } else if (req.target == utf8) {
        XChangeProperty(d, req.requestor, prop, utf8, 8, PropModeReplace,
                        reinterpret_cast<const unsigned char*>(saved.data()), static_cast<int>(saved.size()));
    } else {
        return reply(req, None);
    }
    reply(req, prop);
}

}  // namespace

int main(int argc, char** argv) {
    const time_t end = time(nullptr) + (argc > 1 ? atoi(argv[1]) : 30);
    d = XOpenDisplay(nullptr);
    if (!d) return 1;
    win = XCreateSimpleWindow(d, DefaultRootWindow(d), 0, 0, 1, 1, 0, 0, 0);
    clipboard = XInternAtom(d, "CLIPBOARD", False);
    manager = XInternAtom(d, "CLIPBOARD_MANAGER", False);
    save_targets = XInternAtom(d, "SAVE_TARGETS", False);
    utf8 = XInternAtom(d, "UTF8_STRING", False);
    targets_atom = XInternAtom(d, "TARGETS", False);
    saved_prop = XInternAtom(d, "FAKE_MANAGER_SAVED", False);
    null_atom = XInternAtom(d, "NULL", False);
    XSetSelectionOwner(d, manager, win, CurrentTime);
    if (XGetSelectionOwner(d, manager) != win) return 2;
    printf("ready\n");
    fflush(stdout);
    XEvent ev;
    while (wait_event(ev, end)) {
        if (ev.type != SelectionRequest) continue;
        const XSelectionRequestEvent& req = ev.xselectionrequest;
        if (req.selection == manager && req.target == save_targets) save(req, end);
        else if (req.selection == clipboard) serve(req);
        else reply(req, None);
    }
    return 0;
}
