// The mel filter bank of the feature extractor (Slaney mel scale and area
// normalisation, 16 kHz, 400-point FFT).
#pragma once

#include <vector>

namespace whisper {

constexpr int kFftBins = 201;

// n_mels rows of kFftBins weights, row-major.
std::vector<float> mel_filter_bank(int n_mels);

}  // namespace whisper
