// Chunk files of a live recording: 16-bit PCM RIFF/WAVE in the temporary folder.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

namespace omb::engine {

// Float sample to 16-bit: clamped to [-1, 1], times 32767, truncated toward zero.
std::int16_t float_to_pcm16(float sample);

// The system temporary folder: $TMPDIR when set and not empty, else /tmp.
std::string temporary_folder();

// Writes interleaved float samples (`frames` frames of `channels` each) as a new
// file `omb_chunk_*.wav` in `folder` (empty: the temporary folder), created
// exclusively and readable by the user only. Returns its path. Throws
// std::runtime_error with the reason when the file cannot be written in full;
// nothing is left behind then.
std::string write_chunk_wav(const float* samples, std::size_t frames, int sample_rate, int channels,
                            const std::string& folder = {});

}  // namespace omb::engine
