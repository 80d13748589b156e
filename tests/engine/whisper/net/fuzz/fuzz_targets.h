// Shared by the fuzz targets: each feeds its input to one reader and accepts
// only std::runtime_error as the way to refuse it.
#pragma once

#include <cstddef>
#include <cstdint>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size);
