// model.bin: the container, then the network built from whatever it holds.
#include "engine/whisper/weights.h"
#include "fuzz_targets.h"

#include <stdexcept>
#include <string>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    using namespace whisper;
    try {
        auto file = read_ct2_model(memory_source(std::string(reinterpret_cast<const char*>(data), size)));
        for (const auto& [name, info] : file->index()) (void)file->read_f32(name);
        ModelConfig cfg;
        (void)load_weights(*file, WeightLayout::Ct2, cfg, size % 2 == 1, best_int8_kernel());
    } catch (const std::runtime_error&) {
    }
    return 0;
}
