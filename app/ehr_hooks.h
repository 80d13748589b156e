// What the window gets from the EHR layer, registered by the program when
// that layer is linked in (tests may register stand-ins). Empty: no layer.
#pragma once

#include <functional>
#include <memory>

namespace omb::ehr {
class TCUIA;
class TCWaiter;
}

namespace omb::app {

struct EhrHooks {
    // Creates the automation layer; it must search nothing while created.
    std::function<std::shared_ptr<ehr::TCUIA>()> make_uia;
    // Creates the polling waits (poll interval 0.15 s, logging on); they too
    // search nothing while created.
    std::function<std::shared_ptr<ehr::TCWaiter>()> make_waiter;
};

EhrHooks& ehr_hooks();

}  // namespace omb::app
