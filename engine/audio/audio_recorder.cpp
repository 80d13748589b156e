#include "engine/audio/audio_recorder.h"

#include "engine/audio/wav_writer.h"

#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <stdexcept>

#include "platform/log_sink.h"

namespace omb::engine {

namespace {

using platform::log_line;

void put(std::ofstream& f, std::uint32_t v, int bytes) {
    for (int i = 0; i < bytes; ++i) f.put(static_cast<char>((v >> (8 * i)) & 0xff));
}

}  // namespace

std::string default_recording_path() {
    std::error_code ec;
    std::filesystem::path exe = std::filesystem::read_symlink("/proc/self/exe", ec);
    std::filesystem::path folder = ec ? std::filesystem::current_path() : exe.parent_path();
    std::time_t now = std::time(nullptr);
    std::tm local{};
    localtime_r(&now, &local);
    char name[64];
    std::strftime(name, sizeof name, "recording_%Y%m%d_%H%M%S.wav", &local);
    return (folder / name).string();
}

void write_wav_file(const std::string& path, const std::vector<float>& samples, int sample_rate, int channels) {
    if (sample_rate <= 0 || channels <= 0) throw std::runtime_error("ogiltigt ljudformat");
    const std::uint64_t data_bytes = static_cast<std::uint64_t>(samples.size()) * 2;
    if (data_bytes > 0xFFFFFFFFull - 36) throw std::runtime_error("inspelningen är för lång för en WAV-fil");
    const std::string tmp = path + ".part" + std::to_string(::getpid());
    {
        std::ofstream f(tmp, std::ios::binary | std::ios::trunc);
        if (!f) throw std::runtime_error("kan inte skriva " + path + ": " + std::strerror(errno));
        f.write("RIFF", 4);
        put(f, static_cast<std::uint32_t>(36 + data_bytes), 4);
        f.write("WAVEfmt ", 8);
        put(f, 16, 4);
        put(f, 1, 2);
        put(f, static_cast<std::uint32_t>(channels), 2);
        put(f, static_cast<std::uint32_t>(sample_rate), 4);
        put(f, static_cast<std::uint32_t>(sample_rate * channels * 2), 4);
        put(f, static_cast<std::uint32_t>(channels * 2), 2);
        put(f, 16, 2);
        f.write("data", 4);
        put(f, static_cast<std::uint32_t>(data_bytes), 4);
        std::vector<char> pcm(samples.size() * 2);
        for (std::size_t i = 0; i < samples.size(); ++i) {
            auto v = static_cast<std::uint16_t>(float_to_pcm16(samples[i]));
            pcm[2 * i] = static_cast<char>(v & 0xff);
            pcm[2 * i + 1] = static_cast<char>(v >> 8);
        }
        f.write(pcm.data(), static_cast<std::streamsize>(pcm.size()));
        f.flush();
        if (!f) {
            std::remove(tmp.c_str());
            throw std::runtime_error("kan inte skriva " + path);
        }
    }
    if (std::rename(tmp.c_str(), path.c_str()) != 0) {
        int e = errno;
        std::remove(tmp.c_str());
        throw std::runtime_error("kan inte skriva " + path + ": " + std::strerror(e));
    }
}

AudioRecorder::AudioRecorder(int sample_rate, int channels, std::optional<int> audio_device, AudioSourceFactory source)
    : sample_rate(sample_rate), channels(channels), audio_device(audio_device), factory_(std::move(source)) {
    if (!factory_) factory_ = [] { return make_portaudio_source(); };
}

AudioRecorder::~AudioRecorder() {
    if (stream_) {
        recording_.store(false);
        try {
            stream_->stop();
            stream_->close();
        } catch (...) {
        }
    }
}

std::optional<std::string> AudioRecorder::start(const std::string& output_path) {
    if (recording_.load()) {
        log_line("  Inspelning pågår redan");
        return std::nullopt;
    }
    std::string path = output_path.empty() ? default_recording_path() : output_path;
    {
        std::lock_guard<std::mutex> l(mu_);
        blocks_.clear();
    }
    std::unique_ptr<AudioSource> src = factory_();
    recording_.store(true);
    const std::size_t block = static_cast<std::size_t>(sample_rate / 10);
    try {
        src->open(audio_device, sample_rate, channels, block, [this](const float* data, std::size_t frames, unsigned st) {
            if (st) {
                std::string what;
                if (st & kCaptureInputOverflow) what = "input overflow";
                if (st & kCaptureInputUnderflow) what += std::string(what.empty() ? "" : ", ") + "input underflow";
                log_line("  Audio status: " + what);
            }
            if (!recording_.load() || !data || frames == 0) return;
            std::vector<float> copy(data, data + frames * static_cast<std::size_t>(channels));
            std::lock_guard<std::mutex> l(mu_);
            blocks_.push_back(std::move(copy));
        });
        src->start();
    } catch (...) {
        recording_.store(false);
        try {
            src->close();
        } catch (...) {
        }
        throw;
    }
    std::string device;
    if (audio_device) {
        auto name = src->device_name(*audio_device);
        device = name ? " [" + *name + "]" : " [enhet " + std::to_string(*audio_device) + "]";
    }
    stream_ = std::move(src);
    path_ = path;
    log_line("  🎙️  Inspelning startad" + device + " → " + std::filesystem::path(path).filename().string());
    return path;
}

std::optional<std::string> AudioRecorder::stop() {
    if (!recording_.load()) return std::nullopt;
    recording_.store(false);
    if (stream_) {
        stream_->stop();
        stream_->close();
        stream_.reset();
    }
    std::vector<float> all;
    {
        std::lock_guard<std::mutex> l(mu_);
        for (auto& b : blocks_) all.insert(all.end(), b.begin(), b.end());
        blocks_.clear();
    }
    if (all.empty()) {
        log_line("  Inga ljud inspelade");
        return std::nullopt;
    }
    write_wav_file(path_, all, sample_rate, channels);
    char secs[32];
    std::snprintf(secs, sizeof secs, "%.1f", static_cast<double>(all.size()) / channels / sample_rate);
    log_line("  ✅ Inspelning sparad: " + std::string(secs) + "s → " + path_);
    return path_;
}

}  // namespace omb::engine
