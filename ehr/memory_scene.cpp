#include "ehr/memory_scene.h"

#include "ehr/tc_uia.h"

namespace omb::ehr::mem {

NodePtr EhrMainWindow::tree_item(const std::string& name) const {
    for (const NodePtr& n : tree_items)
        if (n->name_ == name) return n;
    return nullptr;
}

NodePtr EhrMainWindow::button(const std::string& name) const {
    for (const NodePtr& n : buttons)
        if (n->name_ == name) return n;
    return nullptr;
}

EhrMainWindow build_ehr_main_window(Scene& scene, const std::string& title, const std::string& class_name,
                                    Rect rect) {
    EhrMainWindow w;
    w.window = scene.add_window(class_name, title, rect);
    NodePtr toolbar = w.window->add("ToolBar", "", "", {rect.left, rect.top, rect.right, rect.top + 40});
    w.tree = w.window->add(ct::List, "Navigering", "", {rect.left, rect.top + 40, rect.left + 250, rect.bottom});
    int bx = rect.left + 10, ty = rect.top + 50;
    for (const auto& [name, type] : TCUIA::permanent_controls()) {
        if (type == ct::Button) {
            NodePtr b = toolbar->add(ct::Button, name, "", {bx, rect.top + 5, bx + 100, rect.top + 35});
            b->with({Pat::Invoke});
            w.buttons.push_back(b);
            bx += 110;
        } else {
            NodePtr t = w.tree->add(ct::TreeItem, name, "", {rect.left + 10, ty, rect.left + 240, ty + 20});
            t->with({Pat::SelectionItem, Pat::Invoke});
            w.tree_items.push_back(t);
            ty += 24;
        }
    }
    NodePtr lab = w.tree->add(ct::TreeItem, "Kemlab svar", "", {rect.left + 10, ty, rect.left + 240, ty + 20});
    lab->with({Pat::SelectionItem, Pat::Invoke});
    w.tree_items.push_back(lab);
    w.patient_id = w.window->add(ct::Edit, "Personnummer", "1433", {rect.left + 300, rect.top + 50,
                                                                     rect.left + 500, rect.top + 70});
    w.patient_id->with({Pat::Value});
    w.patient_id->read_only = true;
    w.patient_search = w.window->add(ct::Edit, "Sök patient", "1436", {rect.left + 520, rect.top + 50,
                                                                        rect.left + 720, rect.top + 70});
    w.patient_search->with({Pat::Value});
    return w;
}

NodePtr add_journal_form(EhrMainWindow& w, const std::vector<std::string>& headings) {
    const Rect& r = w.window->rect_;
    NodePtr form = w.window->add("Pane", "Journalanteckning", "", {r.left + 260, r.top + 80, r.right, r.bottom});
    int y = r.top + 90;
    for (const std::string& h : headings) {
        NodePtr t = form->add(ct::TreeItem, h, "", {r.left + 270, y, r.left + 600, y + 20});
        t->with({Pat::SelectionItem, Pat::Invoke});
        y += 24;
    }
    return form;
}

}  // namespace omb::ehr::mem
