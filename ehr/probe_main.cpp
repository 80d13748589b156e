// omb_ehr_probe: the automation layer's test modes, each over the
// accessibility bus, or over X11 windows alone when "x11" follows the mode.
// "cal" runs the calendar quick test (probe_cal.cpp). "uia" prints which
// facilities are present, connects to the EHR, prints the listings of its
// main window and then takes commands from standard input:
//   b NAME   click a button       t NAME  select a tree node
//   l NAME   invoke a list entry  (all by part of the name)
//   r AID    read a field         w AID TEXT  write a field
//   refresh  search the window anew          q  end
// omb_ehr_probe wait: the waits' facilities, the EHR window's control counts
// and the focused control, to be run again after clicking in the EHR.
#include <iostream>
#include <sstream>
#include <string>

#include "ehr/tc_wait.h"
#include "ehr/atspi_desktop.h"
#include "ehr/x11_calendar.h"
#include "ehr/x11_desktop.h"
#include "platform/utf8.h"

using namespace omb::ehr;

namespace omb::ehr {
int run_cal(CalendarServices services, std::istream& in, std::ostream& out);
}

namespace {

bool x11_only = false;

UiaServices open_desktop() { return x11_only ? desktop_services() : atspi_services(); }

int run_uia() {
    UiaServices services = open_desktop();
    std::cout << "display: " << (services.desktop ? "ja" : "nej") << "\n";
    std::cout << "XTest: " << (services.input ? "ja" : "nej") << "\n";
    for (const std::string& m : services.missing) std::cout << "saknas: " << m << "\n";
    TCUIA uia(std::move(services), true);
    bool connected = uia.ensure_tc();
    std::cout << (connected ? "ansluten" : "ej ansluten") << "\n";
    if (connected) {
        std::cout << "Trädnoder:\n";
        for (const auto& [name, selected] : uia.list_all_tree_items())
            std::cout << "  " << name << (selected ? " *" : "") << "\n";
        std::cout << "Listelement:\n";
        for (const auto& name : uia.list_all_list_items()) std::cout << "  " << name << "\n";
        std::cout << "Knappar:\n";
        for (const auto& [name, id] : uia.list_all_buttons()) std::cout << "  " << name << " [" << id << "]\n";
        std::cout << "Skrivbara fält:\n";
        for (const auto& [id, value] : uia.list_writable_edits()) std::cout << "  " << id << "\n";
    }
    std::cout << "> " << std::flush;
    std::string line;
    while (std::getline(std::cin, line)) {
        std::istringstream in(line);
        std::string cmd, arg;
        in >> cmd;
        std::getline(in >> std::ws, arg);
        bool ok = true;
        if (cmd == "q") break;
        if (cmd.empty()) {
        } else if (cmd == "refresh") {
            ok = uia.ensure_tc(true);
        } else if (cmd == "b") {
            ok = uia.click_button(arg, 5, true);
        } else if (cmd == "t") {
            ok = uia.select_tree_item(arg, 5, true);
        } else if (cmd == "l") {
            ok = uia.invoke_list_item(arg, 5, true);
        } else if (cmd == "r") {
            auto v = uia.read_value(arg);
            ok = v.has_value();
            if (v) std::cout << *v << "\n";
        } else if (cmd == "w") {
            std::istringstream wa(arg);
            std::string id, text;
            wa >> id;
            std::getline(wa >> std::ws, text);
            ok = uia.write_value(id, text);
        } else {
            std::cout << "okänt kommando: " << cmd << "\n";
            ok = false;
        }
        if (!cmd.empty()) std::cout << (ok ? "ok" : "misslyckades") << "\n";
        std::cout << "> " << std::flush;
    }
    return 0;
}

int run_wait() {
    TCWaiter waiter([] { return open_desktop(); }, 0.15, true);
    bool display = true;
    for (const std::string& m : waiter.missing()) {
        std::cout << "saknas: " << m << "\n";
        if (m.rfind("display", 0) == 0) display = false;
    }
    std::cout << "fönsterlistning: " << (display ? "ja" : "nej") << "\n";
    std::cout << "fokusläsning: " << (display ? "ja" : "nej") << "\n";
    if (ElementPtr w = waiter.find_tc_window()) {
        // The title may name the patient: its length only.
        auto title = w->name();
        std::cout << "  TC hittat: fönstertitel med " << (title ? omb::utf8_length(*title) : 0) << " tecken\n";
        std::cout << "  Edit-kontroller: " << waiter.count_edit_fields() << "\n";
        std::cout << "  Alla kontroller: " << waiter.count_controls() << "\n";
    } else {
        std::cout << "  TC ej hittat\n";
    }
    FocusInfo f = waiter.get_focused_info();
    std::cout << "  Fokus: " << (f.handle.empty() ? "0x0" : f.handle) << " '" << f.class_name << "' '"
              << omb::utf8_substr(f.text, 0, 40) << "'\n";
    std::cout << "Klicka i TC och kör igen för att se fokusbytet.\n";
    return 0;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc == 3 && std::string(argv[2]) == "x11")
        x11_only = true;
    else if (argc > 2 && std::string(argv[2]) != "atspi")
        argc = 0;
    if (argc >= 2 && std::string(argv[1]) == "uia") return run_uia();
    if (argc >= 2 && std::string(argv[1]) == "cal")
        return omb::ehr::run_cal(x11_only ? calendar_desktop_services() : atspi_calendar_services(), std::cin,
                                 std::cout);
    if (argc >= 2 && std::string(argv[1]) == "wait") return run_wait();
    std::cerr << "usage: omb_ehr_probe uia|cal|wait [atspi|x11]\n";
    return 2;
}
