// Decodes an audio or video file (wav, m4a, mp3, mp4, ogg, wma, flac, webm and
// whatever else FFmpeg reads) to mono float samples at one sample rate.
#pragma once

#include <string>
#include <vector>

namespace whisper {

// The first audio stream of `path`, down-mixed to mono and resampled to
// `sample_rate`, passed through 16-bit samples as the reference runtime does,
// scaled to [-1, 1). Throws std::runtime_error naming the file when it cannot
// be opened, has no audio stream, or fails to decode.
std::vector<float> decode_audio_file(const std::string& path, int sample_rate = 16000);

}  // namespace whisper
