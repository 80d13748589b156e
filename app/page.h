// The page seam: one page of the main window as an object with its own state.
// The program puts a page at its place in the window (OmbrixApp::set_page);
// the window builds it into its frame once, during start-up, and tells it when
// it is shown, hidden, and when the program quits. GUI thread only.
#pragma once

#include <string>

namespace omb::app {

class OmbrixApp;

// How a page came to be the one shown.
enum class Reached {
    tab_key,       // the Tab key moved to it (the window calls after its short delay)
    window_shown,  // the window was shown again on this page
};

class Page {
public:
    explicit Page(OmbrixApp& app) : app(app) {}
    virtual ~Page() = default;
    Page(const Page&) = delete;
    Page& operator=(const Page&) = delete;

    // Builds the page's widgets into `frame`; run once, in page order.
    virtual void build(const std::string& frame) = 0;
    // The window is shown again and the data file re-read: every page hears
    // it, shown or not, before the page to show is selected.
    virtual void on_window_shown() {}
    // The page is now the one shown.
    virtual void on_shown(Reached) {}
    // The window was hidden while this page was shown.
    virtual void on_hidden() {}
    // Space on the page with the keyboard focus outside any text field (the
    // window passes it on for the Consultation page only).
    virtual void on_space() {}
    // The program is quitting: stop what runs (recordings, watch loops)
    // without waiting for it; the process ends right after.
    virtual void on_quit() {}

protected:
    OmbrixApp& app;
};

}  // namespace omb::app
