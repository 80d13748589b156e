#include "ehr/memory_keys.h"

namespace omb::ehr::mem {

void EhrKeyboard::attach(const NodePtr& form) {
    std::vector<NodePtr> todo = {form};
    while (!todo.empty()) {
        NodePtr n = todo.back();
        todo.pop_back();
        for (const NodePtr& k : n->kids) todo.push_back(k);
        if (n->type_ != ct::TreeItem) continue;
        n->on_select = [this](Node& node) {
            focus = node.shared_from_this();
            all_selected = false;
        };
        n->on_invoke = n->on_select;
        n->on_click = n->on_select;
    }
}

bool EhrKeyboard::_activate_tc_window() {
    ++activations;
    return activation_works;
}

Status EhrKeyboard::_tc_paste_text(const std::string& text) {
    clipboard = text;
    return press("ctrl+v");
}

Status EhrKeyboard::press(const std::string& chord) {
    if (fail_safe_at_press == static_cast<int>(keys.size()))
        return Error{"pointer in a screen corner", ErrorKind::fail_safe};
    keys.push_back(chord);
    if (!focus) return {};
    if (chord == "ctrl+a") {
        all_selected = true;
    } else if (chord == "delete") {
        if (all_selected) focus->value.clear();
        all_selected = false;
    } else if (chord == "ctrl+v") {
        if (all_selected) focus->value.clear();
        focus->value += clipboard;
        all_selected = false;
    }
    return {};
}

}  // namespace omb::ehr::mem
