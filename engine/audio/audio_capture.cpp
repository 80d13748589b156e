#include "engine/audio/audio_capture.h"

#include <alsa/asoundlib.h>
#include <portaudio.h>

extern "C" {
#include <libavutil/channel_layout.h>
#include <libavutil/opt.h>
#include <libswresample/swresample.h>
}

#include <dlfcn.h>

#include <algorithm>
#include <atomic>
#include <cstdarg>
#include <mutex>
#include <stdexcept>
#include <vector>

namespace omb::engine {

namespace {

// ALSA prints every unusable PCM of its configuration (rear, surround51,
// iec958, ...) when PortAudio enumerates devices; those lines are not errors of
// ours and would bury the real log.
void quiet_alsa_errors(const char*, int, const char*, int, const char*, ...) {}

// PortAudio's JACK host interface makes libjack print that no JACK server runs
// every time PortAudio starts; on a desktop without JACK that is the normal case.
void quiet_jack_message(const char*) {}

void silence_jack() {
    void* jack = dlopen("libjack.so.0", RTLD_LAZY | RTLD_NOLOAD);
    if (!jack) return;
    using SetFn = void (*)(void (*)(const char*));
    for (const char* name : {"jack_set_error_function", "jack_set_info_function"})
        if (auto set = reinterpret_cast<SetFn>(dlsym(jack, name))) set(&quiet_jack_message);
    dlclose(jack);
}

std::mutex g_pa_mutex;
std::weak_ptr<PortAudioSession> g_pa_session;

std::string pa_error(PaError e) { return Pa_GetErrorText(e); }

}  // namespace

std::shared_ptr<PortAudioSession> PortAudioSession::acquire() {
    std::lock_guard<std::mutex> lock(g_pa_mutex);
    if (auto s = g_pa_session.lock()) return s;
    snd_lib_error_set_handler(&quiet_alsa_errors);
    silence_jack();
    PaError e = Pa_Initialize();
    if (e != paNoError) throw std::runtime_error("PortAudio kunde inte startas: " + pa_error(e));
    std::shared_ptr<PortAudioSession> s(new PortAudioSession());
    g_pa_session = s;
    return s;
}

PortAudioSession::~PortAudioSession() {
    std::lock_guard<std::mutex> lock(g_pa_mutex);
    Pa_Terminate();
}

namespace {

class PortAudioSource final : public AudioSource {
public:
    ~PortAudioSource() override { close(); }

    void open(std::optional<int> device, int sample_rate, int channels, std::size_t block_frames,
              CaptureCallback on_block) override {
        close();
        session_ = PortAudioSession::acquire();
        PaDeviceIndex dev = device ? static_cast<PaDeviceIndex>(*device) : Pa_GetDefaultInputDevice();
        if (dev == paNoDevice) throw std::runtime_error("Ingen ljudingång hittades");
        if (dev < 0 || dev >= Pa_GetDeviceCount())
            throw std::runtime_error("Ljudenheten " + std::to_string(dev) + " finns inte");
        const PaDeviceInfo* info = Pa_GetDeviceInfo(dev);
        if (!info || info->maxInputChannels < 1)
            throw std::runtime_error("Ljudenheten " + std::to_string(dev) + " har ingen ingång");

        out_rate_ = sample_rate;
        out_channels_ = channels;
        choose_format(dev, info, sample_rate, channels);

        PaStreamParameters in{};
        in.device = dev;
        in.channelCount = cap_channels_;
        in.sampleFormat = paFloat32;
        in.suggestedLatency = info->defaultLowInputLatency;
        in.hostApiSpecificStreamInfo = nullptr;

        if (cap_rate_ != out_rate_ || cap_channels_ != 1) setup_resampler();

        on_block_ = std::move(on_block);
        const auto frames_per_buffer = static_cast<unsigned long>(
            std::max<std::size_t>(1, block_frames * static_cast<std::size_t>(cap_rate_) / out_rate_));
        PaError e = Pa_OpenStream(&stream_, &in, nullptr, cap_rate_, frames_per_buffer, paClipOff,
                                  &PortAudioSource::on_audio, this);
        if (e != paNoError) {
            stream_ = nullptr;
            close();
            throw std::runtime_error("Kan inte öppna ljudingången: " + pa_error(e));
        }
    }

    void start() override {
        if (!stream_) throw std::runtime_error("Ljudströmmen är inte öppen");
        PaError e = Pa_StartStream(stream_);
        if (e != paNoError) throw std::runtime_error("Kan inte starta ljudingången: " + pa_error(e));
    }

    void stop() override {
        if (stream_ && Pa_IsStreamStopped(stream_) == 0) Pa_StopStream(stream_);
    }

    void close() override {
        if (stream_) {
            stop();
            Pa_CloseStream(stream_);
            stream_ = nullptr;
        }
        if (swr_) swr_free(&swr_);
        on_block_ = nullptr;
    }

    std::optional<std::string> device_name(int index) override {
        try {
            auto s = session_ ? session_ : PortAudioSession::acquire();
            if (index < 0 || index >= Pa_GetDeviceCount()) return std::nullopt;
            const PaDeviceInfo* info = Pa_GetDeviceInfo(index);
            if (!info || !info->name) return std::nullopt;
            return std::string(info->name);
        } catch (...) {
            return std::nullopt;
        }
    }

