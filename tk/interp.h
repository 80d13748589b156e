// The C++ side of Tcl/Tk. One Interp per GUI thread; only that thread may call
// its methods, except post(), which any thread may call.
//
// Outside text never becomes script text: every argument is its own Tcl_Obj
// (see Arg), so a file called "[exec rm -rf ~].wav" stays a file name.
#pragma once

#include <cstdint>
#include <functional>
#include <initializer_list>
#include <map>
#include <memory>
#include <mutex>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

#include <tcl.h>

namespace omb::tk {

// A Tcl command or script failed; what() holds the command and Tcl's message.
class TkError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// A font as the program names it; the family is resolved when it reaches Tk.
struct Font {
    std::string family = "Segoe UI";
    int size = 10;
    bool bold = false;
};

// One word of a Tcl command, converted from UTF-8 (or a number) to a Tcl_Obj.
class Arg {
public:
    Arg(std::string_view s);
    Arg(const char* s);
    Arg(const std::string& s);
    Arg(int v);
    Arg(long v);
    Arg(long long v);
    Arg(double v);
    Arg(const Font& f);
    Arg(const std::vector<std::string>& list);  // a Tcl list
    Arg(const Arg& o);
    Arg& operator=(const Arg& o);
    ~Arg();
    Tcl_Obj* obj() const { return obj_; }

private:
    explicit Arg(Tcl_Obj* o);
    Tcl_Obj* obj_;
};

// What a binding sees of its event (Tk's %-fields; absent ones are empty or 0).
struct Event {
    std::string widget;  // %W
    std::string keysym;  // %K
    int x = 0, y = 0;    // %x %y, relative to the widget
    int root_x = 0, root_y = 0;  // %X %Y
    int state = 0;       // %s
    int delta = 0;       // %D
    int width = 0, height = 0;  // %w %h
    unsigned long time = 0;     // %t, the server time of the event in ms
};

// Handler of a binding; return true to stop further handling ("break").
using BindFn = std::function<bool(const Event&)>;
// Handler of a plain command: receives its arguments as UTF-8, returns the result.
using CommandFn = std::function<std::string(const std::vector<std::string>&)>;

enum class BindMode { replace, append, prepend };

// Identifies one binding made through bind(), so that it can be removed alone.
struct BindId {
    std::string tag, sequence, command;
};

class Interp {
public:
    // Creates the interpreter and loads Tk (needs a display). Throws TkError.
    // With an application name, the main window's WM_CLASS is that name and
    // the name capitalised (desktops group and label windows by it); without
    // one Tk's own ("tk", "Tk").
    explicit Interp(std::string_view app_name = {});
    ~Interp();
    Interp(const Interp&) = delete;
    Interp& operator=(const Interp&) = delete;

    Tcl_Interp* raw() const { return interp_; }

    // Runs program text that this program wrote (never outside text).
    std::string eval(std::string_view script);
    // Runs one command, each word a separate object. Throws TkError.
    std::string call(std::initializer_list<Arg> words);
    std::string call(const std::vector<Arg>& words);
    // As call(), but a Tcl error yields false instead of an exception.
    bool try_call(std::initializer_list<Arg> words, std::string* result = nullptr);

    // Registers fn as a new Tcl command and returns its name. An exception
    // from fn is printed with `context` to stderr and becomes TCL_ERROR.
    // With an owner widget path, the command goes when that widget is destroyed.
    std::string command(CommandFn fn, std::string_view context, std::string_view owner = {});

    // Binds `sequence` on a widget, class or tag. Only the registered command
    // and Tk's %-fields make up the script.
    BindId bind(std::string_view tag, std::string_view sequence, BindFn fn,
                BindMode mode = BindMode::replace, std::string_view context = {});
    // Removes one binding made by bind(); others on the same sequence stay.
    void unbind(const BindId& id);

    // Runs fn on this thread after `ms` milliseconds; returns an id for cancel().
    std::uint64_t after(int ms, std::function<void()> fn, std::string_view context = {});
    void cancel(std::uint64_t id);

    // Any thread: queues fn to run on the GUI thread's event loop.
    void post(std::function<void()> fn);

    // Creates a widget of `type` as a new child of `parent` and returns its path.
    std::string widget(std::string_view type, std::string_view parent,
                       std::initializer_list<Arg> options = {});
    void configure(std::string_view path, std::initializer_list<Arg> options);
    std::string cget(std::string_view path, std::string_view option);
    bool exists(std::string_view path);
    void destroy(std::string_view path);

    // Keeps `obj` alive until the widget at `path` is destroyed.
    void attach(std::string_view path, std::shared_ptr<void> obj);

    // Global variables, read and written as objects.
    void set_var(std::string_view name, std::string_view value);
    std::string get_var(std::string_view name);

    // Processes pending events without waiting; returns when none are left.
    void update();
    // Processes events until pred() is true or timeout_ms pass; returns pred().
    bool run_until(const std::function<bool()>& pred, int timeout_ms);
    // Processes events until the root window is destroyed or quit() is called.
    void mainloop();
    void quit() { quit_ = true; }

    // Called from Tcl glue; not for general use.
    void on_destroyed(const std::string& path);

private:
    struct Owned {
        std::vector<std::string> commands;
        std::vector<std::shared_ptr<void>> objects;
    };
    void watch(std::string_view path);
    static void release_idle(ClientData cd);

    Tcl_Interp* interp_ = nullptr;
    Tcl_ThreadId thread_{};
    std::uint64_t next_id_ = 1;
    std::map<std::string, Owned> owned_;
    std::vector<Owned> graveyard_;
    bool release_scheduled_ = false;
    std::map<std::uint64_t, std::pair<Tcl_TimerToken, void*>> timers_;
    bool quit_ = false;
    // Shared with events still queued when this Interp goes away.
    std::shared_ptr<struct PostState> post_state_;
};

}  // namespace omb::tk
