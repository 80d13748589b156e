#include "audio_decode.h"

#include <sys/stat.h>

#include <algorithm>
#include <memory>
#include <stdexcept>

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
#include <libavutil/channel_layout.h>
#include <libavutil/opt.h>
#include <libswresample/swresample.h>
}

namespace whisper {
namespace {

std::string av_message(int err) {
    char buf[AV_ERROR_MAX_STRING_SIZE] = {};
    av_strerror(err, buf, sizeof buf);
    return buf;
}

struct FormatCloser {
    void operator()(AVFormatContext* c) const { avformat_close_input(&c); }
};
struct CodecFreer {
    void operator()(AVCodecContext* c) const { avcodec_free_context(&c); }
};
struct SwrFreer {
    void operator()(SwrContext* c) const { swr_free(&c); }
};
struct FrameFreer {
    void operator()(AVFrame* f) const { av_frame_free(&f); }
};
struct PacketFreer {
    void operator()(AVPacket* p) const { av_packet_free(&p); }
};

class FileDecoder {
public:
    FileDecoder(const std::string& path, int rate) : path_(path), rate_(rate) {}

    // Opens the file and its decoder; samples follow from pull().
    void open() {
        AVFormatContext* fmt_raw = nullptr;
        int err = avformat_open_input(&fmt_raw, path_.c_str(), nullptr, nullptr);
        if (err < 0) fail("cannot open", err);
        fmt_.reset(fmt_raw);
        if ((err = avformat_find_stream_info(fmt_.get(), nullptr)) < 0) fail("cannot read", err);
        const AVCodec* codec = nullptr;
        stream_ = av_find_best_stream(fmt_.get(), AVMEDIA_TYPE_AUDIO, -1, -1, &codec, 0);
        if (stream_ < 0 || !codec) fail("has no audio stream", stream_ < 0 ? stream_ : AVERROR_DECODER_NOT_FOUND);
        codec_.reset(avcodec_alloc_context3(codec));
        if (!codec_) fail("out of memory", AVERROR(ENOMEM));
        if ((err = avcodec_parameters_to_context(codec_.get(), fmt_->streams[stream_]->codecpar)) < 0)
            fail("has unusable codec parameters", err);
        if ((err = avcodec_open2(codec_.get(), codec, nullptr)) < 0) fail("cannot open its decoder", err);

        frame_.reset(av_frame_alloc());
        packet_.reset(av_packet_alloc());
        if (!frame_ || !packet_) fail("out of memory", AVERROR(ENOMEM));
    }

    // Up to out.size() samples; fewer only at the end of the file.
    std::size_t pull(std::span<float> out) {
        while (pcm_.size() - taken_ < out.size() && !done_) step();
        const std::size_t n = std::min(out.size(), pcm_.size() - taken_);
        for (std::size_t i = 0; i < n; ++i) out[i] = static_cast<float>(pcm_[taken_ + i]) / 32768.0f;
        taken_ += n;
        // Let go of what was handed out, so that only about one read's worth is held.
        if (taken_ * 2 >= pcm_.size()) {
            pcm_.erase(pcm_.begin(), pcm_.begin() + static_cast<std::ptrdiff_t>(taken_));
            taken_ = 0;
        }
        return n;
    }

private:
    [[noreturn]] void fail(const char* what, int err) {
        throw std::runtime_error("audio file " + path_ + " " + what + ": " + av_message(err));
    }

    // One packet further; at the end of the file the decoder and the
    // resampler give up what they still hold.
    void step() {
        int err = av_read_frame(fmt_.get(), packet_.get());
        if (err >= 0) {
            if (packet_->stream_index == stream_) {
                // A damaged packet is skipped, as players do; the rest still decodes.
                if (avcodec_send_packet(codec_.get(), packet_.get()) >= 0) receive();
            }
            av_packet_unref(packet_.get());
            return;
        }
        if (err != AVERROR_EOF) fail("cannot be read to the end", err);
        avcodec_send_packet(codec_.get(), nullptr);
        receive();
        flush_resampler();
        done_ = true;
    }

    void receive() {
        int err;
        while ((err = avcodec_receive_frame(codec_.get(), frame_.get())) >= 0) {
            convert(frame_.get());
            av_frame_unref(frame_.get());
        }
        if (err != AVERROR(EAGAIN) && err != AVERROR_EOF) fail("cannot be decoded", err);
    }

    void ensure_resampler(const AVFrame* f) {
        // Formats may change mid-stream; a new resampler follows the frame.
        bool same = swr_ && f->format == in_format_ && f->sample_rate == in_rate_ &&
                    av_channel_layout_compare(&f->ch_layout, &in_layout_) == 0;
        if (same) return;
        if (swr_) flush_resampler();
        AVChannelLayout mono = AV_CHANNEL_LAYOUT_MONO;
        AVChannelLayout in_layout;
        if (f->ch_layout.order == AV_CHANNEL_ORDER_UNSPEC || f->ch_layout.nb_channels == 0)
            av_channel_layout_default(&in_layout, f->ch_layout.nb_channels > 0 ? f->ch_layout.nb_channels : 1);
        else
            av_channel_layout_copy(&in_layout, &f->ch_layout);
        SwrContext* raw = nullptr;
        int err = swr_alloc_set_opts2(&raw, &mono, AV_SAMPLE_FMT_S16, rate_, &in_layout,
                                      static_cast<AVSampleFormat>(f->format), f->sample_rate, 0, nullptr);
        av_channel_layout_uninit(&in_layout);
        if (err < 0 || !raw) fail("needs an unsupported conversion", err < 0 ? err : AVERROR(EINVAL));
        swr_.reset(raw);
        if ((err = swr_init(swr_.get())) < 0) fail("needs an unsupported conversion", err);
        in_format_ = f->format;
        in_rate_ = f->sample_rate;
        av_channel_layout_uninit(&in_layout_);
        av_channel_layout_copy(&in_layout_, &f->ch_layout);
    }

