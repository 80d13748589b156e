// The commands of omb_transcribe besides transcribe: the two offline
// demonstrations, the recorder, the batch pipeline and live streaming.
#pragma once

#include "engine/audio/audio_recorder.h"

#include <iosfwd>
#include <string>

namespace omb::engine::cli {

// Built-in samples, structured and printed.
void test_pipeline_offline(std::ostream& out);
void test_streaming_offline(std::ostream& out);
// Records `duration` seconds; the path of the file, empty when nothing was recorded.
std::string test_recording(std::ostream& out, int duration = 5, AudioSourceFactory source = nullptr);

// Each returns the exit status; failures print "❌ ..." to `err`.
int run_record(std::ostream& out, std::ostream& err, int duration, AudioSourceFactory source = nullptr);
int run_pipeline(std::ostream& out, std::ostream& err, const std::string& model, const std::string& file,
                 int duration, bool diarize, AudioSourceFactory source = nullptr);
int run_stream(std::ostream& out, std::ostream& err, const std::string& model, int chunk_seconds);

}  // namespace omb::engine::cli
