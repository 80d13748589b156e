#include "app/ehr_hooks.h"

namespace omb::app {

EhrHooks& ehr_hooks() {
    static EhrHooks hooks;
    return hooks;
}

}  // namespace omb::app
