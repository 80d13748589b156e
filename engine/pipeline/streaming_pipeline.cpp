#include "engine/pipeline/streaming_pipeline.h"

#include "engine/llm/llm_log.h"
#include "engine/pipeline/pipeline_adapters.h"
#include "engine/pipeline/pipeline_session.h"
#include "engine/audio/wav_writer.h"

#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <exception>
#include <mutex>
#include <stdexcept>
#include <thread>

namespace omb::engine {

using detail::one_decimal;
using detail::Session;
using Clock = std::chrono::steady_clock;

namespace {

double seconds_since(Clock::time_point t0) { return std::chrono::duration<double>(Clock::now() - t0).count(); }

template <class T>
T setting(const nlohmann::ordered_json& c, const char* key, T fallback) {
    auto it = c.find(key);
    if (it == c.end() || it->is_null()) return fallback;
    try {
        return it->get<T>();
    } catch (const std::exception&) {
        return fallback;
    }
}

// The summariser may have named speakers in its copy; the pipeline's own
// records carry them too.
void write_back_speakers(Session& s, const std::vector<Segment>& all) {
    std::lock_guard<std::mutex> l(s.segments_mu);
    for (std::size_t i = 0; i < all.size() && i < s.all_segments.size(); ++i)
        if (s.all_segments[i].speaker.empty() && !all[i].speaker.empty()) s.all_segments[i].speaker = all[i].speaker;
}

int headings_with_text(const Note& note) {
    int n = 0;
    for (auto it = note.begin(); it != note.end(); ++it)
        if (!it.key().empty() && it.key()[0] != '_' && it->is_string() && !it->get<std::string>().empty()) ++n;
    return n;
}

}  // namespace

struct StreamingPipeline::Impl {
    enum class State { Idle, Starting, Recording, Stopping, Stopped };

    nlohmann::ordered_json config;
    PipelineParts parts;
    int chunk_seconds;
    double overlap_seconds;
    int first_chunk_seconds;
    int sample_rate;
    int channels;
    std::optional<int> audio_device;

    mutable std::mutex control_mu;
    std::condition_variable control_cv;
    State state = State::Idle;
    std::shared_ptr<Session> session;  // the current (or last) recording
    std::unique_ptr<AudioSource> stream;
    std::optional<Note> journal;
    std::exception_ptr stop_error;
    int chunks_left_out = 0;
    std::string stop_warning;

