// Live mode as the product runs it: the recording goes through the engine's
// StreamingPipeline (its chunk cutting, chunk files, the recogniser's live
// settings and prompts, the overlap handling), fed from a file by a capture
// source that delivers blocks `speed` times faster than real time.
#pragma once

#include "engine/transcriber.h"

#include <memory>
#include <vector>

namespace bench {

struct LiveFigures {
    double recording_s = 0;   // audio fed in
    double recognise_s = 0;   // wall time spent in the recogniser, all chunks
    double chunk_audio_s = 0; // audio of the chunk files (overlaps counted twice)
    double worst_chunk_rtf = 0;
    double wall_s = 0;        // start to the note
    int chunks = 0;
    int segments = 0;
};

// `audio` is 16 kHz mono. The transcriber must hold its model already.
LiveFigures run_live(std::shared_ptr<omb::engine::Transcriber> transcriber, const std::vector<float>& audio,
                     double speed);

}  // namespace bench