    void convert(const AVFrame* f) {
        if (f->nb_samples <= 0 || f->sample_rate <= 0) return;
        ensure_resampler(f);
        int cap = swr_get_out_samples(swr_.get(), f->nb_samples);
        if (cap < 0) fail("cannot be resampled", cap);
        std::size_t old = pcm_.size();
        pcm_.resize(old + static_cast<std::size_t>(cap));
        auto* dst = reinterpret_cast<std::uint8_t*>(pcm_.data() + old);
        int got = swr_convert(swr_.get(), &dst, cap, const_cast<const std::uint8_t**>(f->extended_data), f->nb_samples);
        if (got < 0) fail("cannot be resampled", got);
        pcm_.resize(old + static_cast<std::size_t>(got));
    }

    void flush_resampler() {
        if (!swr_) return;
        for (;;) {
            int cap = swr_get_out_samples(swr_.get(), 0);
            if (cap <= 0) break;
            std::size_t old = pcm_.size();
            pcm_.resize(old + static_cast<std::size_t>(cap));
            auto* dst = reinterpret_cast<std::uint8_t*>(pcm_.data() + old);
            int got = swr_convert(swr_.get(), &dst, cap, nullptr, 0);
            pcm_.resize(old + static_cast<std::size_t>(got > 0 ? got : 0));
            if (got <= 0) break;
        }
    }

    std::string path_;
    int rate_;
    int stream_ = -1;
    std::unique_ptr<AVFormatContext, FormatCloser> fmt_;
    std::unique_ptr<AVCodecContext, CodecFreer> codec_;
    std::unique_ptr<SwrContext, SwrFreer> swr_;
    std::unique_ptr<AVFrame, FrameFreer> frame_;
    std::unique_ptr<AVPacket, PacketFreer> packet_;
    bool done_ = false;
    std::size_t taken_ = 0;  // samples of pcm_ already handed out
    int in_format_ = -1;
    int in_rate_ = 0;
    AVChannelLayout in_layout_{};
    std::vector<std::int16_t> pcm_;

public:
    ~FileDecoder() { av_channel_layout_uninit(&in_layout_); }
};

}  // namespace

class AudioFileSource::Decoder : public FileDecoder {
    using FileDecoder::FileDecoder;
};

// What tells whether the file on disk is still the one first read.
struct AudioFileSource::Identity {
    bool known = false;
    dev_t dev = 0;
    ino_t ino = 0;
    off_t size = 0;
    timespec mtime{};

    static Identity of(const std::string& path) {
        Identity id;
        struct stat st {};
        if (::stat(path.c_str(), &st) != 0) return id;  // opening it reports the error
        id = {true, st.st_dev, st.st_ino, st.st_size, st.st_mtim};
        return id;
    }
    bool operator==(const Identity& o) const {
        return known == o.known && dev == o.dev && ino == o.ino && size == o.size && mtime.tv_sec == o.mtime.tv_sec &&
               mtime.tv_nsec == o.mtime.tv_nsec;
    }
};

AudioFileSource::AudioFileSource(std::string path, int sample_rate) : path_(std::move(path)), rate_(sample_rate) {
    if (sample_rate <= 0) throw std::invalid_argument("sample rate must be positive");
    av_log_set_level(AV_LOG_ERROR);
    identity_ = std::make_unique<Identity>(Identity::of(path_));
    rewind();
}

AudioFileSource::~AudioFileSource() = default;

void AudioFileSource::rewind() {
    // Opened anew: the same packets through a fresh decoder and resampler give
    // the same samples again, as long as the file is the same. Each pass over
    // the audio must see the same recording: times found by one pass are used
    // on the samples of the next.
    if (decoder_ && !(Identity::of(path_) == *identity_))
        throw std::runtime_error("audio file " + path_ + " changed while it was being read");
    decoder_.reset();
    auto d = std::make_unique<Decoder>(path_, rate_);
    d->open();
    decoder_ = std::move(d);
}

std::size_t AudioFileSource::read(std::span<float> out) { return decoder_->pull(out); }

std::vector<float> decode_audio_file(const std::string& path, int sample_rate) {
    AudioFileSource source(path, sample_rate);
    std::vector<float> out;
    for (;;) {
        const std::size_t old = out.size();
        const std::size_t want = std::max<std::size_t>(1 << 16, old / 2);
        out.resize(old + want);
        const std::size_t got = source.read(std::span<float>(out.data() + old, want));
        out.resize(old + got);
        if (got < want) break;
    }
    out.shrink_to_fit();
    return out;
}

}  // namespace whisper