    void log(const std::string& line) const { parts.log(line); }
    void do_start();
    Note do_stop(const std::shared_ptr<Session>& s, const StopProgressCallback& cb);
    Note stop_hierarchical(Session& s, std::vector<Segment>& all);
    void close_stream() {
        if (!stream) return;
        try {
            stream->stop();
            stream->close();
        } catch (...) {
        }
        stream.reset();
    }
};

StreamingPipeline::StreamingPipeline(nlohmann::ordered_json config, PipelineParts parts, int chunk_seconds,
                                     double overlap_seconds, int first_chunk_seconds)
    : impl_(std::make_shared<Impl>()) {
    if (!config.is_object()) config = nlohmann::ordered_json::object();
    if (!(overlap_seconds >= 0)) throw std::invalid_argument("overlap_seconds får inte vara negativ");
    if (chunk_seconds <= overlap_seconds)
        throw std::invalid_argument("chunk_seconds (" + std::to_string(chunk_seconds) +
                                    ") måste vara längre än overlap_seconds");
    if (first_chunk_seconds <= overlap_seconds)
        throw std::invalid_argument("first_chunk_seconds (" + std::to_string(first_chunk_seconds) +
                                    ") måste vara längre än overlap_seconds");
    if (!parts.transcriber) throw std::invalid_argument("StreamingPipeline saknar taligenkänning");
    if (!parts.structurer) parts.structurer = std::make_shared<RuleBasedNoteStructurer>(config);
    if (!parts.audio_source) parts.audio_source = [] { return make_portaudio_source(); };
    if (!parts.write_chunk)
        parts.write_chunk = [](const float* s, std::size_t frames, int rate, int ch) {
            return write_chunk_wav(s, frames, rate, ch);
        };
    if (!parts.log) parts.log = &omb::engine::llm_log;

    Impl& m = *impl_;
    m.sample_rate = setting<int>(config, "sample_rate", 16000);
    m.channels = setting<int>(config, "channels", 1);
    if (m.sample_rate <= 0 || m.channels <= 0) throw std::invalid_argument("ogiltigt ljudformat i inställningarna");
    auto dev = config.find("audio_device");
    if (dev != config.end() && dev->is_number_integer()) m.audio_device = dev->get<int>();
    m.config = std::move(config);
    m.parts = std::move(parts);
    m.chunk_seconds = chunk_seconds;
    m.overlap_seconds = overlap_seconds;
    m.first_chunk_seconds = first_chunk_seconds;
}

StreamingPipeline::~StreamingPipeline() {
    // A pipeline dropped mid-recording lets its threads run out without
    // transcribing more; they hold the session themselves.
    std::unique_lock<std::mutex> l(impl_->control_mu);
    if (auto s = impl_->session) {
        s->abandoned.store(true);
        s->recording.store(false);
        s->stop_event.set();
        s->llm_trigger.set();
    }
    impl_->close_stream();
}

void StreamingPipeline::start() {
    Impl& m = *impl_;
    {
        std::lock_guard<std::mutex> l(m.control_mu);
        if (m.state == Impl::State::Starting || m.state == Impl::State::Recording) {
            m.log("  Inspelning pågår redan");
            return;
        }
        if (m.state == Impl::State::Stopping)
            throw std::runtime_error("Föregående inspelning avslutas fortfarande");
        m.state = Impl::State::Starting;
    }
    try {
        m.do_start();
    } catch (...) {
        std::lock_guard<std::mutex> l(m.control_mu);
        m.close_stream();
        if (m.session) m.session->recording.store(false);
        m.state = m.journal ? Impl::State::Stopped : Impl::State::Idle;
        m.control_cv.notify_all();
        throw;
    }
    std::lock_guard<std::mutex> l(m.control_mu);
    m.state = Impl::State::Recording;
    m.control_cv.notify_all();
}

void StreamingPipeline::Impl::do_start() {
    auto s = std::make_shared<Session>(parts, sample_rate, channels, chunk_seconds, overlap_seconds,
                                       first_chunk_seconds, setting<std::string>(config, "language", "sv"));
    s->recording.store(true);
    {
        std::lock_guard<std::mutex> l(control_mu);
        session = s;
        chunks_left_out = 0;
        stop_warning.clear();
    }

    log("  Förladdar Whisper-modell...");
    parts.transcriber->load_model();

    auto src = parts.audio_source();
    const std::size_t block = static_cast<std::size_t>(sample_rate / 10);
    std::weak_ptr<Session> weak = s;
    src->open(audio_device, sample_rate, channels, block, [weak](const float* data, std::size_t frames, unsigned st) {
        if (auto ss = weak.lock()) detail::on_captured_block(*ss, data, frames, st);
    });
    {
        std::lock_guard<std::mutex> l(control_mu);
        stream = std::move(src);
    }
    stream->start();

    std::string device;
    if (audio_device) {
        auto name = stream->device_name(*audio_device);
        device = name ? " [" + *name + "]" : " [enhet " + std::to_string(*audio_device) + "]";
    }
    log("  🎙️  StreamingPipeline startad" + device);
    log("  🎙️  Ljudformat: " + stream->describe());

    std::thread(detail::run_chunk_producer, s).detach();
    std::thread(detail::run_transcription_consumer, s).detach();

    // Background summaries: only for a usable model outside the small-model list.
    if (parts.summarizer && parts.summarizer->is_available()) {
        const std::string model = parts.summarizer->model_name();
        if (parts.summarizer->is_small_model()) {
            log("  🤖 LLM väntar på full transkription (" + model + ", full-text vid stopp)");
        } else {
            s->llm_thread.store(true);
            std::thread(detail::run_summary_loop, s).detach();
            log("  🤖 Inkrementell LLM aktiv (hierarkisk chunk-strategi, " + model + ")");
        }
    }
    log("  🎙️  Streaming startad (första " + std::to_string(first_chunk_seconds) + "s, sedan ~" +
        std::to_string(chunk_seconds) + "s, VAD-split)");
}

Note StreamingPipeline::stop(StopProgressCallback on_progress) {
    Impl& m = *impl_;
    std::shared_ptr<Session> s;
    {
        std::unique_lock<std::mutex> l(m.control_mu);
        // A stop during start waits for the start to finish; a second stop
        // waits for the first one's result.
        m.control_cv.wait(l, [&] { return m.state != Impl::State::Starting && m.state != Impl::State::Stopping; });
        if (m.state != Impl::State::Recording) {
            if (m.stop_error) std::rethrow_exception(m.stop_error);
            return m.journal.value_or(Note::object());
        }
        m.state = Impl::State::Stopping;
        m.stop_error = nullptr;
        s = m.session;
    }
    try {
        Note note = m.do_stop(s, on_progress);
        std::lock_guard<std::mutex> l(m.control_mu);
        m.journal = note;
        m.state = Impl::State::Stopped;
        m.control_cv.notify_all();
        return note;
    } catch (...) {
        std::lock_guard<std::mutex> l(m.control_mu);
        m.stop_error = std::current_exception();
        m.state = Impl::State::Stopped;
        m.control_cv.notify_all();
        throw;
    }
}

Note StreamingPipeline::Impl::do_stop(const std::shared_ptr<Session>& s, const StopProgressCallback& cb) {
    const auto& t = parts.timings;
    log("  🛑 Stoppar inspelning...");
    s->recording.store(false);
    {
        std::lock_guard<std::mutex> l(control_mu);
        close_stream();
    }

    s->stop_event.set();
    s->llm_trigger.set();  // wakes the summary thread, which then sees the stop
    std::vector<std::string> warnings;
    // The last cut is waited for like the chunks: as long as the producer keeps
    // finishing steps; only one that finishes none for the stall bound is left.
    {
        unsigned steps = s->producer_steps.load();
        auto stall_end = Clock::now() + std::chrono::duration_cast<Clock::duration>(
                                            std::chrono::duration<double>(t.transcription_stall));
        while (!s->producer_finished.wait_for(std::min(0.25, t.transcription_stall))) {
            if (unsigned now = s->producer_steps.load(); now != steps) {
                steps = now;
                stall_end = Clock::now() + std::chrono::duration_cast<Clock::duration>(
                                               std::chrono::duration<double>(t.transcription_stall));
            } else if (Clock::now() >= stall_end) {
                log("  ⚠️  Chunk-klippningen svarade inte på " + one_decimal(t.transcription_stall) +
                    "s; slutet av inspelningen kan saknas");
                warnings.push_back("slutet av inspelningen kunde inte klippas i tid");
                break;
            }
        }
    }
    s->producer_done.set();
    {
        std::lock_guard<std::mutex> l(s->queue_mu);
    }
    s->queue_cv.notify_all();

    auto finished = [&] { return s->chunks_done.load() + s->chunks_failed.load(); };
    const int pending = s->chunks_total.load() - finished();
    if (pending > 0) log("  Väntar på transkription av " + std::to_string(pending) + " kvarvarande chunk(s)...");

    // Every cut chunk is waited for as long as the recogniser keeps finishing
    // chunks; only a recogniser that finishes none for the stall bound is left.
    int seen = finished();
    auto deadline = Clock::now() + std::chrono::duration_cast<Clock::duration>(std::chrono::duration<double>(t.transcription_stall));
    bool hung = false;
    while (!s->consumer_finished.wait_for(std::min(0.25, t.transcription_stall))) {
        const int now_finished = finished();
        if (now_finished != seen) {
            seen = now_finished;
            deadline = Clock::now() + std::chrono::duration_cast<Clock::duration>(std::chrono::duration<double>(t.transcription_stall));
            log("  ⏳ Transkriberat " + std::to_string(seen) + "/" + std::to_string(s->chunks_total.load()) + " chunks");
            if (cb) {
                try {
                    cb(seen, s->chunks_total.load());
                } catch (...) {
                }
            }
        } else if (Clock::now() >= deadline) {
            hung = true;
            break;
        }
    }
    if (cb && !hung && finished() != seen) {
        try {
            cb(finished(), s->chunks_total.load());
        } catch (...) {
        }
    }
    int left_out = 0;
    if (hung) {
        double secs = s->in_flight_seconds.load();
        {
            std::lock_guard<std::mutex> l(s->queue_mu);
            for (const auto& q : s->queue) secs += q.duration;
        }
        left_out = s->chunks_total.load() - finished();
        log("  ⚠️  Transkriptionen svarade inte på " + one_decimal(t.transcription_stall) + "s: " +
            std::to_string(left_out) + " chunk(s) (" + one_decimal(secs) + "s ljud) saknas i anteckningen");
        warnings.push_back(std::to_string(left_out) + " chunk(s) (" + one_decimal(secs) +
                           "s ljud) hann inte transkriberas och saknas i anteckningen");
    }
    if (int failed = s->chunks_failed.load(); failed > 0)
        warnings.push_back(std::to_string(failed) + " chunk(s) (" + one_decimal(s->failed_seconds.load()) +
                           "s ljud) kunde inte transkriberas");
    if (double lost = s->unwritten_seconds.load(); lost > 0)
        warnings.push_back("sista " + one_decimal(lost) + "s ljud kunde inte sparas");

    if (s->llm_thread.load() && !s->llm_finished.is_set()) {
        log("  ⏳ Väntar på pågående LLM-sammanfattning...");
        s->llm_finished.wait_for(t.summary_join);
    }

    std::vector<Segment> all;
    {
        std::lock_guard<std::mutex> l(s->segments_mu);
        all = s->all_segments;
    }
    log("  📝 Totalt " + std::to_string(all.size()) + " segment från " + std::to_string(s->chunks_done.load()) +
        " chunks");
    {
        std::lock_guard<std::mutex> l(control_mu);
        chunks_left_out = left_out;
        stop_warning.clear();
        for (const auto& w : warnings) stop_warning += (stop_warning.empty() ? "" : "; ") + w;
        if (!stop_warning.empty()) stop_warning = "⚠️ " + stop_warning;
    }

    if (parts.summarizer && parts.summarizer->is_available()) {
        std::optional<Note> note;
        if (!parts.summarizer->is_small_model()) {
            note = stop_hierarchical(*s, all);
        } else {
            log("  🤖 Full sammanfattning (" + std::to_string(all.size()) + " segment)...");
            const auto t0 = Clock::now();
            note = parts.summarizer->summarize(all);
            write_back_speakers(*s, all);
            if (note) log("  ✅ Ollama-sammanfattning klar (" + one_decimal(seconds_since(t0)) + "s)");
        }
        if (note && !note->empty()) return *note;
        log("  ⚠️  LLM-sammanfattning misslyckades, faller tillbaka på regelbaserad");
    }
    const auto t0 = Clock::now();
    Note note = parts.structurer->structure_rule_based(all);
    log("  📝 Strukturering klar (" + one_decimal(seconds_since(t0)) + "s)");
    return note;
}

Note StreamingPipeline::Impl::stop_hierarchical(Session& s, std::vector<Segment>& all) {
    std::size_t from;
    {
        std::lock_guard<std::mutex> l(s.segments_mu);
        from = s.incremental_seg_count;
    }
    if (from < all.size()) {
        std::vector<Segment> rest(all.begin() + static_cast<std::ptrdiff_t>(from), all.end());
        log("  🤖 Sammanfattar kvarvarande " + std::to_string(rest.size()) + " segment...");
        const auto t0 = Clock::now();
        if (auto text = parts.summarizer->summarize_chunk(rest)) {
            std::lock_guard<std::mutex> l(s.summaries_mu);
            s.chunk_summaries.push_back(*text);
            log("  ✅ Kvarvarande chunk klar (" + one_decimal(seconds_since(t0)) + "s)");
        }
    }
    std::vector<std::string> summaries;
    {
        std::lock_guard<std::mutex> l(s.summaries_mu);
        summaries = s.chunk_summaries;
    }
    const auto t0 = Clock::now();
    if (summaries.empty()) {
        log("  🤖 Inga chunk-sammanfattningar, kör full sammanfattning...");
        auto note = parts.summarizer->summarize(all);
        write_back_speakers(s, all);
        if (note) log("  ✅ Fallback full sammanfattning klar (" + one_decimal(seconds_since(t0)) + "s)");
        return note.value_or(Note::object());
    }
    log("  🔗 Merge av " + std::to_string(summaries.size()) + " chunk-sammanfattningar...");
    auto note = parts.summarizer->merge_summaries(summaries);
    if (note)
        log("  ✅ Hierarkisk sammanfattning klar (" + one_decimal(seconds_since(t0)) + "s, " +
            std::to_string(headings_with_text(*note)) + " rubriker)");
    return note.value_or(Note::object());
}

PipelineProgress StreamingPipeline::get_progress() const {
    const Impl& m = *impl_;
    PipelineProgress p;
    std::shared_ptr<Session> s;
    {
        std::lock_guard<std::mutex> l(m.control_mu);
        s = m.session;
        p.stopping = m.state == Impl::State::Stopping;
        p.chunks_left_out = m.chunks_left_out;
        p.stop_warning = m.stop_warning;
    }
    p.llm_strategy = m.parts.summarizer && !m.parts.summarizer->is_small_model() ? "hierarchical" : "fulltext-at-stop";
    if (!s) return p;
    p.recording = s->recording.load();
    p.chunks_total = s->chunks_total.load();
    p.chunks_done = s->chunks_done.load();
    p.chunks_failed = s->chunks_failed.load();
    p.chunk_write_failures = s->write_failures.load();
    {
        std::lock_guard<std::mutex> l(s->segments_mu);
        p.segments = static_cast<int>(s->all_segments.size());
        p.llm_seg_count = static_cast<int>(s->incremental_seg_count);
    }
    {
        std::lock_guard<std::mutex> l(s->queue_mu);
        p.queue_size = static_cast<int>(s->queue.size());
    }
    p.llm_busy = s->llm_busy.load();
    p.llm_summaries = static_cast<int>(s->summary_count());
    return p;
}

std::vector<Segment> StreamingPipeline::get_live_transcript() const {
    std::shared_ptr<Session> s;
    {
        std::lock_guard<std::mutex> l(impl_->control_mu);
        s = impl_->session;
    }
    if (!s) return {};
    std::lock_guard<std::mutex> l(s->segments_mu);
    return s->all_segments;
}

std::string StreamingPipeline::get_live_text() const {
    std::string out;
    for (const auto& seg : get_live_transcript()) {
        if (!out.empty()) out += ' ';
        out += seg.text;
    }
    return out;
}

std::string StreamingPipeline::format(const std::optional<Note>& journal) const {
    std::optional<Note> note;
    if (journal && !journal->empty()) {
        note = journal;
    } else {
        std::lock_guard<std::mutex> l(impl_->control_mu);
        note = impl_->journal;
    }
    if (!note || note->empty()) return {};
    return impl_->parts.structurer->format_for_display(*note);
}

const nlohmann::ordered_json& StreamingPipeline::config() const { return impl_->config; }
const std::shared_ptr<ChunkRecognizer>& StreamingPipeline::transcriber() const { return impl_->parts.transcriber; }
const std::shared_ptr<NoteSummarizer>& StreamingPipeline::summarizer() const { return impl_->parts.summarizer; }
const std::shared_ptr<NoteStructurer>& StreamingPipeline::structurer() const { return impl_->parts.structurer; }

}  // namespace omb::engine
