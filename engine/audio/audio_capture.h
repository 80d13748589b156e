// Microphone capture. The pipeline sees blocks of float samples at the rate and
// channel count it asked for, whatever the device itself delivers.
#pragma once

#include <cstddef>
#include <functional>
#include <memory>
#include <optional>
#include <string>

namespace omb::engine {

// Status flags the capture library reported for a block.
enum CaptureStatus : unsigned {
    kCaptureInputUnderflow = 1u,
    kCaptureInputOverflow = 2u,
};

// Called on the capture thread with `frames` interleaved frames.
using CaptureCallback = std::function<void(const float* samples, std::size_t frames, unsigned status)>;

class AudioSource {
public:
    virtual ~AudioSource() = default;
    // Opens input device `device` (an index of the full device list; none: the
    // default input) delivering `sample_rate` Hz, `channels` channels, in blocks
    // of about `block_frames` frames. Throws std::runtime_error on failure.
    virtual void open(std::optional<int> device, int sample_rate, int channels, std::size_t block_frames,
                      CaptureCallback on_block) = 0;
    virtual void start() = 0;
    // Both may be called more than once; after stop() no callback runs.
    virtual void stop() = 0;
    virtual void close() = 0;
    // The name of a device index, when it can be read.
    virtual std::optional<std::string> device_name(int index) = 0;
    // How the open stream captures, for the log ("48000 Hz, 2 kanaler -> 16000 Hz mono").
    virtual std::string describe() const = 0;
};

// Capture through PortAudio. When the device refuses the requested format it
// captures at a rate and channel count the device accepts, mixes down to mono
// and resamples with libswresample.
std::unique_ptr<AudioSource> make_portaudio_source();

// Holds PortAudio initialised while alive (shared, reference counted). The ALSA
// and JACK libraries' own messages are silenced first, so that probing the
// configured devices does not flood the debug log. Throws when PortAudio
// cannot be initialised.
class PortAudioSession {
public:
    static std::shared_ptr<PortAudioSession> acquire();
    ~PortAudioSession();
    PortAudioSession(const PortAudioSession&) = delete;
    PortAudioSession& operator=(const PortAudioSession&) = delete;

private:
    PortAudioSession() = default;
};

}  // namespace omb::engine
