// model.safetensors: the header, the tensors, then the network built from them.
#include "engine/whisper/weights.h"
#include "fuzz_targets.h"

#include <stdexcept>
#include <string>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    using namespace whisper;
    try {
        auto file = read_safetensors(memory_source(std::string(reinterpret_cast<const char*>(data), size)));
        for (const auto& [name, info] : file->index()) (void)file->read_f32(name);
        ModelConfig cfg;
        cfg.encoder_heads = 2;
        (void)load_weights(*file, WeightLayout::HuggingFace, cfg, size % 2 == 1, best_int8_kernel());
    } catch (const std::runtime_error&) {
    }
    return 0;
}
