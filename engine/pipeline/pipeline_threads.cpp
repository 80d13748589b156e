// The threads of a live recording: capture callback, chunk producer,
// transcription consumer and background chunk summaries.
#include "engine/pipeline/pipeline_session.h"

#include "platform/utf8.h"

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <exception>

namespace omb::engine::detail {

using Clock = std::chrono::steady_clock;

std::string one_decimal(double v) {
    char buf[64];
    std::snprintf(buf, sizeof buf, "%.1f", v);
    return buf;
}

void on_captured_block(Session& s, const float* samples, std::size_t frames, unsigned status) {
    if (status) s.capture_status.fetch_or(status);
    if (!samples || frames == 0 || !s.recording.load()) return;
    std::vector<float> block(samples, samples + frames * static_cast<std::size_t>(s.channels));
    std::lock_guard<std::mutex> l(s.buffer_mu);
    s.buffer_samples += block.size();
    s.buffer.push_back(std::move(block));
}

namespace {

// Capture status is logged here rather than on the capture thread, which only copies.
void log_capture_status(Session& s) {
    unsigned st = s.capture_status.exchange(0);
    if (st & kCaptureInputOverflow) s.log("  Audio: input overflow");
    if (st & kCaptureInputUnderflow) s.log("  Audio: input underflow");
}

// Moves what the capture callback has buffered to the producer's own copy;
// only the block handles move under the lock.
void gather(Session& s) {
    std::deque<std::vector<float>> blocks;
    {
        std::lock_guard<std::mutex> l(s.buffer_mu);
        blocks.swap(s.buffer);
        s.buffer_samples = 0;
    }
    for (auto& b : blocks) s.gathered.insert(s.gathered.end(), b.begin(), b.end());
}

void enqueue(Session& s, std::string path, double duration) {
    {
        std::lock_guard<std::mutex> l(s.queue_mu);
        s.queue.push_back(QueuedChunk{std::move(path), duration});
    }
    s.queue_cv.notify_all();
}

// One look at the buffer; cuts and queues at most one chunk.
void producer_pass(Session& s, Clock::time_point& retry_after) {
    gather(s);
    if (Clock::now() < retry_after) return;
    const std::size_t ch = static_cast<std::size_t>(s.channels);
    const std::size_t frames = s.gathered.size() / ch;
    if (frames == 0 || frames < s.cutter.target_frames()) return;
    const std::size_t cut = s.cutter.cut_point(s.gathered.data(), frames);
    if (cut == 0) return;
    const bool first = !s.cutter.first_done();
    std::string path;
    try {
        path = s.parts.write_chunk(s.gathered.data(), cut, s.sample_rate, s.channels);
    } catch (const std::exception& e) {
        // The audio stays gathered and is cut again on a later pass.
        s.write_failures.fetch_add(1);
        retry_after = Clock::now() + std::chrono::duration_cast<Clock::duration>(
                                         std::chrono::duration<double>(s.parts.timings.write_retry));
        s.log(std::string("  ❌ Kunde inte skriva chunk-fil: ") + e.what());
        return;
    }
    const std::size_t drop = s.cutter.keep_from(cut) * ch;
    s.gathered.erase(s.gathered.begin(), s.gathered.begin() + static_cast<std::ptrdiff_t>(drop));
    s.cutter.mark_cut();
    const double duration = static_cast<double>(cut) / s.sample_rate;
    const int n = s.chunks_total.fetch_add(1) + 1;
    enqueue(s, std::move(path), duration);
    s.log("  📎 Chunk " + std::to_string(n) + " klippt (" + one_decimal(duration) + "s" +
          (first ? " [första]" : " [vad]") + ")");
}

void producer_last_chunk(Session& s) {
    gather(s);
    std::vector<float> rest;
    const std::size_t all_frames = s.gathered.size() / static_cast<std::size_t>(s.channels);
    if (all_frames > static_cast<std::size_t>(s.sample_rate) && !s.abandoned.load()) rest.swap(s.gathered);
    s.gathered.clear();
    if (rest.empty()) return;
    const std::size_t frames = rest.size() / static_cast<std::size_t>(s.channels);
    const double duration = static_cast<double>(frames) / s.sample_rate;
    std::string path;
    try {
        path = s.parts.write_chunk(rest.data(), frames, s.sample_rate, s.channels);
    } catch (const std::exception& e) {
        s.write_failures.fetch_add(1);
        s.unwritten_seconds.store(s.unwritten_seconds.load() + duration);
        s.log(std::string("  ❌ Kunde inte skriva sista chunk-filen (") + one_decimal(duration) +
              "s ljud saknas): " + e.what());
        return;
    }
    const int n = s.chunks_total.fetch_add(1) + 1;
    enqueue(s, std::move(path), duration);
    s.log("  📎 Sista chunk " + std::to_string(n) + " (" + one_decimal(duration) + "s)");
}

std::vector<std::string> split_words(const std::string& text) {
    std::vector<std::string> words;
    const std::string lower = omb::utf8_lower(text);
    std::string cur;
    std::size_t i = 0;
    while (i < lower.size()) {
        const auto c0 = static_cast<unsigned char>(lower[i]);
        std::size_t len = c0 < 0x80 ? 1 : (c0 >> 5) == 0x6 ? 2 : (c0 >> 4) == 0xE ? 3 : (c0 >> 3) == 0x1E ? 4 : 1;
        if (i + len > lower.size()) len = 1;
        char32_t cp = c0;
        if (len == 2) cp = c0 & 0x1F;
        if (len == 3) cp = c0 & 0x0F;
        if (len == 4) cp = c0 & 0x07;
        for (std::size_t k = 1; k < len; ++k) cp = (cp << 6) | (static_cast<unsigned char>(lower[i + k]) & 0x3F);
        if (omb::utf8_is_space(cp)) {
            if (!cur.empty()) words.push_back(std::move(cur));
            cur.clear();
        } else {
            cur.append(lower, i, len);
        }
        i += len;
    }
    if (!cur.empty()) words.push_back(std::move(cur));
    return words;
}

std::string last_code_points(const std::string& s, std::size_t n) {
    const std::size_t len = omb::utf8_length(s);
    return len <= n ? s : omb::utf8_substr(s, len - n);
}

void process_chunk(Session& s, const QueuedChunk& item) {
    const double offset = s.elapsed_audio.load();
    try {
        std::string prompt = s.parts.transcriber->medical_prompt(s.language);
        if (!s.last_chunk_text.empty()) prompt += " " + last_code_points(s.last_chunk_text, 200);
        auto segs = s.parts.transcriber->transcribe_live(item.path, prompt);
        for (auto& seg : segs) {
            seg.start += offset;
            seg.end += offset;
        }
        {
            std::vector<Segment> earlier;
            {
                std::lock_guard<std::mutex> l(s.segments_mu);
                const std::size_t n = s.all_segments.size();
                earlier.assign(s.all_segments.begin() + static_cast<std::ptrdiff_t>(n > 3 ? n - 3 : 0),
                               s.all_segments.end());
            }
            segs = StreamingPipeline::deduplicate_overlap(earlier, std::move(segs));
        }
        if (!segs.empty()) {
            std::string tail;
            for (std::size_t i = segs.size() > 3 ? segs.size() - 3 : 0; i < segs.size(); ++i) {
                if (!tail.empty()) tail += ' ';
                tail += segs[i].text;
            }
            s.last_chunk_text = tail;
        }
        const std::size_t count = segs.size();
        {
            std::lock_guard<std::mutex> l(s.segments_mu);
            s.all_segments.insert(s.all_segments.end(), std::make_move_iterator(segs.begin()),
                                  std::make_move_iterator(segs.end()));
        }
        s.elapsed_audio.store(offset + item.duration - s.overlap_seconds);
        const int done = s.chunks_done.fetch_add(1) + 1;
        s.log("  ✅ Chunk " + std::to_string(done) + "/" + std::to_string(s.chunks_total.load()) +
              " transkriberad (" + std::to_string(count) + " segment, offset " + one_decimal(offset) + "s)");
        if (s.queue_empty() && done >= 2) s.llm_trigger.set();
    } catch (const std::exception& e) {
        s.elapsed_audio.store(offset + item.duration - s.overlap_seconds);
        s.failed_seconds.store(s.failed_seconds.load() + item.duration);
        s.chunks_failed.fetch_add(1);
        s.log(std::string("  ❌ Transkriptionsfel chunk: ") + e.what());
    }
}

}  // namespace

void run_chunk_producer(std::shared_ptr<Session> s) {
    Clock::time_point retry_after{};
    try {
        for (;;) {
            const bool stopping = s->stop_event.wait_for(s->parts.timings.producer_poll);
            log_capture_status(*s);
            if (!s->abandoned.load()) producer_pass(*s, retry_after);
            s->producer_steps.fetch_add(1);
            if (stopping) break;
        }
        log_capture_status(*s);
        producer_last_chunk(*s);
    } catch (const std::exception& e) {
        s->log(std::string("  ❌ Chunk-fel: ") + e.what());
    }
    s->producer_done.set();
    { std::lock_guard<std::mutex> l(s->queue_mu); }
    s->queue_cv.notify_all();
    s->producer_finished.set();
}

void run_transcription_consumer(std::shared_ptr<Session> s) {
    for (;;) {
        QueuedChunk item;
        {
            std::unique_lock<std::mutex> l(s->queue_mu);
            if (s->queue.empty()) {
                if (s->producer_done.is_set()) break;
                s->queue_cv.wait_for(l, std::chrono::duration<double>(s->parts.timings.consumer_idle));
                continue;
            }
            item = std::move(s->queue.front());
            s->queue.pop_front();
            s->in_flight_seconds.store(item.duration);
        }
        if (!s->abandoned.load()) process_chunk(*s, item);
        std::remove(item.path.c_str());
        s->in_flight_seconds.store(0.0);
    }
    s->consumer_finished.set();
}

void summarize_new_stretch(Session& s, const std::vector<Segment>& segments, std::size_t seg_count) {
    const int chunks_now = s.chunks_done.load();
    if (chunks_now <= s.last_summarized_chunk.load()) return;
    std::size_t from;
    {
        std::lock_guard<std::mutex> l(s.segments_mu);
        from = s.incremental_seg_count;
    }
    if (from >= segments.size()) return;
    std::vector<Segment> stretch(segments.begin() + static_cast<std::ptrdiff_t>(from), segments.end());
    const auto t0 = Clock::now();
    auto text = s.parts.summarizer->summarize_chunk(stretch);
    const double secs = std::chrono::duration<double>(Clock::now() - t0).count();
    std::size_t n = 0;
    if (text) {
        std::lock_guard<std::mutex> l(s.summaries_mu);
        s.chunk_summaries.push_back(*text);
        n = s.chunk_summaries.size();
    }
    s.last_summarized_chunk.store(chunks_now);
    {
        std::lock_guard<std::mutex> l(s.segments_mu);
        s.incremental_seg_count = seg_count;
    }
    if (text)
        s.log("  🤖 Chunk-sammanfattning #" + std::to_string(n) + " klar (" + std::to_string(stretch.size()) +
              " seg, " + one_decimal(secs) + "s)");
    else
        s.log("  🤖 Chunk #" + std::to_string(chunks_now) + " hade inget innehåll (" + one_decimal(secs) + "s)");
}

void run_summary_loop(std::shared_ptr<Session> s) {
    while (!s->stop_event.is_set()) {
        const bool triggered = s->llm_trigger.wait_for(s->parts.timings.summary_wait);
        if (s->stop_event.is_set()) break;
        if (!triggered) continue;
        s->llm_trigger.clear();
        std::vector<Segment> copy;
        {
            std::lock_guard<std::mutex> l(s->segments_mu);
            copy = s->all_segments;
        }
        if (copy.empty()) continue;
        s->llm_busy.store(true);
        try {
            summarize_new_stretch(*s, copy, copy.size());
        } catch (const std::exception& e) {
            s->log(std::string("  ⚠️  Inkrementell LLM-fel: ") + e.what());
        }
        s->llm_busy.store(false);
    }
    s->llm_finished.set();
}

}  // namespace omb::engine::detail

