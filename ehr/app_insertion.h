// The note insertion assembled over the application: its dialogs, window,
// global keys, clipboard and abort flag, the X11 control of the EHR window
// and the automation layer. For the Consultation page to create when it has
// its note; nothing creates it yet.
#pragma once

#include <memory>

#include "app/consultation_note.h"
#include "ehr/tc_insert.h"

namespace omb::app {
class OmbrixApp;
}

namespace omb::ehr {

std::shared_ptr<TcInsertion> make_app_insertion(app::OmbrixApp& app, app::ConsultationNote& page);

}  // namespace omb::ehr
