// Audio pulled in pieces must give exactly what the whole-file computations
// give: the spectrogram's windows, the voice-activity probabilities, the
// joined speech, and through them the segments of a transcription.
#include "engine/whisper/audio_decode.h"
#include "engine/whisper/features.h"
#include "engine/whisper/mel_stream.h"
#include "engine/whisper/transcribe.h"
#include "tests/fakes/whisper/spread_threads.h"
#include "tests/fakes/whisper/tokenizer_fixture.h"

#include <gtest/gtest.h>

#include <unistd.h>

extern "C" {
#include <libavutil/channel_layout.h>
#include <libswresample/swresample.h>
}

#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <random>

namespace whisper {
namespace {

namespace fs = std::filesystem;

// A quiet tone with noise, and one loud burst at `burst` (a fraction of the
// length) so that the spectrogram's peak is not at its start.
std::vector<float> signal(std::size_t n, double burst = 0.8) {
    std::vector<float> s(n);
    std::mt19937 rng(static_cast<std::uint32_t>(n));
    std::uniform_real_distribution<float> noise(-0.01f, 0.01f);
    for (std::size_t i = 0; i < n; ++i)
        s[i] = 0.02f * static_cast<float>(std::sin(2 * M_PI * 220.0 * static_cast<double>(i) / 16000)) + noise(rng);
    const auto b = static_cast<std::size_t>(burst * static_cast<double>(n));
    for (std::size_t i = b; i < std::min(n, b + 800); ++i) s[i] *= 40.0f;
    return s;
}

TEST(AudioInPieces, MelWindowsEqualTheWholeSpectrogram) {
    // Lengths around the edges' padding, a hop, and one and two windows.
    for (std::size_t n : {0ul, 1ul, 40ul, 41ul, 199ul, 200ul, 201ul, 399ul, 400ul, 401ul, 160ul * 3000 - 1,
                          160ul * 3000, 160ul * 3000 + 159, 160ul * 3000 + 160, 160ul * 6000 + 77, 2000000ul}) {
        const std::vector<float> audio = signal(n);
        const LogMel whole = compute_log_mel(audio, 80);
        // Column by column in order, and in blocks on several threads.
        for (const bool threads : {false, true}) {
            const ParallelFor par = threads ? testing::spread_threads() : ParallelFor();
            SpanSource source(audio);
            const MelPeak peak = log_mel_peak(source, 80, par);
            EXPECT_EQ(peak.samples, static_cast<std::int64_t>(n));
            MelWindowReader reader(source, 80, peak, par);
            // In order, overlapping, skipping ahead, and past the end.
            for (int start : {0, 1, 1500, 2999, 3000, 3001, 7000, 12000}) {
                const int count = std::max(0, std::min(kWindowFrames, whole.content_frames() - start));
                const MelWindow want = mel_window(whole, start, count);
                const MelWindow got = reader.window(start, count);
                ASSERT_EQ(got.data.size(), want.data.size());
                EXPECT_EQ(std::memcmp(got.data.data(), want.data.data(), want.data.size() * sizeof(float)), 0)
                    << n << " samples, window at " << start << (threads ? ", on threads" : "");
            }
            EXPECT_THROW(reader.window(0, 10), std::logic_error) << "windows must come in order";
        }
    }
}

TEST(AudioInPieces, JoinedChunksEqualCollectedChunks) {
    const std::vector<float> audio = signal(100000);
    using C = vad::Chunk;
    const std::vector<std::vector<C>> tables = {
        {},
        {{0, 100000}},
        {{10, 20}, {20, 30}, {50000, 70000}},
        {{-50, 100}, {99990, 200000}},     // clamped to the audio
        {{500, 400}, {600, 600}},          // empty
        {{30000, 40000}, {1000, 2000}},    // out of order: read again from the start
        {{1000, 5000}, {3000, 9000}},      // overlapping
    };
    for (const auto& chunks : tables) {
        const std::vector<float> want = vad::collect_chunks(audio, chunks);
        SpanSource from(audio);
        JoinedChunks joined(from, chunks, static_cast<std::int64_t>(audio.size()));
        EXPECT_EQ(joined.size(), static_cast<std::int64_t>(want.size()));
        for (int pass = 0; pass < 2; ++pass) {  // and again after a rewind
            std::vector<float> got(want.size() + 10);
            std::size_t n = 0;
            // Pieces smaller than the chunks, so reads stop inside them.
            while (n < got.size()) {
                const std::size_t size = std::min<std::size_t>(1237, got.size() - n);
                const std::size_t r = joined.read(std::span<float>(got.data() + n, size));
                n += r;
                if (r < size) break;
            }
            got.resize(n);
            EXPECT_EQ(got, want) << chunks.size() << " chunks, pass " << pass;
            joined.rewind();
        }
    }
}

TEST(AudioInPieces, SpeechProbabilitiesEqualTheWholeAudio) {
    const auto model = vad::SileroModel::load(OMB_VAD_MODEL);
    for (std::size_t n : {0ul, 1ul, 511ul, 512ul, 513ul, 16000ul * 3 + 7}) {
        const std::vector<float> audio = signal(n, 0.3);
        const std::vector<float> want = model.probabilities(audio);
        // Pieces of a few windows, and pieces whose windows are split across threads.
        for (std::size_t piece : {1ul, 100ul, 575ul, 576ul, 5000ul, 20000ul, 1ul << 16}) {
            for (const bool threads : {false, true}) {
                std::vector<float> got;
                vad::SileroModel::Stream stream(model, threads ? testing::spread_threads() : ParallelFor());
                for (std::size_t at = 0; at < n; at += piece)
                    stream.push(std::span<const float>(audio).subspan(at, std::min(piece, n - at)), got);
                stream.finish(got);
                EXPECT_EQ(got, want) << n << " samples in pieces of " << piece << (threads ? ", on threads" : "");
            }
        }
    }
}

// The resampler is fed a decoded frame at a time; its state must carry across
// the calls so that the file's samples equal one conversion of all its input.
std::vector<float> resampled_at_once(const std::vector<std::int16_t>& interleaved, int rate, int channels) {
    AVChannelLayout in, mono = AV_CHANNEL_LAYOUT_MONO;
    av_channel_layout_default(&in, channels);
    SwrContext* swr = nullptr;
    EXPECT_GE(swr_alloc_set_opts2(&swr, &mono, AV_SAMPLE_FMT_S16, 16000, &in, AV_SAMPLE_FMT_S16, rate, 0, nullptr), 0);
    EXPECT_GE(swr_init(swr), 0);
    const int frames = static_cast<int>(interleaved.size()) / channels;
    std::vector<std::int16_t> out(static_cast<std::size_t>(swr_get_out_samples(swr, frames)));
    auto* dst = reinterpret_cast<std::uint8_t*>(out.data());
    const auto* src = reinterpret_cast<const std::uint8_t*>(interleaved.data());
    int got = swr_convert(swr, &dst, static_cast<int>(out.size()), &src, frames);
    EXPECT_GE(got, 0);
    std::size_t n = static_cast<std::size_t>(std::max(got, 0));
    for (int more; (more = swr_get_out_samples(swr, 0)) > 0;) {  // what the filter still holds
        out.resize(n + static_cast<std::size_t>(more));
        dst = reinterpret_cast<std::uint8_t*>(out.data() + n);
        if ((got = swr_convert(swr, &dst, more, nullptr, 0)) <= 0) break;
        n += static_cast<std::size_t>(got);
    }
    swr_free(&swr);
    av_channel_layout_uninit(&in);
    std::vector<float> f(n);
    for (std::size_t i = 0; i < n; ++i) f[i] = static_cast<float>(out[i]) / 32768.0f;
    return f;
}

TEST(AudioInPieces, ResamplingFrameByFrameEqualsResamplingTheWhole) {
    const auto dir = fs::temp_directory_path() / ("omb_resample_" + std::to_string(::getpid()));
    fs::create_directories(dir);
    struct Case {
        int rate, channels;
        std::size_t frames;
    };
    // Odd rates down and up, odd lengths, channels unlike each other.
    for (const Case c : {Case{44100, 2, 44100 * 7 + 13}, Case{22050, 1, 22050 * 3 + 1}, Case{8000, 2, 8000 * 4 + 5},
                         Case{48000, 1, 511}}) {
        std::vector<std::int16_t> pcm(c.frames * static_cast<std::size_t>(c.channels));
        std::mt19937 rng(static_cast<std::uint32_t>(c.frames));
        std::uniform_int_distribution<int> noise(-3000, 3000);
        for (std::size_t i = 0; i < c.frames; ++i)
            for (int ch = 0; ch < c.channels; ++ch)
                pcm[i * c.channels + ch] = static_cast<std::int16_t>(
                    9000 * std::sin(2 * M_PI * (330.0 + 170 * ch) * static_cast<double>(i) / c.rate) + noise(rng));
        // A plain 16-bit WAV: its decoder hands out many small frames.
        const fs::path file = dir / ("r" + std::to_string(c.rate) + ".wav");
        std::ofstream f(file, std::ios::binary);
        auto u32 = [&](std::uint32_t v) { f.write(reinterpret_cast<const char*>(&v), 4); };
        auto u16 = [&](std::uint16_t v) { f.write(reinterpret_cast<const char*>(&v), 2); };
        const auto bytes = static_cast<std::uint32_t>(pcm.size() * 2);
        f.write("RIFF", 4), u32(36 + bytes), f.write("WAVEfmt ", 8), u32(16), u16(1), u16(static_cast<std::uint16_t>(c.channels));
        u32(static_cast<std::uint32_t>(c.rate)), u32(static_cast<std::uint32_t>(c.rate * c.channels * 2));
        u16(static_cast<std::uint16_t>(c.channels * 2)), u16(16), f.write("data", 4), u32(bytes);
        f.write(reinterpret_cast<const char*>(pcm.data()), static_cast<std::streamsize>(bytes));
        f.close();

        const std::vector<float> want = resampled_at_once(pcm, c.rate, c.channels);
        ASSERT_NEAR(static_cast<double>(want.size()), 16000.0 * c.frames / c.rate, 2.0) << c.rate;
        AudioFileSource source(file.string());
        std::vector<float> got(want.size() + 100);
        std::size_t n = 0;
        for (std::size_t piece = 1; n < got.size(); piece = piece * 3 + 1) {  // reads of many sizes
            const std::size_t size = std::min(piece, got.size() - n), r = source.read(std::span<float>(got.data() + n, size));
            n += r;
            if (r < size) break;
        }
        got.resize(n);
        ASSERT_EQ(got.size(), want.size()) << c.rate << " Hz, " << c.channels << " channels";
        const auto diff = std::mismatch(got.begin(), got.end(), want.begin()).first - got.begin();
        EXPECT_EQ(diff, static_cast<std::ptrdiff_t>(got.size()))
            << c.rate << " Hz, " << c.channels << " channels: first difference at sample " << diff;
    }
    fs::remove_all(dir);
}

// A model that keeps nothing but the spectrogram it was given, and a decoder
// whose answer depends on every bit of it: one segment per window, ending (and
// moving the next window) at a time the spectrogram chooses.
struct SpyWindow : EncodedWindow {
    std::vector<float> mel;
};

class SpyModel final : public Model, public SharedThreads {
public:
    explicit SpyModel(ParallelFor threads = {}) : threads_(std::move(threads)) { dims_.n_mels = 80; }
    // An empty runner lends no threads: the work then runs in order.
    void run_on_threads(int n, const std::function<void(int)>& fn) const override { run_parallel(threads_, n, fn); }
    const ModelDims& dims() const override { return dims_; }
    std::shared_ptr<const EncodedWindow> encode(const MelWindow& mel) const override {
        auto w = std::make_shared<SpyWindow>();
        w->mel = mel.data;
        return w;
    }
    std::unique_ptr<DecoderState> start(std::shared_ptr<const EncodedWindow>) const override { return nullptr; }

private:
    ModelDims dims_;
    ParallelFor threads_;
};

const Tokenizer& tokenizer() {
    static Tokenizer tok = Tokenizer::from_json_text(testing::make_tokenizer_json());
    return tok;
}

struct Outcome {
    std::vector<Segment> segments;
    std::vector<std::vector<float>> mels;
    TranscriptionInfo info;
};

Outcome run(SampleSource& audio, const TranscribeOptions& o, const vad::SileroModel& vad, ParallelFor threads = {}) {
    SpyModel model(std::move(threads));
    Outcome r;
    const int tb = tokenizer().special().timestamp_begin;
    std::vector<int> words;
    for (int t : tokenizer().encode(" ont i magen hej"))
        if (tokenizer().decode(std::vector<int>{t}).find_first_not_of(' ') != std::string::npos) words.push_back(t);
    auto decoder = [&](std::shared_ptr<const EncodedWindow> w, const std::vector<int>&, const DecodeOptions&) {
        const auto& mel = static_cast<const SpyWindow&>(*w).mel;
        if (r.mels.empty() || r.mels.back() != mel) r.mels.push_back(mel);  // once per window
        std::uint64_t h = 1469598103934665603ull;
        for (float v : mel) {
            std::uint32_t bits;
            std::memcpy(&bits, &v, sizeof bits);
            h = (h ^ bits) * 1099511628211ull;
        }
        const int end = tb + static_cast<int>(250 + h % 1000);  // 5 to 25 s
        DecodeResult d;
        d.tokens = {tb, words[h % words.size()], end, end};
        d.avg_logprob = -0.2;
        d.no_speech_prob = 0.01f;
        return d;
    };
    r.info = detail::transcribe_with(model, tokenizer(), audio, o,
                                     [&](const Segment& s) { return r.segments.push_back(s), true; }, &vad, decoder);
    return r;
}

class TranscribeInPieces : public ::testing::Test {
protected:
    void SetUp() override {
        dir_ = fs::temp_directory_path() / ("omb_stream_" + std::to_string(::getpid()));
        fs::create_directories(dir_);
        const std::string wav = (dir_ / "say.wav").string();
        const std::string cmd = "espeak-ng -v sv -s 150 -w " + wav + " 'Patienten har ont i magen sedan i morse.'";
        ASSERT_EQ(std::system(cmd.c_str()), 0);
        speech_ = decode_audio_file(wav);
    }
    void TearDown() override { fs::remove_all(dir_); }

