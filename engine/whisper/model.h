// Loading a Whisper model from a snapshot folder and running it on the CPU.
//
//   auto model = whisper::load_model(dir, {.compute_type = "int8", .threads = 8});
//   auto window = model->encode(mel);
//   auto state = model->start(window);   // one per decoding call
//
// A loaded model is immutable and may serve several threads at once; all of
// them share its `threads` compute threads.
#pragma once

#include "decoder_api.h"
#include "model_config.h"

#include <memory>
#include <string>
#include <vector>

namespace whisper {

struct LoadOptions {
    // "float32", "int8" (also "int8_float32", "int8_float16", "int8_bfloat16"),
    // or "auto"/"default": int8. "float16", "bfloat16" and "int16" have no CPU
    // kernels here and run as int8, as the reference runtime does on a CPU.
    std::string compute_type = "default";
    // Compute threads for this model; 0: the processor count, at most 8.
    int threads = 0;
    // "" picks model.safetensors when it is present and readable, else model.bin;
    // "model.bin" or "model.safetensors" forces one.
    std::string weights_file;
};

// The compute type that a requested one runs as ("float32" or "int8");
// throws std::invalid_argument for an unknown name.
std::string resolve_compute_type(const std::string& requested);

class WhisperModel : public Model {
public:
    virtual const ModelConfig& config() const = 0;
    virtual const std::string& compute_type() const = 0;  // "float32" or "int8"
    virtual const std::string& weights_file() const = 0;  // the file the weights came from
    virtual int threads() const = 0;
};

// What encode() returns: the encoder output and the cross-attention keys and
// values of every decoder layer.
class WhisperEncodedWindow : public EncodedWindow {
public:
    // [n_audio_ctx x d_model], row-major.
    virtual const std::vector<float>& encoder_output() const = 0;
};

// Throws std::runtime_error naming the file and the fault when the folder has
// no usable model or a file is malformed, truncated or inconsistent.
std::shared_ptr<WhisperModel> load_model(const std::string& snapshot_dir, const LoadOptions& options = {});

}  // namespace whisper
