#include "app/model_row_hooks.h"

namespace omb::app {

ModelRowHooks& model_row_hooks() {
    static ModelRowHooks hooks;
    return hooks;
}

}  // namespace omb::app
