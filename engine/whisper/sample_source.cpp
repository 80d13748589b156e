#include "sample_source.h"

#include <algorithm>
#include <stdexcept>

namespace whisper {

std::size_t SpanSource::read(std::span<float> out) {
    const std::size_t n = std::min(out.size(), samples_.size() - pos_);
    std::copy_n(samples_.begin() + static_cast<std::ptrdiff_t>(pos_), n, out.begin());
    pos_ += n;
    return n;
}

JoinedChunks::JoinedChunks(SampleSource& from, const std::vector<vad::Chunk>& chunks, std::int64_t total)
    : from_(from) {
    for (const vad::Chunk& c : chunks) {
        const std::int64_t a = std::clamp<std::int64_t>(c.start, 0, total), b = std::clamp<std::int64_t>(c.end, 0, total);
        if (b > a) {
            chunks_.push_back({a, b});
            size_ += b - a;
        }
    }
    rewind();
}

void JoinedChunks::rewind() {
    from_.rewind();
    chunk_ = 0;
    inside_ = false;
    pos_ = 0;
    ended_ = false;
}

void JoinedChunks::skip_to(std::int64_t pos) {
    if (pos < pos_) {  // a chunk that starts before the previous one ended
        from_.rewind();
        pos_ = 0;
        ended_ = false;
    }
    scratch_.resize(1 << 14);
    while (pos_ < pos && !ended_) {
        const auto want = static_cast<std::size_t>(std::min<std::int64_t>(pos - pos_, static_cast<std::int64_t>(scratch_.size())));
        const std::size_t got = from_.read(std::span<float>(scratch_.data(), want));
        pos_ += static_cast<std::int64_t>(got);
        if (got < want) ended_ = true;
    }
}

std::size_t JoinedChunks::read(std::span<float> out) {
    std::size_t done = 0;
    while (done < out.size() && chunk_ < chunks_.size() && !ended_) {
        const vad::Chunk& c = chunks_[chunk_];
        if (!inside_) {
            skip_to(c.start);
            inside_ = true;
        }
        if (ended_) break;
        const auto want = static_cast<std::size_t>(std::min<std::int64_t>(c.end - pos_, static_cast<std::int64_t>(out.size() - done)));
        const std::size_t got = from_.read(out.subspan(done, want));
        done += got;
        pos_ += static_cast<std::int64_t>(got);
        if (got < want) ended_ = true;
        if (pos_ >= c.end) {
            ++chunk_;
            inside_ = false;
        }
    }
    return done;
}

SampleCursor::SampleCursor(SampleSource& source) : source_(source) { source_.rewind(); }

void SampleCursor::fill_to(std::int64_t end) {
    while (!ended_ && hi_ < end) {
        const std::size_t want = static_cast<std::size_t>(std::max<std::int64_t>(end - hi_, 1 << 14));
        const std::size_t old = buf_.size();
        buf_.resize(old + want);
        const std::size_t got = source_.read(std::span<float>(buf_.data() + old, want));
        buf_.resize(old + got);
        if (hi_ < kHead) {
            const auto keep = static_cast<std::size_t>(std::min<std::int64_t>(kHead - hi_, static_cast<std::int64_t>(got)));
            head_.insert(head_.end(), buf_.begin() + static_cast<std::ptrdiff_t>(old),
                         buf_.begin() + static_cast<std::ptrdiff_t>(old + keep));
        }
        hi_ += static_cast<std::int64_t>(got);
        if (got < want) ended_ = true;
    }
}

void SampleCursor::drop_before(std::int64_t pos) {
    const std::int64_t n = std::min(pos, hi_) - lo_;
    // Let go in large steps, so that moving the rest costs little per sample.
    if (n < (1 << 16) || n * 2 < static_cast<std::int64_t>(buf_.size())) return;
    buf_.erase(buf_.begin(), buf_.begin() + static_cast<std::ptrdiff_t>(n));
    lo_ += n;
}

float SampleCursor::at(std::int64_t i) const {
    if (i >= lo_ && i < hi_) return buf_[static_cast<std::size_t>(i - lo_)];
    if (i >= 0 && i < static_cast<std::int64_t>(head_.size())) return head_[static_cast<std::size_t>(i)];
    throw std::logic_error("sample cursor: sample " + std::to_string(i) + " is not held");
}

}  // namespace whisper
