// What the note insertion reads from the Consultation page and the one thing
// it sets there. The page implements it; everything here is GUI thread only.
#pragma once

#include <string>
#include <utility>
#include <vector>

namespace omb::app {

class ConsultationNote {
public:
    virtual ~ConsultationNote() = default;
    // The edited note parsed into heading and text, in note order.
    virtual std::vector<std::pair<std::string, std::string>> parsed_note() = 0;
    // Template key to the EHR's note template name, and the key chosen.
    virtual std::vector<std::pair<std::string, std::string>> journal_templates() = 0;
    virtual std::string template_key() = 0;
    // The sick-leave panel: whether it is shown, and its two texts.
    virtual bool sick_leave_visible() = 0;
    virtual std::string sick_leave_impairment() = 0;
    virtual std::string sick_leave_limitation() = 0;
    virtual void set_status(const std::string& line) = 0;
};

}  // namespace omb::app