namespace omb::engine {

std::vector<Segment> StreamingPipeline::deduplicate_overlap(const std::vector<Segment>& earlier,
                                                                    std::vector<Segment> fresh) {
    if (earlier.empty() || fresh.empty()) return fresh;
    std::vector<std::vector<std::string>> tails;
    for (std::size_t i = earlier.size() > 3 ? earlier.size() - 3 : 0; i < earlier.size(); ++i)
        tails.push_back(detail::split_words(earlier[i].text));
    std::vector<Segment> out;
    int dropped = 0;
    for (auto& seg : fresh) {
        if (out.empty() && dropped < 3) {
            const auto words = detail::split_words(seg.text);
            bool repeat = false;
            for (const auto& prev : tails) {
                if (words.empty() || prev.empty()) continue;
                std::vector<std::string> distinct = words;
                std::sort(distinct.begin(), distinct.end());
                distinct.erase(std::unique(distinct.begin(), distinct.end()), distinct.end());
                std::size_t shared = 0;
                for (const auto& w : distinct)
                    if (std::find(prev.begin(), prev.end(), w) != prev.end()) ++shared;
                if (static_cast<double>(shared) / static_cast<double>(words.size()) > 0.7) {
                    repeat = true;
                    break;
                }
            }
            if (repeat) {
                ++dropped;
                continue;
            }
        }
        out.push_back(std::move(seg));
    }
    return out;
}

}  // namespace omb::engine