    std::string describe() const override {
        std::string s = std::to_string(cap_rate_) + " Hz, " + std::to_string(cap_channels_) + " kanal" +
                        (cap_channels_ == 1 ? "" : "er");
        if (cap_rate_ != out_rate_ || cap_channels_ != out_channels_)
            s += " -> " + std::to_string(out_rate_) + " Hz, " + std::to_string(out_channels_) + " kanal" +
                 (out_channels_ == 1 ? "" : "er");
        return s;
    }

private:
    static bool supported(PaDeviceIndex dev, const PaDeviceInfo* info, int channels, double rate) {
        if (channels < 1 || channels > info->maxInputChannels || rate <= 0) return false;
        PaStreamParameters p{};
        p.device = dev;
        p.channelCount = channels;
        p.sampleFormat = paFloat32;
        p.suggestedLatency = info->defaultLowInputLatency;
        return Pa_IsFormatSupported(&p, nullptr, rate) == paFormatIsSupported;
    }

    void choose_format(PaDeviceIndex dev, const PaDeviceInfo* info, int rate, int channels) {
        std::vector<double> rates{static_cast<double>(rate), info->defaultSampleRate, 48000.0, 44100.0,
                                  32000.0, 96000.0};
        std::vector<int> chans{channels, 1, 2, info->maxInputChannels};
        for (double r : rates) {
            for (int c : chans) {
                if (supported(dev, info, c, r)) {
                    cap_rate_ = static_cast<int>(r);
                    cap_channels_ = c;
                    return;
                }
            }
        }
        throw std::runtime_error("Ljudenheten " + std::string(info->name ? info->name : "?") +
                                 " godtar inget användbart ljudformat");
    }

    void setup_resampler() {
        if (cap_rate_ == out_rate_) return;  // channel mixing only
        AVChannelLayout mono;
        av_channel_layout_default(&mono, 1);
        int e = swr_alloc_set_opts2(&swr_, &mono, AV_SAMPLE_FMT_FLT, out_rate_, &mono, AV_SAMPLE_FMT_FLT,
                                    cap_rate_, 0, nullptr);
        if (e < 0 || !swr_ || swr_init(swr_) < 0) {
            if (swr_) swr_free(&swr_);
            throw std::runtime_error("Kan inte omsampla ljudet från " + std::to_string(cap_rate_) + " Hz");
        }
    }

    static int on_audio(const void* input, void*, unsigned long frames, const PaStreamCallbackTimeInfo*,
                        PaStreamCallbackFlags flags, void* user) {
        auto* self = static_cast<PortAudioSource*>(user);
        unsigned status = 0;
        if (flags & paInputUnderflow) status |= kCaptureInputUnderflow;
        if (flags & paInputOverflow) status |= kCaptureInputOverflow;
        if (!input) {
            if (status && self->on_block_) self->on_block_(nullptr, 0, status);
            return paContinue;
        }
        self->deliver(static_cast<const float*>(input), frames, status);
        return paContinue;
    }

    void deliver(const float* in, std::size_t frames, unsigned status) {
        if (!on_block_) return;
        if (cap_rate_ == out_rate_ && cap_channels_ == out_channels_) {
            on_block_(in, frames, status);
            return;
        }
        // Mix down to mono: the average of the captured channels.
        const float* mono = in;
        if (cap_channels_ != 1) {
            mono_.resize(frames);
            for (std::size_t f = 0; f < frames; ++f) {
                float s = 0.0f;
                for (int c = 0; c < cap_channels_; ++c) s += in[f * cap_channels_ + c];
                mono_[f] = s / static_cast<float>(cap_channels_);
            }
            mono = mono_.data();
        }
        std::size_t n = frames;
        if (swr_) {
            const int cap = swr_get_out_samples(swr_, static_cast<int>(frames));
            resampled_.resize(static_cast<std::size_t>(std::max(cap, 1)));
            auto* out = reinterpret_cast<uint8_t*>(resampled_.data());
            const auto* src = reinterpret_cast<const uint8_t*>(mono);
            const int got = swr_convert(swr_, &out, cap, &src, static_cast<int>(frames));
            if (got < 0) return;
            mono = resampled_.data();
            n = static_cast<std::size_t>(got);
        }
        if (out_channels_ == 1) {
            on_block_(mono, n, status);
            return;
        }
        out_.resize(n * out_channels_);
        for (std::size_t f = 0; f < n; ++f)
            for (int c = 0; c < out_channels_; ++c) out_[f * out_channels_ + c] = mono[f];
        on_block_(out_.data(), n, status);
    }

    std::shared_ptr<PortAudioSession> session_;
    PaStream* stream_ = nullptr;
    SwrContext* swr_ = nullptr;
    int cap_rate_ = 0;
    int cap_channels_ = 0;
    int out_rate_ = 0;
    int out_channels_ = 0;
    CaptureCallback on_block_;
    std::vector<float> mono_;
    std::vector<float> resampled_;
    std::vector<float> out_;
};

}  // namespace

std::unique_ptr<AudioSource> make_portaudio_source() { return std::make_unique<PortAudioSource>(); }

}  // namespace omb::engine
