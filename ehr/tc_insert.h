// Writing the Consultation page's note into the EHR, and opening an empty lab
// order or referral there. Nothing in the program calls these yet. The
// insertion starts on the GUI thread (detection and the confirmation box) and
// runs its steps on a worker thread with Escape watched, then cleans up on
// every path: modifiers released, Escape released, the abort flag lowered.
#pragma once

#include <atomic>
#include <functional>
#include <iosfwd>
#include <memory>
#include <string>

#include "app/consultation_note.h"
#include "ehr/tc_control.h"
#include "ehr/tc_runner.h"
#include "ehr/tc_uia.h"

namespace omb::ehr {

struct InsertionSeams {
    std::function<bool(const std::string& title, const std::string& message)> ask_yes_no;
    std::function<void(const std::string& title, const std::string& message)> show_info;
    std::function<void(const std::string& title, const std::string& message)> show_error;
    std::function<void()> hide;  // the main window
    // Watches Escape without taking it from the EHR; false when it cannot.
    std::function<bool(std::function<void()> on_escape)> watch_escape;
    std::function<void()> unwatch_escape;
    std::function<void(std::function<void()>)> start_worker;  // empty: a detached thread
    std::function<void(std::function<void()>)> post_gui;      // runs on the GUI thread
    std::function<void(const std::string&)> set_clipboard;    // GUI thread
};

class TcInsertion : public std::enable_shared_from_this<TcInsertion> {
public:
    TcInsertion(app::ConsultationNote& page, std::shared_ptr<TcControl> control, std::shared_ptr<TCUIA> uia,
                std::shared_ptr<Clock> clock, std::atomic<bool>& abort, InsertionSeams seams,
                std::ostream* out = nullptr);

    void _trans_insert_in_tc();
    void _action_open_lab();
    void _action_open_remiss();

    // What the last run did (after its worker ended).
    RunOutcome last_outcome() const;
    bool last_activation_failed() const { return activation_failed_; }

private:
    void log(const std::string& line);
    RunOutcome run(const std::string& title, const std::vector<TcStep>& steps);
    void open_empty(const std::string& title, std::vector<TcStep> steps);
    void start(std::function<void()> work);

    app::ConsultationNote& page_;
    std::shared_ptr<TcControl> control_;
    std::shared_ptr<TCUIA> uia_;
    std::shared_ptr<Clock> clock_;
    std::atomic<bool>& abort_;  // the application's flag; Escape raises it
    InsertionSeams seams_;
    std::ostream* out_;
    RunOutcome outcome_;
    std::atomic<bool> activation_failed_{false};
};

// The sick-leave text the certificate is pasted from ("" when neither text is there).
std::string sick_leave_clipboard_text(const std::string& impairment, const std::string& limitation);

}  // namespace omb::ehr
