// Global hotkeys: chords grabbed on the X server, so they reach this program
// whichever application has the focus. Callbacks run on the listener's own
// thread and must only hand their work to the GUI thread.
#pragma once

#include <functional>
#include <map>
#include <memory>
#include <string>
#include <thread>

namespace omb::app {

class GlobalHotkeys {
public:
    // Opens a display connection of its own; `available()` is false without one.
    GlobalHotkeys();
    ~GlobalHotkeys();
    GlobalHotkeys(const GlobalHotkeys&) = delete;
    GlobalHotkeys& operator=(const GlobalHotkeys&) = delete;

    bool available() const { return display_ != nullptr; }
    const std::string& unavailable_reason() const { return reason_; }

    // Grabs a chord such as "ctrl+alt+q" (keys lower case, "+" between).
    // Returns false with `*why` set when the chord is unknown or another
    // program holds it; the chord is then not registered.
    bool add_hotkey(const std::string& combo, std::function<void()> callback, std::string* why);
    // Releases every chord and stops the listener.
    void unhook_all();

private:
    struct Chord {
        unsigned keycode;
        unsigned modifiers;
        std::function<void()> callback;
    };
    void start_listener();
    void stop_listener();
    void listen();

    void* display_ = nullptr;  // Display*
    std::string reason_;
    std::map<std::string, Chord> chords_;
    std::thread listener_;
    int wake_[2] = {-1, -1};
};

}  // namespace omb::app
