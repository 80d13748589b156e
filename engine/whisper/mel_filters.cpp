#include "engine/whisper/mel_filters.h"

#include <algorithm>
#include <cmath>
#include <stdexcept>

namespace whisper {

namespace {

// Slaney scale: linear below 1 kHz, logarithmic above.
constexpr double kLinearStep = 200.0 / 3.0;
constexpr double kBreakHz = 1000.0;
constexpr double kBreakMel = kBreakHz / kLinearStep;  // 15
const double kLogStep = std::log(6.4) / 27.0;

double hz_to_mel(double f) {
    return f < kBreakHz ? f / kLinearStep : kBreakMel + std::log(f / kBreakHz) / kLogStep;
}

double mel_to_hz(double m) {
    return m < kBreakMel ? kLinearStep * m : kBreakHz * std::exp(kLogStep * (m - kBreakMel));
}

}  // namespace

std::vector<float> mel_filter_bank(int n_mels) {
    if (n_mels <= 0) throw std::invalid_argument("mel_filter_bank: n_mels must be positive");
    const double sample_rate = 16000.0;
    const int n_fft = 400;
    const double top = hz_to_mel(sample_rate / 2.0);
    std::vector<double> edges(static_cast<std::size_t>(n_mels) + 2);
    for (std::size_t i = 0; i < edges.size(); ++i)
        edges[i] = mel_to_hz(top * static_cast<double>(i) / static_cast<double>(n_mels + 1));

    std::vector<float> bank(static_cast<std::size_t>(n_mels) * kFftBins, 0.0f);
    for (int m = 0; m < n_mels; ++m) {
        const double lo = edges[m], mid = edges[m + 1], hi = edges[m + 2];
        const double norm = 2.0 / (hi - lo);
        for (int k = 0; k < kFftBins; ++k) {
            const double f = k * sample_rate / n_fft;
            const double rising = (f - lo) / (mid - lo);
            const double falling = (hi - f) / (hi - mid);
            const double w = std::max(0.0, std::min(rising, falling));
            bank[static_cast<std::size_t>(m) * kFftBins + k] = static_cast<float>(w * norm);
        }
    }
    return bank;
}

}  // namespace whisper
