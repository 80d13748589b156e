#include "pipeline_fakes.h"

#include "engine/audio/wav_writer.h"

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <stdexcept>

namespace fs = std::filesystem;

namespace omb::engine::test {

std::vector<float> speech_signal(double seconds, const std::vector<std::pair<double, double>>& pauses) {
    const auto n = static_cast<std::size_t>(std::llround(seconds * kRate));
    std::vector<float> out(n);
    for (std::size_t i = 0; i < n; ++i) {
        const double t = static_cast<double>(i) / kRate;
        bool quiet = false;
        for (const auto& [start, len] : pauses)
            if (t >= start - 1e-9 && t < start + len - 1e-9) quiet = true;
        const float level = block_level(static_cast<long>(i / kBlock));
        out[i] = quiet ? 0.0f : (i % 2 ? -level : level);
    }
    return out;
}

WavData read_wav(const std::string& path) {
    std::ifstream f(path, std::ios::binary);
    if (!f) throw std::runtime_error("cannot open " + path);
    std::vector<unsigned char> b((std::istreambuf_iterator<char>(f)), std::istreambuf_iterator<char>());
    auto u16 = [&](std::size_t o) { return static_cast<unsigned>(b.at(o) | (b.at(o + 1) << 8)); };
    auto u32 = [&](std::size_t o) { return u16(o) | (u16(o + 2) << 16); };
    if (b.size() < 44 || std::memcmp(b.data(), "RIFF", 4) || std::memcmp(b.data() + 8, "WAVE", 4))
        throw std::runtime_error("not a WAV file: " + path);
    WavData w;
    std::size_t o = 12;
    while (o + 8 <= b.size()) {
        const std::string id(reinterpret_cast<const char*>(b.data() + o), 4);
        const std::size_t len = u32(o + 4);
        if (id == "fmt ") {
            w.channels = static_cast<int>(u16(o + 10));
            w.sample_rate = static_cast<int>(u32(o + 12));
            w.bits = static_cast<int>(u16(o + 22));
        } else if (id == "data") {
            for (std::size_t i = 0; i + 1 < len && o + 8 + i + 1 < b.size(); i += 2)
                w.samples.push_back(static_cast<float>(static_cast<std::int16_t>(u16(o + 8 + i))) / 32767.0f);
        }
        o += 8 + len + (len & 1);
    }
    return w;
}

void LogSink::add(const std::string& line) {
    {
        std::lock_guard<std::mutex> l(mu_);
        lines_.push_back(line);
    }
    cv_.notify_all();
}

std::vector<std::string> LogSink::lines() const {
    std::lock_guard<std::mutex> l(mu_);
    return lines_;
}

int LogSink::count_containing(const std::string& part) const {
    std::lock_guard<std::mutex> l(mu_);
    int n = 0;
    for (const auto& s : lines_)
        if (s.find(part) != std::string::npos) ++n;
    return n;
}

bool LogSink::wait_for(const std::string& part, double seconds) const {
    std::unique_lock<std::mutex> l(mu_);
    return cv_.wait_for(l, std::chrono::duration<double>(seconds), [&] {
        for (const auto& s : lines_)
            if (s.find(part) != std::string::npos) return true;
        return false;
    });
}

void Gate::open() {
    {
        std::lock_guard<std::mutex> l(mu_);
        open_ = true;
    }
    cv_.notify_all();
}
void Gate::wait() {
    std::unique_lock<std::mutex> l(mu_);
    cv_.wait(l, [&] { return open_; });
}
bool Gate::is_open() const {
    std::lock_guard<std::mutex> l(mu_);
    return open_;
}

ScriptedSource::ScriptedSource(std::vector<float> script, double speed, std::shared_ptr<Record> rec,
                               bool fail_open, bool fail_start, unsigned status_on_first)
    : script_(std::move(script)), speed_(speed), rec_(std::move(rec)), fail_open_(fail_open),
      fail_start_(fail_start), status_on_first_(status_on_first) {}

ScriptedSource::~ScriptedSource() { close(); }

void ScriptedSource::open(std::optional<int>, int, int, std::size_t block_frames, engine::CaptureCallback cb) {
    if (fail_open_) throw std::runtime_error("Ingen ljudingång hittades");
    rec_->opened++;
    block_ = block_frames;
    cb_ = std::move(cb);
}

void ScriptedSource::start() {
    if (fail_start_) throw std::runtime_error("Kan inte starta ljudingången");
    rec_->started++;
    thread_ = std::thread([this] {
        const auto t0 = std::chrono::steady_clock::now();
        std::size_t pos = 0;
        bool first = true;
        while (pos < script_.size() && !halt_) {
            const std::size_t n = std::min(block_, script_.size() - pos);
            cb_(script_.data() + pos, n, first ? status_on_first_ : 0);
            first = false;
            pos += n;
            if (speed_ > 0) {
                const double due = static_cast<double>(pos) / kRate / speed_;
                std::this_thread::sleep_until(t0 + std::chrono::duration_cast<std::chrono::steady_clock::duration>(
                                                       std::chrono::duration<double>(due)));
            }
        }
        if (pos >= script_.size()) rec_->finished = true;
    });
}

void ScriptedSource::stop() {
    halt_ = true;
    if (thread_.joinable()) thread_.join();
}

void ScriptedSource::close() {
    stop();
    if (cb_) rec_->closed++;
    cb_ = nullptr;
}

std::optional<std::string> ScriptedSource::device_name(int index) {
    if (index == 3) return std::string("Testmikrofon");
    return std::nullopt;
}

void SecondsRecognizer::load_model() {
    loads++;
    if (fail_load) throw std::runtime_error("modellen kunde inte laddas");
}

std::string SecondsRecognizer::medical_prompt(const std::string& language) { return "PROMPT-" + language; }

std::vector<Segment> SecondsRecognizer::transcribe_live(const std::string& path, const std::string& prompt) {
    const int call = ++calls;
    {
        std::lock_guard<std::mutex> l(mu);
        prompts.push_back(prompt);
        paths.push_back(path);
    }
    if (before_call) before_call(call);
    WavData w = read_wav(path);
    // Samples of each block present in this chunk, and where each block begins.
    std::map<long, std::size_t> count, first_at;
    for (std::size_t i = 0; i < w.samples.size(); ++i) {
        const float a = std::fabs(w.samples[i]);
        if (a < 0.01f) continue;
        const long b = level_block(a);
        if (!count.count(b)) first_at[b] = i;
        count[b]++;
    }
    {
        std::lock_guard<std::mutex> l(mu);
        first_block_of_call.push_back(count.empty() ? -1 : count.begin()->first);
    }
    std::vector<Segment> out;
    if (count.empty()) return out;
    const long first_second = count.begin()->first / 10, last_second = count.rbegin()->first / 10;
    for (long sec = first_second; sec <= last_second; ++sec) {
        bool whole = true;
        for (long b = sec * 10; b < sec * 10 + 10; ++b)
            if (!count.count(b) || count[b] != static_cast<std::size_t>(kBlock)) whole = false;
        if (!whole) continue;
        Segment s;
        s.start = std::round(static_cast<double>(first_at[sec * 10]) / kRate * 100.0) / 100.0;
        s.end = s.start + 1.0;
        s.text = "sekund " + std::to_string(sec);
        out.push_back(s);
    }
    return out;
}

Note FakeStructurer::structure_rule_based(const std::vector<Segment>& segments) {
    calls++;
    Note note = Note::object();
    std::string all;
    for (const auto& s : segments) all += (all.empty() ? "" : " ") + s.text;
    if (!all.empty()) note["Aktuellt"] = all;
    return note;
}

std::string FakeStructurer::format_for_display(const Note& note) {
    std::string out;
    for (auto it = note.begin(); it != note.end(); ++it) out += it.key() + "\n" + it->get<std::string>() + "\n";
    return out;
}

std::optional<std::string> FakeSummarizer::summarize_chunk(const std::vector<Segment>& segments) {
    std::lock_guard<std::mutex> l(mu);
    chunk_calls.push_back(texts(segments));
    if (!answer) return std::nullopt;
    return "del" + std::to_string(chunk_calls.size());
}

std::optional<Note> FakeSummarizer::merge_summaries(const std::vector<std::string>& summaries) {
    std::lock_guard<std::mutex> l(mu);
    merge_calls.push_back(summaries);
    if (!answer) return std::nullopt;
    Note n = Note::object();
    std::string joined;
    for (const auto& s : summaries) joined += (joined.empty() ? "" : "+") + s;
    n["Bedömning"] = joined;
    return n;
}

std::optional<Note> FakeSummarizer::summarize(std::vector<Segment>& segments) {
    std::lock_guard<std::mutex> l(mu);
    summarize_calls++;
    for (auto& s : segments)
        if (s.speaker.empty()) s.speaker = "Läkare";
    if (!answer || segments.empty()) return std::nullopt;
    Note n = Note::object();
    n["Aktuellt"] = "helhet av " + std::to_string(segments.size()) + " segment";
    return n;
}

RigShared::RigShared() {
    char templ[] = "/tmp/omb_pipeline_test_XXXXXX";
    if (!mkdtemp(templ)) throw std::runtime_error("mkdtemp");
    folder = templ;
}

RigShared::~RigShared() {
    std::error_code ec;
    fs::remove_all(folder, ec);
}

engine::PipelineParts Rig::parts() {
    engine::PipelineParts p;
    p.transcriber = recognizer;
    p.structurer = structurer;
    p.summarizer = summarizer;
    p.audio_source = [sh = shared, rec = source]() -> std::unique_ptr<engine::AudioSource> {
        sh->sources_made++;
        return std::make_unique<ScriptedSource>(sh->script, sh->speed, rec, sh->fail_open, sh->fail_start,
                                                sh->status_on_first);
    };
    p.write_chunk = [sh = shared](const float* s, std::size_t frames, int rate, int ch) {
        const int n = ++sh->writes;
        if (sh->before_write) sh->before_write(n);
        if (sh->fail_write && sh->fail_write(n)) throw std::runtime_error("No space left on device");
        return engine::write_chunk_wav(s, frames, rate, ch, sh->folder);
    };
    p.log = [sink = log](const std::string& line) { sink->add(line); };
    p.timings = timings;
    return p;
}

std::vector<std::string> Rig::chunk_files() const {
    std::vector<std::string> out;
    for (const auto& e : fs::directory_iterator(folder))
        if (e.path().filename().string().rfind("omb_chunk_", 0) == 0) out.push_back(e.path().string());
    return out;
}

std::vector<std::string> texts(const std::vector<Segment>& segs) {
    std::vector<std::string> out;
    for (const auto& s : segs) out.push_back(s.text);
    return out;
}

std::vector<std::string> seconds_texts(int n) {
    std::vector<std::string> out;
    for (int i = 0; i < n; ++i) out.push_back("sekund " + std::to_string(i));
    return out;
}

}  // namespace omb::engine::test
