// Audio as a stream of 16 kHz mono samples pulled in pieces, so that a long
// recording never has to be held whole: a source can be read in order and
// started again, and a cursor keeps only the stretch a consumer still needs.
#pragma once

#include "vad.h"

#include <cstddef>
#include <cstdint>
#include <span>
#include <vector>

namespace whisper {

class SampleSource {
public:
    virtual ~SampleSource() = default;
    // Copies the next samples into `out`. Fewer than out.size() only at the
    // end of the audio (0 once it is reached).
    virtual std::size_t read(std::span<float> out) = 0;
    // Starts again at the first sample; the same samples follow.
    virtual void rewind() = 0;
};

// Samples the caller already holds (live chunks, tests).
class SpanSource final : public SampleSource {
public:
    explicit SpanSource(std::span<const float> samples) : samples_(samples) {}
    std::size_t read(std::span<float> out) override;
    void rewind() override { pos_ = 0; }

private:
    std::span<const float> samples_;
    std::size_t pos_ = 0;
};

// The samples of `chunks` of another source, joined in order, as
// vad::collect_chunks gives them (each clamped to the audio's `total` length).
class JoinedChunks final : public SampleSource {
public:
    JoinedChunks(SampleSource& from, const std::vector<vad::Chunk>& chunks, std::int64_t total);
    std::size_t read(std::span<float> out) override;
    void rewind() override;
    std::int64_t size() const { return size_; }

private:
    void skip_to(std::int64_t pos);
    SampleSource& from_;
    std::vector<vad::Chunk> chunks_;  // clamped, empty ones left out
    std::int64_t size_ = 0;
    std::size_t chunk_ = 0;
    bool inside_ = false;  // chunk_ has been reached in `from_`
    std::int64_t pos_ = 0;  // position in `from_`
    bool ended_ = false;
    std::vector<float> scratch_;
};

// A sliding stretch of a source, read from its start: samples are read on
// demand and the ones before a point the consumer has passed are let go. The
// first kHead samples stay available (reflect padding at the start needs them).
class SampleCursor {
public:
    static constexpr std::int64_t kHead = 256;
    explicit SampleCursor(SampleSource& source);

    // Reads on until samples before `end` are held or the source has ended.
    void fill_to(std::int64_t end);
    // Lets go of samples before `pos` (never of the head).
    void drop_before(std::int64_t pos);

    bool ended() const { return ended_; }
    std::int64_t held_end() const { return hi_; }  // one past the last sample read
    // Sample `i`, which must be held (or in the head).
    float at(std::int64_t i) const;

private:
    SampleSource& source_;
    std::vector<float> buf_;
    std::vector<float> head_;
    std::int64_t lo_ = 0;  // index of buf_[0]
    std::int64_t hi_ = 0;
    bool ended_ = false;
};

}  // namespace whisper
