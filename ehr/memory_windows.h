// The calendar's services over an in-memory scene: its windows with ids,
// processes and visibility, activation records, and a keyboard that types
// into the node that was last clicked.
#pragma once

#include <string>
#include <vector>

#include "ehr/cal_services.h"
#include "ehr/memory_backend.h"

namespace omb::ehr::mem {

class WindowTable : public WindowSystem {
public:
    explicit WindowTable(std::shared_ptr<Desktop> desktop) : desktop_(std::move(desktop)) {}
    struct Entry {
        NodePtr node;
        std::uint32_t id = 0;
        std::uint32_t pid = 0;
        bool visible = true;
    };
    // Gives a window of the scene an id (also for its desktop's lookup).
    std::uint32_t add(const NodePtr& window, std::uint32_t pid, bool visible = true);
    Entry* entry(std::uint32_t id);

    Result<std::vector<WindowInfo>> windows() override;
    bool exists(std::uint32_t id) override;
    Status activate(std::uint32_t id) override;

    std::vector<Entry> entries;
    std::vector<std::uint32_t> activations;

private:
    std::shared_ptr<Desktop> desktop_;
    std::uint32_t next_ = 0x400001;
};

class KeyRecorder : public KeyInput {
public:
    Status chord(const std::vector<std::string>& keys) override;
    Status type_text(const std::string& text) override;
    std::vector<std::string> events;  // "ctrl+a", "type:2"
    NodePtr focused;                  // typed text goes to its value
    bool fail_safe = false;

private:
    bool replace_ = false;
};

// A scene with its calendar services.
struct CalendarWorld {
    Scene scene;
    std::shared_ptr<WindowTable> windows = std::make_shared<WindowTable>(scene.desktop);
    std::shared_ptr<KeyRecorder> keys = std::make_shared<KeyRecorder>();
    CalendarServices services() { return {windows, scene.desktop, scene.pointer, keys, scene.clock}; }
};

}  // namespace omb::ehr::mem
