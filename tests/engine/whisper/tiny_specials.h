// The special tokens of the 64-token test model that make_model.py writes:
// its last 14 tokens stand in for the specials and five timestamps.
#pragma once

#include "engine/whisper/decoder_api.h"

namespace wtest {

inline whisper::SpecialTokens tiny_specials() {
    whisper::SpecialTokens s;
    s.eot = 50;
    s.sot = 51;
    s.translate = 53;
    s.transcribe = 54;
    s.sot_lm = 55;
    s.sot_prev = 56;
    s.no_speech = 57;
    s.no_timestamps = 58;
    s.timestamp_begin = 59;
    return s;
}

}  // namespace wtest
