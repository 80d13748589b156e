// Decodes an audio or video file (wav, m4a, mp3, mp4, ogg, wma, flac, webm and
// whatever else FFmpeg reads) to mono float samples at one sample rate.
#pragma once

#include "sample_source.h"

#include <memory>
#include <span>
#include <string>
#include <vector>

namespace whisper {

// The first audio stream of `path`, down-mixed to mono and resampled to
// `sample_rate`, passed through 16-bit samples as the reference runtime does,
// scaled to [-1, 1), decoded a packet at a time as it is read. Throws
// std::runtime_error naming the file when it cannot be opened, has no audio
// stream (both on construction and on rewind), fails to decode (on read), or
// was replaced or changed on disk since it was first opened (on rewind).
class AudioFileSource final : public SampleSource {
public:
    explicit AudioFileSource(std::string path, int sample_rate = 16000);
    ~AudioFileSource() override;
    std::size_t read(std::span<float> out) override;
    void rewind() override;  // opens the file again

private:
    class Decoder;
    struct Identity;
    std::string path_;
    int rate_;
    std::unique_ptr<Identity> identity_;
    std::unique_ptr<Decoder> decoder_;
};

// The whole of AudioFileSource's samples at once.
std::vector<float> decode_audio_file(const std::string& path, int sample_rate = 16000);

}  // namespace whisper
