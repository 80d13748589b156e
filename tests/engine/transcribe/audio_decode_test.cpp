#include "engine/whisper/audio_decode.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <fstream>

#include <unistd.h>

namespace fs = std::filesystem;

namespace {

class AudioDecode : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        dir_ = fs::temp_directory_path() / ("omb_audio_" + std::to_string(::getpid()));
        fs::create_directories(dir_);
    }
    static void TearDownTestSuite() { fs::remove_all(dir_); }

    // A stereo 44.1 kHz source: 440 Hz on the left, 440 Hz at half level on the right.
    static fs::path make(const std::string& name, const std::string& codec_args, bool video = false) {
        fs::path out = dir_ / name;
        std::string cmd = "ffmpeg -nostdin -loglevel error -y "
                          "-f lavfi -i \"sine=frequency=440:sample_rate=44100:duration=1.5\" "
                          "-f lavfi -i \"sine=frequency=440:sample_rate=44100:duration=1.5\" ";
        if (video) cmd += "-f lavfi -i \"color=c=gray:s=64x64:r=10:d=1.5\" ";
        cmd += "-filter_complex \"[1:a]volume=0.5[r];[0:a][r]join=inputs=2:channel_layout=stereo[a]\" -map \"[a]\" ";
        if (video) cmd += "-map 2:v ";
        cmd += codec_args + " \"" + out.string() + "\"";
        if (std::system(cmd.c_str()) != 0) ADD_FAILURE() << "fixture failed: " << cmd;
        return out;
    }

    static fs::path dir_;
};
fs::path AudioDecode::dir_;

double rms(const std::vector<float>& v, std::size_t from, std::size_t to) {
    double s = 0;
    for (std::size_t i = from; i < to; ++i) s += double(v[i]) * v[i];
    return std::sqrt(s / double(to - from));
}

int zero_crossings(const std::vector<float>& v, std::size_t from, std::size_t to) {
    int n = 0;
    for (std::size_t i = from + 1; i < to; ++i) n += (v[i - 1] < 0) != (v[i] < 0);
    return n;
}

}  // namespace

TEST_F(AudioDecode, EveryFormatGivesMono16kOfTheSameSignal) {
    struct Format {
        const char* name;
        const char* args;
        bool video;
    };
    const Format formats[] = {
        {"a.wav", "-c:a pcm_s16le", false},       {"a.flac", "-c:a flac", false},
        {"a.mp3", "-c:a libmp3lame -b:a 128k", false}, {"a.m4a", "-c:a aac -b:a 128k", false},
        {"a.ogg", "-c:a libvorbis", false},       {"a.wma", "-c:a wmav2 -b:a 128k", false},
        {"a.webm", "-c:a libopus -c:v libvpx -b:v 50k", true},
        {"a.mp4", "-c:a aac -c:v mpeg4", true},
    };
    // The default down-mix averages the channels: a sine of amplitude 0.125
    // (lavfi's level) on the left and half of it on the right -> 0.09375.
    const double expect_rms = 0.09375 / std::sqrt(2.0);
    for (const Format& f : formats) {
        fs::path file = make(f.name, f.args, f.video);
        std::vector<float> pcm = whisper::decode_audio_file(file.string());
        // Lossy codecs add a little priming or padding; 1.5 s is 24000 samples.
        EXPECT_NEAR(double(pcm.size()), 24000.0, 1200.0) << f.name;
        if (pcm.size() < 20000) continue;
        EXPECT_NEAR(rms(pcm, 4000, 20000), expect_rms, 0.1 * expect_rms) << f.name;
        // 440 Hz over one second: 880 zero crossings.
        EXPECT_NEAR(zero_crossings(pcm, 4000, 20000), 880, 8) << f.name;
    }
}

TEST_F(AudioDecode, OtherRatesAndSilence) {
    fs::path file = make("r.wav", "-c:a pcm_s16le");
    EXPECT_NEAR(double(whisper::decode_audio_file(file.string(), 8000).size()), 12000.0, 64.0);
    fs::path silent = dir_ / "silence.wav";
    std::string cmd = "sox -n -r 22050 -c 1 " + silent.string() + " trim 0 2";
    ASSERT_EQ(std::system(cmd.c_str()), 0);
    auto pcm = whisper::decode_audio_file(silent.string());
    EXPECT_NEAR(double(pcm.size()), 32000.0, 64.0);
    EXPECT_EQ(rms(pcm, 0, pcm.size()), 0.0);
}

TEST_F(AudioDecode, ErrorsNameTheFile) {
    fs::path text = dir_ / "notes.wav";
    std::ofstream(text) << "this is not audio at all\n";
    fs::path video_only = dir_ / "video.mp4";
    std::string cmd = "ffmpeg -nostdin -loglevel error -y -f lavfi -i color=c=gray:s=64x64:r=10:d=1 -c:v mpeg4 " +
                      video_only.string();
    ASSERT_EQ(std::system(cmd.c_str()), 0);
    for (const fs::path& p : {dir_ / "missing.wav", text, video_only}) {
        try {
            whisper::decode_audio_file(p.string());
            ADD_FAILURE() << p << " decoded";
        } catch (const std::runtime_error& e) {
            EXPECT_NE(std::string(e.what()).find(p.string()), std::string::npos) << e.what();
        }
    }
}
