#include "tk/interp.h"

#include <chrono>
#include <cstdlib>
#include <sstream>
#include <thread>

#include <tk.h>

#include "platform/log_sink.h"
#include "tk/fonts.h"
#include "tk/text.h"

namespace omb::tk {

// ---- Arg -------------------------------------------------------------------

Arg::Arg(Tcl_Obj* o) : obj_(o) { Tcl_IncrRefCount(obj_); }
Arg::Arg(std::string_view s) : Arg(to_obj(s)) {}
Arg::Arg(const char* s) : Arg(to_obj(s ? s : "")) {}
Arg::Arg(const std::string& s) : Arg(to_obj(s)) {}
Arg::Arg(int v) : Arg(Tcl_NewIntObj(v)) {}
Arg::Arg(long v) : Arg(Tcl_NewWideIntObj(v)) {}
Arg::Arg(long long v) : Arg(Tcl_NewWideIntObj(v)) {}
Arg::Arg(double v) : Arg(Tcl_NewDoubleObj(v)) {}
Arg::Arg(const Font& f) : Arg(Tcl_NewListObj(0, nullptr)) {
    Tcl_ListObjAppendElement(nullptr, obj_, to_obj(resolve_family(f.family)));
    Tcl_ListObjAppendElement(nullptr, obj_, Tcl_NewIntObj(f.size));
    if (f.bold) Tcl_ListObjAppendElement(nullptr, obj_, Tcl_NewStringObj("bold", -1));
}
Arg::Arg(const std::vector<std::string>& list) : Arg(Tcl_NewListObj(0, nullptr)) {
    for (const auto& s : list) Tcl_ListObjAppendElement(nullptr, obj_, to_obj(s));
}
Arg::Arg(const Arg& o) : obj_(o.obj_) { Tcl_IncrRefCount(obj_); }
Arg& Arg::operator=(const Arg& o) {
    Tcl_IncrRefCount(o.obj_);
    Tcl_DecrRefCount(obj_);
    obj_ = o.obj_;
    return *this;
}
Arg::~Arg() { Tcl_DecrRefCount(obj_); }

// ---- glue records ----------------------------------------------------------

namespace {

struct CommandData {
    Interp* owner;
    std::string name, context;
    CommandFn fn;   // plain command
    BindFn bind_fn; // or binding handler
};

int to_int(const std::string& s) {
    char* end = nullptr;
    long v = std::strtol(s.c_str(), &end, 10);
    return end == s.c_str() ? 0 : static_cast<int>(v);
}

void report(const CommandData& d, const char* what) {
    platform::log_line("ombrix: error in " + (d.context.empty() ? std::string("callback") : d.context) + " [" +
                           d.name + "]: " + what,
                       platform::LogStream::err);
}

int command_proc(ClientData cd, Tcl_Interp* interp, int objc, Tcl_Obj* const objv[]) {
    auto* d = static_cast<CommandData*>(cd);
    std::vector<std::string> args;
    args.reserve(static_cast<std::size_t>(objc > 0 ? objc - 1 : 0));
    for (int i = 1; i < objc; ++i) args.push_back(from_obj(objv[i]));
    try {
        if (d->bind_fn) {
            // Copied so that the handler may remove its own binding.
            BindFn fn = d->bind_fn;
            Event ev;
            auto at = [&](std::size_t i) { return i < args.size() ? args[i] : std::string(); };
            ev.widget = at(0);
            ev.keysym = at(1) == "??" ? "" : at(1);
            ev.x = to_int(at(2));
            ev.y = to_int(at(3));
            ev.root_x = to_int(at(4));
            ev.root_y = to_int(at(5));
            ev.state = to_int(at(6));
            ev.delta = to_int(at(7));
            ev.width = to_int(at(8));
            ev.height = to_int(at(9));
            ev.time = std::strtoul(at(10).c_str(), nullptr, 10);
            Tcl_ResetResult(interp);
            return fn(ev) ? TCL_BREAK : TCL_OK;
        }
        CommandFn fn = d->fn;
        std::string result = fn(args);
        Tcl_SetObjResult(interp, to_obj(result));
        return TCL_OK;
    } catch (const std::exception& e) {
        report(*d, e.what());
        Tcl_SetObjResult(interp, to_obj(d->context + ": " + e.what()));
    } catch (...) {
        report(*d, "unknown exception");
        Tcl_SetObjResult(interp, to_obj(d->context + ": unknown exception"));
    }
    return TCL_ERROR;
}

void command_delete(ClientData cd) { delete static_cast<CommandData*>(cd); }

struct WatchData {
    Interp* owner;
    std::string path;
};

void structure_proc(ClientData cd, XEvent* ev) {
    if (ev->type != DestroyNotify) return;
    auto* w = static_cast<WatchData*>(cd);
    // Tk may deliver DestroyNotify for the window once; the record goes with it.
    w->owner->on_destroyed(w->path);
    delete w;
}

struct TimerData {
    Interp* owner;
    std::uint64_t id;
    std::function<void()> fn;
    std::string context;
};

}  // namespace

struct PostState {
    bool alive = true;  // read and written on the GUI thread only
};

namespace {

struct PostEvent {
    Tcl_Event header;  // must be first: Tcl frees the whole record with ckfree
    std::function<void()>* fn;
    std::shared_ptr<PostState>* state;
};

int post_proc(Tcl_Event* ev, int flags) {
    auto* pe = reinterpret_cast<PostEvent*>(ev);
    if ((*pe->state)->alive) {
        try {
            (*pe->fn)();
        } catch (const std::exception& e) {
            platform::log_line(std::string("ombrix: error in posted call: ") + e.what(), platform::LogStream::err);
        } catch (...) {
            platform::log_line("ombrix: error in posted call: unknown exception", platform::LogStream::err);
        }
    }
    delete pe->fn;
    delete pe->state;
    return 1;
}

}  // namespace

// ---- Interp ----------------------------------------------------------------

Interp::Interp(std::string_view app_name) : post_state_(std::make_shared<PostState>()) {
    static std::once_flag once;
    std::call_once(once, [] { Tcl_FindExecutable(nullptr); });
    interp_ = Tcl_CreateInterp();
    thread_ = Tcl_GetCurrentThread();
    // Tk names the main window after argv0: its tail is the WM_CLASS instance
    // name, and capitalised, the class.
    if (!app_name.empty()) Tcl_SetVar2Ex(interp_, "argv0", nullptr, to_obj(app_name), TCL_GLOBAL_ONLY);
    if (Tcl_Init(interp_) != TCL_OK || Tk_Init(interp_) != TCL_OK) {
        std::string msg = Tcl_GetStringResult(interp_);
        Tcl_DeleteInterp(interp_);
        interp_ = nullptr;
        throw TkError("cannot start Tk: " + msg);
    }
    // Background errors (a failing binding script) are printed, never shown
    // in Tk's error dialog, and the event loop goes on.
    std::string handler = command(
        [](const std::vector<std::string>& a) {
            platform::log_line("ombrix: Tcl background error: " + (a.empty() ? std::string() : a[0]),
                               platform::LogStream::err);
            return std::string();
        },
        "background error handler");
    call({"interp", "bgerror", "", handler});
}

Interp::~Interp() {
    if (!interp_) return;
    post_state_->alive = false;
    for (auto& entry : timers_) {
        Tcl_DeleteTimerHandler(entry.second.first);
        delete static_cast<TimerData*>(entry.second.second);
    }
    timers_.clear();
    try_call({"destroy", "."});
    Tcl_CancelIdleCall(&Interp::release_idle, this);
    owned_.clear();
    graveyard_.clear();
    Tcl_DeleteInterp(interp_);
}

std::string Interp::eval(std::string_view script) {
    std::string s = to_tcl_utf(script);
    if (Tcl_EvalEx(interp_, s.data(), static_cast<int>(s.size()), TCL_EVAL_GLOBAL) != TCL_OK)
        throw TkError("Tcl script failed: " + from_obj(Tcl_GetObjResult(interp_)));
    return from_obj(Tcl_GetObjResult(interp_));
}

std::string Interp::call(std::initializer_list<Arg> words) {
    return call(std::vector<Arg>(words));
}

std::string Interp::call(const std::vector<Arg>& words) {
    std::vector<Tcl_Obj*> objv;
    objv.reserve(words.size());
    for (const auto& w : words) objv.push_back(w.obj());
    if (Tcl_EvalObjv(interp_, static_cast<int>(objv.size()), objv.data(), TCL_EVAL_GLOBAL) != TCL_OK) {
        std::string head = words.size() ? from_obj(words.begin()->obj()) : std::string();
        if (words.size() > 1) head += " " + from_obj((words.begin() + 1)->obj());
        throw TkError(head + ": " + from_obj(Tcl_GetObjResult(interp_)));
    }
    return from_obj(Tcl_GetObjResult(interp_));
}

bool Interp::try_call(std::initializer_list<Arg> words, std::string* result) {
    try {
        std::string r = call(words);
        if (result) *result = r;
        return true;
    } catch (const TkError& e) {
        if (result) *result = e.what();
        return false;
    }
}

std::string Interp::command(CommandFn fn, std::string_view context, std::string_view owner) {
    auto* d = new CommandData{this, "::omb_cmd" + std::to_string(next_id_++), std::string(context),
                              std::move(fn), nullptr};
    std::string name = d->name;
    Tcl_CreateObjCommand(interp_, name.c_str(), command_proc, d, command_delete);
    if (!owner.empty() && exists(owner)) {
        watch(owner);
        owned_[std::string(owner)].commands.push_back(name);
    }
    return name;
}

BindId Interp::bind(std::string_view tag, std::string_view sequence, BindFn fn, BindMode mode,
                    std::string_view context) {
    auto* d = new CommandData{this, "::omb_bind" + std::to_string(next_id_++),
                              context.empty() ? "binding " + std::string(tag) + " " + std::string(sequence)
                                              : std::string(context),
                              nullptr, std::move(fn)};
    std::string name = d->name;
    Tcl_CreateObjCommand(interp_, name.c_str(), command_proc, d, command_delete);
    std::string t(tag);
    if (!t.empty() && t[0] == '.' && exists(t)) {
        watch(t);
        owned_[t].commands.push_back(name);
    }
    // The script holds only our command name and Tk's own %-fields, which Tk
    // quotes when it substitutes them.
    std::string line = name + " %W %K %x %y %X %Y %s %D %w %h %t";
    std::string current = mode == BindMode::replace ? "" : call({"bind", tag, sequence});
    std::string script = current.empty() ? line
                         : mode == BindMode::append ? current + "\n" + line
                                                    : line + "\n" + current;
    call({"bind", tag, sequence, script});
    return BindId{t, std::string(sequence), name};
}

void Interp::unbind(const BindId& id) {
    std::string current;
    if (try_call({"bind", id.tag, id.sequence}, &current)) {
        std::istringstream in(current);
        std::string line, kept;
        while (std::getline(in, line)) {
            if (line.rfind(id.command + " ", 0) == 0 || line == id.command) continue;
            if (!kept.empty()) kept += "\n";
            kept += line;
        }
        try_call({"bind", id.tag, id.sequence, kept});
    }
    Owned gone;
    gone.commands.push_back(id.command);
    graveyard_.push_back(std::move(gone));
    if (!release_scheduled_) {
        release_scheduled_ = true;
        Tcl_DoWhenIdle(&Interp::release_idle, this);
    }
}

std::uint64_t Interp::after(int ms, std::function<void()> fn, std::string_view context) {
    std::uint64_t id = next_id_++;
    auto* d = new TimerData{this, id, std::move(fn), std::string(context)};
    Tcl_TimerToken token = Tcl_CreateTimerHandler(
        ms < 0 ? 0 : ms,
        [](ClientData cd) {
            auto* t = static_cast<TimerData*>(cd);
            t->owner->timers_.erase(t->id);
            try {
                t->fn();
            } catch (const std::exception& e) {
                platform::log_line("ombrix: error in timer " + t->context + ": " + e.what(), platform::LogStream::err);
            } catch (...) {
                platform::log_line("ombrix: error in timer " + t->context + ": unknown exception",
                                   platform::LogStream::err);
            }
            delete t;
        },
        d);
    // The record is freed when the timer fires or is cancelled.
    timers_[id] = {token, d};
    return id;
}

void Interp::cancel(std::uint64_t id) {
    auto it = timers_.find(id);
    if (it == timers_.end()) return;
    Tcl_DeleteTimerHandler(it->second.first);
    delete static_cast<TimerData*>(it->second.second);
    timers_.erase(it);
}

void Interp::post(std::function<void()> fn) {
    auto* pe = static_cast<PostEvent*>(static_cast<void*>(ckalloc(sizeof(PostEvent))));
    pe->header.proc = post_proc;
    pe->header.nextPtr = nullptr;
    pe->fn = new std::function<void()>(std::move(fn));
    pe->state = new std::shared_ptr<PostState>(post_state_);
    Tcl_ThreadQueueEvent(thread_, &pe->header, TCL_QUEUE_TAIL);
    Tcl_ThreadAlert(thread_);
}

std::string Interp::widget(std::string_view type, std::string_view parent,
                           std::initializer_list<Arg> options) {
    std::string p(parent);
    std::string path = (p == "." ? std::string() : p) + ".w" + std::to_string(next_id_++);
    std::vector<Arg> words{Arg(type), Arg(path)};
    words.insert(words.end(), options.begin(), options.end());
    call(words);
    return path;
}

void Interp::configure(std::string_view path, std::initializer_list<Arg> options) {
    std::vector<Arg> words{Arg(path), Arg("configure")};
    words.insert(words.end(), options.begin(), options.end());
    call(words);
}

std::string Interp::cget(std::string_view path, std::string_view option) {
    return call({path, "cget", option});
}

bool Interp::exists(std::string_view path) {
    std::string r;
    // After the root window is destroyed Tk's commands refuse to run.
    return try_call({"winfo", "exists", path}, &r) && r == "1";
}

void Interp::destroy(std::string_view path) { try_call({"destroy", path}); }

void Interp::attach(std::string_view path, std::shared_ptr<void> obj) {
    std::string p(path);
    watch(p);
    owned_[p].objects.push_back(std::move(obj));
}

void Interp::set_var(std::string_view name, std::string_view value) {
    Tcl_Obj* n = to_obj(name);
    Tcl_IncrRefCount(n);
    Tcl_Obj* r = Tcl_ObjSetVar2(interp_, n, nullptr, to_obj(value), TCL_GLOBAL_ONLY | TCL_LEAVE_ERR_MSG);
    Tcl_DecrRefCount(n);
    if (!r) throw TkError("set " + std::string(name) + ": " + from_obj(Tcl_GetObjResult(interp_)));
}

std::string Interp::get_var(std::string_view name) {
    Tcl_Obj* n = to_obj(name);
    Tcl_IncrRefCount(n);
    Tcl_Obj* v = Tcl_ObjGetVar2(interp_, n, nullptr, TCL_GLOBAL_ONLY);
    Tcl_DecrRefCount(n);
    return v ? from_obj(v) : std::string();
}

void Interp::update() {
    while (Tcl_DoOneEvent(TCL_ALL_EVENTS | TCL_DONT_WAIT)) {
    }
}

bool Interp::run_until(const std::function<bool()>& pred, int timeout_ms) {
    auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeout_ms);
    for (;;) {
        update();
        if (pred()) return true;
        if (std::chrono::steady_clock::now() >= end) return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
}

void Interp::mainloop() {
    quit_ = false;
    while (!quit_ && Tk_GetNumMainWindows() > 0) Tcl_DoOneEvent(TCL_ALL_EVENTS);
}

void Interp::watch(std::string_view path) {
    std::string p(path);
    if (owned_.count(p)) return;
    Tk_Window main = Tk_MainWindow(interp_);
    Tk_Window win = main ? Tk_NameToWindow(interp_, p.c_str(), main) : nullptr;
    if (!win) {
        Tcl_ResetResult(interp_);
        return;
    }
    owned_[p];
    Tk_CreateEventHandler(win, StructureNotifyMask, structure_proc, new WatchData{this, p});
}

void Interp::on_destroyed(const std::string& path) {
    auto it = owned_.find(path);
    if (it == owned_.end()) return;
    // Released at idle: the destroy may come from inside one of these commands.
    graveyard_.push_back(std::move(it->second));
    owned_.erase(it);
    if (!release_scheduled_) {
        release_scheduled_ = true;
        Tcl_DoWhenIdle(&Interp::release_idle, this);
    }
}

void Interp::release_idle(ClientData cd) {
    auto* self = static_cast<Interp*>(cd);
    self->release_scheduled_ = false;
    std::vector<Owned> dead;
    dead.swap(self->graveyard_);
    for (auto& o : dead)
        for (auto& name : o.commands) Tcl_DeleteCommand(self->interp_, name.c_str());
    // Objects go after their commands, which may have pointed at them.
}

}  // namespace omb::tk
