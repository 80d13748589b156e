// Real capture through PortAudio and ALSA, from a test device that plays a
// fixture file at 48 kHz stereo and refuses 16 kHz mono: the capture path, the
// resampling and the chunking run end to end into chunk files.
#include "engine/audio/audio_capture.h"
#include "engine/pipeline/streaming_pipeline.h"
#include "pipeline_fakes.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <unistd.h>

#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <thread>
#include <fstream>
#include <iterator>

namespace omb::engine::test {
namespace {

// Keeps what each chunk file held; gives no segments.
class KeepingRecognizer final : public engine::ChunkRecognizer {
public:
    void load_model() override {}
    std::string medical_prompt(const std::string&) override { return "p"; }
    std::vector<Segment> transcribe_live(const std::string& path, const std::string&) override {
        WavData w = read_wav(path);
        std::lock_guard<std::mutex> l(mu);
        chunks.push_back(std::move(w));
        paths.push_back(path);
        return {};
    }
    std::mutex mu;
    std::vector<WavData> chunks;
    std::vector<std::string> paths;
};

double rms(const std::vector<float>& s, double from_s, double to_s) {
    const auto a = static_cast<std::size_t>(from_s * kRate), b = std::min(s.size(), static_cast<std::size_t>(to_s * kRate));
    double sum = 0;
    for (std::size_t i = a; i < b; ++i) sum += static_cast<double>(s[i]) * s[i];
    return b > a ? std::sqrt(sum / static_cast<double>(b - a)) : 0.0;
}

// Rising zero crossings per second: the tone's frequency.
double frequency(const std::vector<float>& s, double from_s, double to_s) {
    const auto a = static_cast<std::size_t>(from_s * kRate), b = std::min(s.size(), static_cast<std::size_t>(to_s * kRate));
    int n = 0;
    for (std::size_t i = a + 1; i < b; ++i)
        if (s[i - 1] < 0 && s[i] >= 0) ++n;
    return n / (to_s - from_s);
}

std::string read_all(const std::string& path) {
    std::ifstream f(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(f), std::istreambuf_iterator<char>()};
}

TEST(Capture, PortAudioStartsWithoutFloodingTheLog) {
    // With the system's ALSA configuration and no sound card, ALSA and JACK
    // would print dozens of lines; none may reach standard error or output.
    Rig rig;
    const std::string out = rig.folder + "/console.txt";
    std::fflush(stdout);
    std::fflush(stderr);
    const int saved_out = dup(1), saved_err = dup(2);
    const int fd = ::open(out.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    dup2(fd, 1);
    dup2(fd, 2);
    {
        auto session = engine::PortAudioSession::acquire();
        auto src = engine::make_portaudio_source();
        (void)src->device_name(0);
    }
    std::fflush(stdout);
    std::fflush(stderr);
    dup2(saved_out, 1);
    dup2(saved_err, 2);
    ::close(fd);
    ::close(saved_out);
    ::close(saved_err);
    const std::string text = read_all(out);
    EXPECT_EQ(text.find("ALSA lib"), std::string::npos) << text;
    EXPECT_EQ(text.find("ack"), std::string::npos) << text;  // "jack server", "JackShm..."
}

TEST(Capture, RecordsAFixtureDeviceThroughPortAudioIntoChunkFiles) {
    Rig rig;
    // 17.5 s at 48 kHz stereo: a 440 Hz tone at 0.4 with a pause from 6 s to 8 s.
    constexpr int kDeviceRate = 48000;
    const double length = 17.5;
    const std::string raw = rig.folder + "/fixture.raw";
    {
        std::vector<std::int16_t> pcm;
        const auto frames = static_cast<std::size_t>(length * kDeviceRate);
        for (std::size_t i = 0; i < frames; ++i) {
            const double t = static_cast<double>(i) / kDeviceRate;
            const double v = (t >= 6.0 && t < 8.0) ? 0.0 : 0.4 * std::sin(2 * M_PI * 440.0 * t);
            const auto s = static_cast<std::int16_t>(std::lround(v * 32767));
            pcm.push_back(s);
            pcm.push_back(s);
        }
        std::ofstream f(raw, std::ios::binary);
        f.write(reinterpret_cast<const char*>(pcm.data()), static_cast<std::streamsize>(pcm.size() * 2));
    }
    const std::string conf = rig.folder + "/asound.conf";
    {
        std::ofstream f(conf);
        f << "pcm_type.ombfixture { lib \"" << OMB_FIXTURE_PCM << "\" }\n"
          << "pcm.!default { type ombfixture file \"" << raw << "\" rate " << kDeviceRate << " channels 2 }\n";
    }
    ASSERT_EQ(setenv("ALSA_CONFIG_PATH", conf.c_str(), 1), 0);
    const std::string chunk_dir = rig.folder + "/tmp";
    std::filesystem::create_directory(chunk_dir);
    ASSERT_EQ(setenv("TMPDIR", chunk_dir.c_str(), 1), 0);

    auto recognizer = std::make_shared<KeepingRecognizer>();
    engine::PipelineParts parts;
    parts.transcriber = recognizer;
    parts.structurer = rig.structurer;
    parts.log = [sink = rig.log](const std::string& line) { sink->add(line); };
    engine::StreamingPipeline p({{"sample_rate", 16000}, {"channels", 1}, {"audio_device", nullptr}}, parts);
    p.start();
    // The device refuses 16 kHz, so it is captured at 48 kHz and resampled.
    EXPECT_EQ(rig.log->count_containing("🎙️  Ljudformat: 48000 Hz, "), 1);
    EXPECT_EQ(rig.log->count_containing(" -> 16000 Hz, 1 kanal"), 1);
    ASSERT_TRUE(rig.log->wait_for("Chunk 1 klippt (15.0s [första])", 30));
    std::this_thread::sleep_for(std::chrono::milliseconds(static_cast<int>((length - 15.0 + 0.3) * 1000)));
    p.stop();

    std::lock_guard<std::mutex> l(recognizer->mu);
    ASSERT_EQ(recognizer->chunks.size(), 2u);
    const WavData& first = recognizer->chunks[0];
    EXPECT_EQ(first.sample_rate, 16000);
    EXPECT_EQ(first.channels, 1);
    EXPECT_EQ(first.samples.size(), 15u * 16000u);
    // The tone arrives at its own pitch and level (mono mix of two equal
    // channels), the pause where it was, give or take the capture latency.
    EXPECT_NEAR(frequency(first.samples, 1.0, 5.0), 440.0, 5.0);
    EXPECT_NEAR(rms(first.samples, 1.0, 5.0), 0.4 / std::sqrt(2.0), 0.03);
    EXPECT_LT(rms(first.samples, 6.5, 7.5), 0.005);
    EXPECT_NEAR(frequency(first.samples, 9.0, 14.0), 440.0, 5.0);
    // The second chunk begins with the first one's last two seconds.
    const WavData& second = recognizer->chunks[1];
    ASSERT_GT(second.samples.size(), 2u * 16000u);
    for (std::size_t i = 0; i < 2 * 16000; i += 997)
        EXPECT_FLOAT_EQ(second.samples[i], first.samples[13 * 16000 + i]) << i;
    // Every chunk file was written to the temporary folder and deleted after use.
    for (const auto& path : recognizer->paths) {
        EXPECT_EQ(std::filesystem::path(path).parent_path().string(), chunk_dir);
        EXPECT_FALSE(std::filesystem::exists(path)) << path;
    }
}

}  // namespace
}  // namespace omb::engine::test
