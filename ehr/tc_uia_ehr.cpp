// TCUIA's EHR shortcuts (patient fields, navigation, the note form's headings)
// and the listings of the main window.
#include "ehr/tc_uia.h"

namespace omb::ehr {

std::optional<std::string> TCUIA::read_patient_id(const std::string& auto_id) { return read_value(auto_id, 2); }

std::optional<std::string> TCUIA::read_patient_search(const std::string& auto_id) { return read_value(auto_id, 2); }

bool TCUIA::select_lab_package(const std::string& package_name, double timeout) {
    return invoke_list_item(package_name, timeout, true);
}

bool TCUIA::navigate_to_journal(double timeout) { return select_tree_item("Journaltext", timeout); }

Opt TCUIA::select_journal_heading(const std::string& heading, double timeout) {
    // The form may name a heading more fully than the note does
    // ("Munhåla och svalg" for "Munhåla"): containment is the second try.
    ElementPtr e = find_control(heading, std::string(ct::TreeItem), {}, false, timeout);
    if (!e) e = find_control(heading, std::string(ct::TreeItem), {}, true, 2);
    if (!e) {
        log("Journalrubrik '" + heading + "' ej funnen som TreeItem");
        return std::nullopt;
    }
    if (run_chain(heading,
                  {{"SelectionItemPattern", [&] { return select_of(*e); }, "Rubrik vald: '" + heading + "'"},
                   {"InvokePattern", [&] { return invoke_of(*e); }, "Rubrik vald (Invoke): '" + heading + "'"},
                   {"Klick", [&] { return pointer_at(*e, 1); }, "Rubrik vald (click): '" + heading + "'"}},
                  true))
        return std::string("focused");
    log("Kunde inte aktivera TreeItem '" + heading + "'");
    return std::nullopt;
}

Opt TCUIA::write_journal_field(const std::string& heading_name, const std::string&, double timeout) {
    return select_journal_heading(heading_name, timeout);
}

std::vector<std::pair<std::string, int>> TCUIA::list_journal_headings() {
    std::vector<std::pair<std::string, int>> out;
    int index = 0;
    walk_main(
        [&](const ElementPtr& e) {
            auto t = e->control_type();
            auto n = e->name();
            if (t && n && *t == ct::TreeItem && !n->empty()) out.emplace_back(*n, index);
            ++index;
            return true;
        },
        "rubriker");
    return out;
}

bool TCUIA::has_open_journal(double timeout) {
    if (find_control(std::string("Aktuellt"), std::string(ct::TreeItem), {}, false, timeout, true)) {
        log("Journalmall detekterad (Aktuellt TreeItem funnen)");
        return true;
    }
    log("Ingen journalmall detekterad");
    return false;
}

std::vector<std::string> TCUIA::get_journal_field_names() {
    static const char* const known[] = {
        "Kontaktorsak", "Aktuellt", "Socialt", "Ärftlighet", "Tid/nuv.sjukdomar", "Allmäntillstånd",
        "Psykiskt status", "Ögon", "Öron", "Näsa", "Munhåla", "Munhåla och svalg", "Lymfkörtlar",
        "Ytliga lymfkörtlar", "Sköldkörtel", "Hjärta", "Lungor", "Buk", "Rektalundersökning", "Neurologi",
        "Neurologiskt status", "Hud", "Lokalstatus", "EKG", "Bedömning", "Ordination",
    };
    std::vector<std::string> out;
    for (const auto& [name, index] : list_journal_headings()) {
        for (const char* k : known) {
            if (name.find(k) != std::string::npos) {
                out.push_back(name);
                break;
            }
        }
    }
    return out;
}

bool TCUIA::navigate_to_lab(double timeout) {
    return select_tree_item("Kemlab svar", 2) || select_tree_item("Mätvärden", 2, true) ||
           select_tree_item("Laboratorielista", timeout, true);
}

bool TCUIA::navigate_to_medication(double timeout) {
    // Partial, so the permanent "Läkemedelsjournal" Button is never taken.
    return select_tree_item("Läkemedelsjournal", timeout, true);
}

bool TCUIA::navigate_to_bookings(double timeout) { return select_tree_item("Bokningar", timeout); }

bool TCUIA::navigate_to_prescriptions(double timeout) { return select_tree_item("Recept", timeout); }

std::vector<std::pair<std::string, bool>> TCUIA::list_all_tree_items() {
    std::vector<std::pair<std::string, bool>> out;
    walk_main(
        [&](const ElementPtr& e) {
            auto t = e->control_type();
            if (!t || *t != ct::TreeItem) return true;
            auto n = e->name();
            bool selected = false;
            if (auto p = e->selection_item_pattern(); p && *p)
                if (auto s = (*p)->selected()) selected = *s;
            out.emplace_back(n ? *n : std::string(), selected);
            return true;
        },
        "trädnoder");
    return out;
}

std::vector<std::string> TCUIA::list_all_list_items() {
    std::vector<std::string> out;
    walk_main(
        [&](const ElementPtr& e) {
            auto t = e->control_type();
            auto n = e->name();
            if (t && n && *t == ct::ListItem && !n->empty()) out.push_back(*n);
            return true;
        },
        "listelement");
    return out;
}

std::vector<std::pair<std::string, std::string>> TCUIA::list_all_buttons() {
    std::vector<std::pair<std::string, std::string>> out;
    walk_main(
        [&](const ElementPtr& e) {
            auto t = e->control_type();
            if (!t || *t != ct::Button) return true;
            auto n = e->name();
            auto id = e->automation_id();
            out.emplace_back(n ? *n : std::string(), id ? *id : std::string());
            return true;
        },
        "knappar");
    return out;
}

std::vector<std::pair<std::string, std::string>> TCUIA::list_writable_edits() {
    std::vector<std::pair<std::string, std::string>> out;
    walk_main(
        [&](const ElementPtr& e) {
            auto t = e->control_type();
            if (!t || *t != ct::Edit) return true;
            auto p = e->value_pattern();
            if (!p || !*p) return true;
            auto ro = (*p)->read_only();
            if (!ro || *ro) return true;
            auto id = e->automation_id();
            auto v = (*p)->value();
            out.emplace_back(id ? *id : std::string(), v ? *v : std::string());
            return true;
        },
        "fält");
    return out;
}

}  // namespace omb::ehr
