// The model download's HTTP client: the program's own client behind the
// speech engine's transport seam.
#pragma once

#include "engine/whisper/hf_transport.h"

namespace omb::engine {

// One shared instance; it keeps no state between requests.
whisper::hf::HttpTransport& hub_transport();

}  // namespace omb::engine
