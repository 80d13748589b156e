// Live mode as the product runs it: the recording goes through the engine's
// StreamingPipeline (its chunk cutting, chunk files, the recogniser's live
// settings and prompts, the overlap handling), fed from a file by a capture
// source that delivers blocks `speed` times faster than real time.
#pragma once

#include "engine/transcriber.h"

#include <memory>
#include <string>
#include <vector>

namespace bench {

struct LiveFigures {
    double recording_s = 0;   // audio fed in
    double recognise_s = 0;   // wall time spent in the recogniser, all chunks
    double chunk_audio_s = 0; // audio of the chunk files (overlaps counted twice)
    double worst_chunk_rtf = 0;
    double wall_s = 0;        // start to the note
    int chunks = 0;           // chunks the recogniser was given
    int segments = 0;
    // Chunks that came back without any text, or with an error: they cost
    // less than a recognised chunk, so a run with any of them understates
    // the real-time factor.
    int chunks_without_text = 0;
    int chunks_failed = 0;               // the pipeline's count, the recogniser's included
    int failed_before_recogniser = 0;
    double without_text_audio_s = 0;
    // What the pipeline says after the stop.
    int chunks_cut = 0;
    int chunk_write_failures = 0;
    int chunks_left_out = 0;
    std::string first_error;  // the pipeline's first error line, if any

    double rtf() const { return recording_s > 0 ? recognise_s / recording_s : 0.0; }
    // Every chunk cut was written, given to the recogniser and gave text.
    bool every_chunk_recognised() const {
        return chunks > 0 && chunks_without_text == 0 && chunks_failed == 0 && chunk_write_failures == 0 &&
               chunks_left_out == 0 && chunks == chunks_cut && failed_before_recogniser == 0;
    }
    // Why not, in a few words; empty when it was.
    std::string shortfall() const;
};

// `audio` is 16 kHz mono. The transcriber must hold its model already.
LiveFigures run_live(std::shared_ptr<omb::engine::Transcriber> transcriber, const std::vector<float>& audio,
                     double speed);

}  // namespace bench
