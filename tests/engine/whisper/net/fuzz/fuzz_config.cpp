// The JSON files beside the weights: the same text through each parser.
#include "engine/whisper/model_config.h"
#include "fuzz_targets.h"

#include <stdexcept>
#include <string_view>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    using namespace whisper;
    const std::string_view text(reinterpret_cast<const char*>(data), size);
    ModelConfig cfg;
    for (auto parse : {parse_config_json, parse_preprocessor_json, parse_generation_json}) {
        try {
            parse(text, cfg);
        } catch (const std::runtime_error&) {
        }
    }
    return 0;
}