    // `audio` as 16-bit samples in a file at `rate` Hz with `channels` channels.
    std::string write(const std::vector<float>& audio, int rate, int channels) {
        const fs::path raw = dir_ / "a.raw", out = dir_ / "a.flac";
        std::ofstream f(raw, std::ios::binary);
        for (float v : audio) {
            const auto s = static_cast<std::int16_t>(std::lround(std::clamp(v, -1.0f, 0.99997f) * 32768.0f));
            f.write(reinterpret_cast<const char*>(&s), sizeof s);
        }
        f.close();
        const std::string cmd = "sox -t raw -r 16000 -e signed -b 16 -c 1 " + raw.string() + " -r " +
                                std::to_string(rate) + " -c " + std::to_string(channels) + " " + out.string();
        EXPECT_EQ(std::system(cmd.c_str()), 0);
        return out.string();
    }

    fs::path dir_;
    std::vector<float> speech_;
};

TEST_F(TranscribeInPieces, AFileGivesTheSegmentsOfItsWholeSamples) {
    const auto vad = vad::SileroModel::load(OMB_VAD_MODEL);
    struct Case {
        const char* what;
        std::size_t samples;
        std::vector<double> speech_at;  // seconds
        bool vad;
        int rate = 16000, channels = 1;
    };
    const Case cases[] = {
        {"one window exactly", 160 * 3000, {3.0, 20.0}, false},
        {"a hop short of a second window", 160 * 3000 + 159, {3.0}, false},
        {"one frame into a second window", 160 * 3000 + 160, {3.0}, false},
        {"several windows, resampled stereo", 16000 * 75 + 77, {1.0, 33.0, 61.0}, false, 44100, 2},
        {"no content frame", 100, {}, false},
        {"many chunks of speech joined", 16000 * 110, {}, true},
        {"speech cut off by the end", 16000 * 12 + 5, {10.5}, true, 22050, 2},
        {"no speech at all", 16000 * 8, {}, true},
    };
    for (const Case& c : cases) {
        std::vector<float> audio = signal(c.samples, 0.5);
        for (float& v : audio) v *= c.vad ? 0.05f : 1.0f;  // below the filter's threshold
        std::vector<double> at = c.speech_at;
        if (std::string(c.what).rfind("many", 0) == 0)
            for (double t = 1.0; t + 3.0 < 110.0; t += 5.5) at.push_back(t);  // gaps above the minimum silence
        for (double t : at)
            for (std::size_t i = 0; i < speech_.size(); ++i) {
                const auto j = static_cast<std::size_t>(t * 16000) + i;
                if (j < audio.size()) audio[j] += speech_[i];
            }
        const std::string file = write(audio, c.rate, c.channels);
        TranscribeOptions o;
        o.vad_filter = c.vad;
        o.vad_options.threshold = 0.6f;

        const std::vector<float> whole = decode_audio_file(file);
        SpanSource held(whole);
        const Outcome want = run(held, o, vad);
        // Pulled from the file, with the model lending threads to the
        // spectrogram and the filter.
        AudioFileSource pulled(file);
        const Outcome got = run(pulled, o, vad, testing::spread_threads());

        ASSERT_EQ(got.segments.size(), want.segments.size()) << c.what;
        for (std::size_t i = 0; i < want.segments.size(); ++i) {
            const Segment &g = got.segments[i], &w = want.segments[i];
            EXPECT_EQ(g.seek, w.seek) << c.what << ", segment " << i;
            EXPECT_EQ(g.start, w.start) << c.what << ", segment " << i;
            EXPECT_EQ(g.end, w.end) << c.what << ", segment " << i;
            EXPECT_EQ(g.tokens, w.tokens) << c.what << ", segment " << i;
        }
        EXPECT_EQ(got.mels, want.mels) << c.what;
        EXPECT_EQ(got.info.duration, want.info.duration) << c.what;
        EXPECT_EQ(got.info.duration_after_vad, want.info.duration_after_vad) << c.what;

        // Each window the loop encoded is the whole-file spectrogram's window
        // at that place: of the speech joined up, when the filter is on.
        std::vector<float> decoded = whole;
        if (c.vad)
            decoded = vad::collect_chunks(
                whole, vad::speech_timestamps(vad.probabilities(whole), static_cast<std::int64_t>(whole.size()),
                                              o.vad_options));
        EXPECT_EQ(got.info.duration_after_vad, static_cast<double>(decoded.size()) / 16000) << c.what;
        const LogMel mel = compute_log_mel(decoded, 80);
        ASSERT_EQ(got.mels.size(), got.segments.size()) << c.what << ": one segment per window";
        for (std::size_t i = 0; i < got.mels.size(); ++i) {
            const int seek = got.segments[i].seek;
            const int count = std::min(kWindowFrames, mel.content_frames() - seek);
            EXPECT_EQ(got.mels[i], mel_window(mel, seek, count).data) << c.what << ", window at " << seek;
        }
        if (std::string(c.what).rfind("many", 0) == 0) {
            EXPECT_GE(got.mels.size(), 3u) << "the case spans windows";
        }
        const bool silent = std::string(c.what).rfind("no ", 0) == 0;
        EXPECT_EQ(got.mels.empty(), silent) << c.what;
    }
}

TEST_F(TranscribeInPieces, ARewoundFileGivesTheSameSamples) {
    const std::string file = write(signal(16000 * 5 + 3), 44100, 2);
    AudioFileSource source(file);
    std::vector<float> first(200000), second(200000);
    const std::size_t a = source.read(first);
    source.rewind();
    std::size_t b = 0;
    for (std::size_t piece : {1ul, 333ul, 4096ul, 200000ul}) {
        const std::size_t want = std::min(piece, second.size() - b);
        b += source.read(std::span<float>(second.data() + b, want));
    }
    ASSERT_LT(a, first.size());
    EXPECT_EQ(b, a);
    first.resize(a);
    second.resize(b);
    EXPECT_EQ(second, first);
    EXPECT_EQ(first, decode_audio_file(file));
    EXPECT_EQ(source.read(first), 0u) << "nothing after the end";

    // Replaced on disk between two passes: the passes would no longer agree.
    write(signal(16000 * 6), 44100, 2);
    try {
        source.rewind();
        ADD_FAILURE() << "a changed file was read again as the same";
    } catch (const std::runtime_error& e) {
        EXPECT_NE(std::string(e.what()).find(file), std::string::npos) << e.what();
        EXPECT_NE(std::string(e.what()).find("changed"), std::string::npos) << e.what();
    }
    AudioFileSource again(file);  // a new reading takes the new file
    again.rewind();
    EXPECT_GT(again.read(first), 0u);
}

}  // namespace
}  // namespace whisper
