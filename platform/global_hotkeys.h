// Global hotkeys: chords grabbed on the X server, so they reach this program
// whichever application has the focus. Callbacks run on the listener's own
// thread and must only hand their work to the GUI thread.
#pragma once

#include <functional>
#include <map>
#include <mutex>
#include <memory>
#include <string>
#include <string_view>
#include <thread>

#include "platform/key_watch.h"

namespace omb::platform {

// A chord in the listener's notation, which is also its handle: lower case,
// parts trimmed, the modifiers as <ctrl> <alt> <shift> <cmd>, escape as <esc>
// ("Ctrl+Alt+J" -> "<ctrl>+<alt>+j").
std::string to_listener_chord(std::string_view combo);

// Start-up probe: whether a global hotkey hook can be had (an X display) and
// whether that display takes synthetic input (the XTest extension). Call it
// while another connection to the display is open: a server that resets when
// its last client leaves would otherwise refuse the next one for a moment.
struct InputProbe {
    bool hotkey_hook = false;
    bool synthetic_input = false;
};
InputProbe probe_input(const std::string& display_name = {});

class GlobalHotkeys {
public:
    // Opens a display connection of its own (to `display_name`, else $DISPLAY);
    // `available()` is false without one.
    explicit GlobalHotkeys(const std::string& display_name = {});
    ~GlobalHotkeys();
    GlobalHotkeys(const GlobalHotkeys&) = delete;
    GlobalHotkeys& operator=(const GlobalHotkeys&) = delete;

    bool available() const { return display_ != nullptr; }
    const std::string& unavailable_reason() const { return reason_; }

    // Grabs a chord such as "ctrl+alt+q" (keys lower case, "+" between) and
    // returns its handle. Adding a chord again only replaces its callback.
    // Returns "" with `*why` set when the chord is unknown or another program
    // holds it; the chord is then not registered.
    // `suppress` false: the chord is not grabbed but watched, so the program
    // with the focus still gets it (the callback runs on the watch's thread).
    std::string add_hotkey(const std::string& combo, std::function<void()> callback, std::string* why,
                           bool suppress = true);
    // Releases one chord; a handle that is not registered changes nothing.
    void remove_hotkey(const std::string& handle);
    // Releases every chord and stops the listener.
    void unhook_all();
    // Presses the chord's keys together as one chord and releases them, as
    // synthetic input to whichever window has the focus. Failures are ignored.
    void send(const std::string& combo);

private:
    struct Chord {
        unsigned keycode;
        unsigned modifiers;
        std::function<void()> callback;
    };
    void start_listener();
    void stop_listener();
    void listen();

    std::string display_name_;
    void* display_ = nullptr;  // Display*
    std::string reason_;
    std::map<std::string, Chord> chords_;
    // Watched chords; the watch runs only while there is one.
    std::mutex passive_mutex_;
    std::map<std::string, Chord> passive_;
    std::unique_ptr<KeyWatch> watch_;
    void on_watched_key(unsigned keycode, unsigned state);
    std::thread listener_;
    int wake_[2] = {-1, -1};
};

}  // namespace omb::platform
