// A scripted keyboard and clipboard for the in-memory EHR: selecting a note
// heading moves the EHR's focus to it, Ctrl+V writes the clipboard there,
// Ctrl+A selects its text and Delete removes the selection. Activation and
// each key can be switched to fail; every key is recorded.
#pragma once

#include <string>
#include <vector>

#include "ehr/memory_backend.h"
#include "ehr/tc_control.h"

namespace omb::ehr::mem {

class EhrKeyboard : public TcControl {
public:
    // Makes every TreeItem under `form` a heading that takes the focus when selected.
    void attach(const NodePtr& form);

    bool _activate_tc_window() override;
    Status _tc_paste_text(const std::string& text) override;
    Status press(const std::string& chord) override;
    void _release_all_modifiers() override { ++releases; }
    std::optional<std::string> _read_tc_title() override { return title; }

    NodePtr focus;
    bool all_selected = false;
    std::string clipboard;
    std::vector<std::string> keys;  // every chord pressed, in order
    bool activation_works = true;
    int activations = 0;
    int releases = 0;
    int fail_safe_at_press = -1;  // index into keys at which the fail-safe trips
    std::optional<std::string> title;
};

}  // namespace omb::ehr::mem
