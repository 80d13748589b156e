// A scripted EHR main window for tests: the navigation tree with its
// permanent entries, the toolbar buttons, the patient fields (1433, 1436)
// and, on demand, a note form whose headings are tree items.
#pragma once

#include <string>
#include <vector>

#include "ehr/memory_backend.h"

namespace omb::ehr::mem {

struct EhrMainWindow {
    NodePtr window;
    NodePtr tree;                       // the navigation tree
    std::vector<NodePtr> tree_items;    // in tree order
    std::vector<NodePtr> buttons;       // the toolbar
    NodePtr patient_id, patient_search; // Edits 1433 and 1436
    NodePtr tree_item(const std::string& name) const;
    NodePtr button(const std::string& name) const;
};

// Lays the window out on `scene`'s desktop; each control gets its own
// rectangle, so a click at its centre hits it.
EhrMainWindow build_ehr_main_window(Scene& scene, const std::string& title = "TakeCare - Journal",
                                    const std::string& class_name = "DyalogMDIClass",
                                    Rect rect = {0, 0, 1200, 900});

// Opens a note form in the window: one TreeItem per heading.
NodePtr add_journal_form(EhrMainWindow& w, const std::vector<std::string>& headings);

}  // namespace omb::ehr::mem
