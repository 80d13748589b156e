// The simple recorder of the engine's command line: the microphone into one
// 16-bit PCM WAV file.
#pragma once

#include "engine/audio/audio_capture.h"

#include <atomic>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

namespace omb::engine {

using AudioSourceFactory = std::function<std::unique_ptr<AudioSource>()>;

// `recording_YYYYmmdd_HHMMSS.wav` (local time) in the program folder.
std::string default_recording_path();

// Writes interleaved float samples as 16-bit PCM to `path` (clamped, times
// 32767, truncated), through a temporary file renamed over it. Throws
// std::runtime_error when the file cannot be written; the old file stays.
void write_wav_file(const std::string& path, const std::vector<float>& samples, int sample_rate, int channels);

class AudioRecorder {
public:
    // `source`: how the input is opened (default: PortAudio).
    explicit AudioRecorder(int sample_rate = 16000, int channels = 1, std::optional<int> audio_device = std::nullopt,
                           AudioSourceFactory source = nullptr);
    ~AudioRecorder();
    AudioRecorder(const AudioRecorder&) = delete;
    AudioRecorder& operator=(const AudioRecorder&) = delete;

    const int sample_rate;
    const int channels;
    const std::optional<int> audio_device;

    // Starts recording to `output_path` (empty: the default path). Returns the
    // path, none when a recording runs already. Throws when the input cannot
    // be opened.
    std::optional<std::string> start(const std::string& output_path = {});
    // Ends the recording and writes the file; none when nothing was recording
    // or nothing was captured. Throws when the file cannot be written.
    std::optional<std::string> stop();
    bool is_recording() const { return recording_.load(); }

private:
    AudioSourceFactory factory_;
    std::atomic<bool> recording_{false};
    std::mutex mu_;  // the captured blocks
    std::vector<std::vector<float>> blocks_;
    std::unique_ptr<AudioSource> stream_;
    std::string path_;
};

}  // namespace omb::engine
