#include "engine/audio/audio_devices.h"
#include "engine/engine_language_state.h"
#include "engine/omb_transcribe_config.h"
#include "engine/transcriber.h"
#include "tests/fakes/whisper/scripted_model.h"
#include "tests/fakes/whisper/tokenizer_fixture.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <future>
#include <thread>

#include <unistd.h>

using namespace omb::engine;
namespace fs = std::filesystem;

TEST(EngineConfig, NineteenKeysWithTheirDefaults) {
    const auto& c = DEFAULT_CONFIG();
    std::vector<std::string> keys;
    for (const auto& [k, v] : c.items()) keys.push_back(k);
    EXPECT_EQ(keys, (std::vector<std::string>{"model", "language", "device", "compute_type", "sample_rate", "channels",
                                              "audio_device", "vad_threshold", "min_silence_ms", "llm_enabled",
                                              "llm_url", "llm_model", "llm_timeout", "diarization", "hf_token",
                                              "journal_headings", "filter_phrases", "filler_words", "corrections"}));
    EXPECT_EQ(c["model"], "KBLab/kb-whisper-small");
    EXPECT_EQ(c["compute_type"], "float16");
    EXPECT_TRUE(c["audio_device"].is_null());
    EXPECT_DOUBLE_EQ(c["vad_threshold"].get<double>(), 0.6);
    EXPECT_EQ(c["min_silence_ms"], 2000);
    EXPECT_EQ(c["llm_timeout"], 180);
    EXPECT_EQ(c["journal_headings"].size(), 10u);
    EXPECT_EQ(c["journal_headings"].back(), "Ordination");
    EXPECT_EQ(c["filter_phrases"].size(), 40u);
    EXPECT_EQ(c["filler_words"].size(), 17u);
    ASSERT_EQ(c["corrections"].size(), 20u);
    EXPECT_EQ(c["corrections"].begin().key(), "e g f r");
    EXPECT_EQ(std::prev(c["corrections"].end()).key(), "amlodipin");
}

TEST(AudioDevices, InputsOnceByNameWithTheirFullListIndex) {
    std::vector<detail::RawDevice> raw = {
        {"HDA Intel: ALC (hw:0,0)", 2}, {"Speakers", 0}, {"USB Mic", 1}, {"HDA Intel: ALC (hw:0,0)", 2}, {"pulse", 32},
    };
    auto got = detail::pick_input_devices(raw, 2);
    ASSERT_EQ(got.size(), 3u);
    EXPECT_EQ(got[0].index, 0);
    EXPECT_EQ(got[1].index, 2);
    EXPECT_TRUE(got[1].is_default);
    EXPECT_FALSE(got[0].is_default);
    EXPECT_EQ(got[2].index, 4);
    EXPECT_EQ(got[2].channels, 32);
    list_audio_devices();  // runs without a sound card; whatever it finds
}

TEST(TranscriberRules, DeviceComputeAndSegmentFilters) {
    EXPECT_EQ(resolve_device("auto", "float16"), std::make_pair(std::string("cpu"), std::string("int8")));
    EXPECT_EQ(resolve_device("cpu", "float16"), std::make_pair(std::string("cpu"), std::string("int8")));
    EXPECT_EQ(resolve_device("cuda", "float16"), std::make_pair(std::string("cuda"), std::string("float16")));
    EXPECT_EQ(resolve_device("cpu", "int8"), std::make_pair(std::string("cpu"), std::string("int8")));

    struct C {
        double logprob, no_speech;
        bool drop;
    };
    for (C c : std::vector<C>{{-0.2, 0.85, false}, {-0.2, 0.851, true}, {-1.5, 0.0, false}, {-1.51, 0.0, true},
                              {-1.01, 0.51, true}, {-1.01, 0.5, false}, {-1.0, 0.8, false}}) {
        EXPECT_EQ(low_confidence(c.logprob, c.no_speech), c.drop) << c.logprob << " " << c.no_speech;
    }
    struct W {
        const char* text;
        bool drop;
    };
    for (W w : std::vector<W>{{"ja JA Ja nej ja tack", true}, {"ja ja ja ja ja", false},
                              {"a a a a a a b c d e", false}, {"Öra öra ÖRA öra x y", true}, {"", false}}) {
        EXPECT_EQ(one_word_repeated(w.text), w.drop) << w.text;
    }
}

TEST(TranscriberRules, TermCorrections) {
    const auto& corr = DEFAULT_CONFIG()["corrections"];
    struct C {
        const char* in;
        const char* out;
    };
    for (C c : std::vector<C>{{"Hb A1c är 48 och H B A 1c likaså", "HbA1c är 48 och HbA1c likaså"},
                              {"Blodtrycket är högt", "Blodtrycket är högt"},
                              {"BLODTRYCK 140", "BLODTRYCK 140"},
                              {"Hon tar METFORMINE och Losartane", "Hon tar metformin och losartan"},
                              {"A C E-HÄMMARE sattes in", "ACE-hämmare sattes in"},
                              {"crp och c r p", "crp och CRP"},
                              {"attor vastatin", "atorvastatin"},
                              {"", ""}}) {
        EXPECT_EQ(apply_corrections(c.in, corr), c.out) << c.in;
    }
    nlohmann::ordered_json chained = {{"ab", "x"}, {"xc", "done"}};
    EXPECT_EQ(apply_corrections("ABc", chained), "done");  // each pair works on the one before
    Transcriber t;
    t.config["corrections"] = nlohmann::ordered_json::object();
    omb::engine::Segments segs = {{0, 1, "c r p", ""}};
    EXPECT_EQ(t._apply_corrections(segs)[0].text, "c r p");
}

namespace {

const whisper::Tokenizer& fixture_tokenizer() {
    static whisper::Tokenizer tok = whisper::Tokenizer::from_json_text(whisper::testing::make_tokenizer_json());
    return tok;
}

// A network that speaks `seq` after the task token of every prompt.
std::shared_ptr<const whisper::Model> speaking_network(std::vector<int> seq) {
    const auto& sp = fixture_tokenizer().special();
    const int transcribe = sp.transcribe;
    return std::make_shared<whisper::testing::ScriptedModel>(51865, [seq, transcribe, eot = sp.eot](const std::vector<int>& h) {
        auto it = std::find(h.rbegin(), h.rend(), transcribe);
        std::size_t k = it == h.rend() ? 0 : static_cast<std::size_t>(it - h.rbegin());
        int want = k < seq.size() ? seq[k] : eot;
        return whisper::testing::logprob_row(51865, {{want, 0.95f}});
    });
}

std::shared_ptr<const SpeechModel> scripted_model(const std::string& id, std::vector<int> seq) {
    auto m = std::make_shared<SpeechModel>();
    m->id = id;
    m->network = speaking_network(std::move(seq));
    m->tokenizer = std::shared_ptr<const whisper::Tokenizer>(&fixture_tokenizer(), [](const whisper::Tokenizer*) {});
    static auto vad = std::make_shared<const whisper::vad::SileroModel>(whisper::vad::SileroModel::load(OMB_VAD_MODEL));
    m->vad = vad;
    return m;
}

struct LoaderGuard {
    ~LoaderGuard() {
        set_speech_model_loader({});
        omb::engine::set_language_state(omb::engine::EngineLanguage{});
    }
};

fs::path speech_file(const std::string& name, double lead_silence) {
    fs::path dir = fs::temp_directory_path() / ("omb_transcriber_" + std::to_string(::getpid()));
    fs::create_directories(dir);
    fs::path raw = dir / "speech_raw.wav", out = dir / name;
    std::string cmd = "espeak-ng -v sv -s 150 -w " + raw.string() + " 'Blodtrycket är 140 över 90 och Hb a1c 48.' && "
                      "sox " + raw.string() + " -r 16000 " + out.string() + " pad " + std::to_string(lead_silence) + " 1";
    if (std::system(cmd.c_str()) != 0) ADD_FAILURE() << cmd;
    return out;
}

}  // namespace

TEST(TranscriberLoad, OnceForConcurrentCallersAndFallBackOnce) {
    LoaderGuard guard;
    std::atomic<int> calls{0};
    std::vector<std::string> asked;
    std::mutex mu;
    set_speech_model_loader([&](const std::string& id, const std::string& device, const std::string& compute) {
        {
            std::lock_guard<std::mutex> l(mu);
            asked.push_back(id + " " + device + " " + compute);
        }
        ++calls;
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
        if (id == "org/bad") throw std::runtime_error("no such model");
        return scripted_model(id, {});
    });
    {
        Transcriber t;
        t.config["model"] = "org/good";
        std::thread a([&] { t._load_model(); }), b([&] { t._load_model(); });
        a.join();
        b.join();
        EXPECT_EQ(calls.load(), 1);
        EXPECT_EQ(asked.at(0), "org/good cpu int8");
        ASSERT_TRUE(t.model());
    }
    {
        Transcriber t;
        t.config["model"] = "org/bad";
        omb::engine::EngineLanguage lang;
        lang.whisper_fallback = "org/bad";  // the same id: no second try
        omb::engine::set_language_state(lang);
        EXPECT_THROW(t._load_model(), std::runtime_error);
        EXPECT_FALSE(t.model());
        lang.whisper_fallback = "org/good";
        omb::engine::set_language_state(lang);
        ::testing::internal::CaptureStdout();
        t._load_model();
        std::string out = ::testing::internal::GetCapturedStdout();
        ASSERT_TRUE(t.model());
        EXPECT_EQ(t.model()->id, "org/good");
        EXPECT_EQ(t.config["model"], "org/bad");
        EXPECT_NE(out.find("Laddar org/bad (cpu, int8)..."), std::string::npos) << out;
        EXPECT_NE(out.find("⚠️  org/bad misslyckades: no such model"), std::string::npos) << out;
        EXPECT_NE(out.find("↩️  Fallback: org/good..."), std::string::npos) << out;
        EXPECT_NE(out.find("✅ Fallback-modell laddad: org/good"), std::string::npos) << out;
    }
    {
        set_speech_model_loader([](const std::string&, const std::string&, const std::string&) -> std::shared_ptr<const SpeechModel> {
            throw RuntimeNotInstalled("the Whisper runtime is not installed");
        });
        Transcriber t;
        EXPECT_THROW(t._load_model(), RuntimeNotInstalled);
    }
}

TEST(TranscriberDecode, FileThroughFiltersCallbackAndCorrections) {
    LoaderGuard guard;
    const auto& tok = fixture_tokenizer();
    const int tb = tok.special().timestamp_begin;
    std::vector<int> seq = {tb};
    for (int t : tok.encode(" Hb a1c 48.")) seq.push_back(t);
    seq.push_back(tb + 100);  // 2.00
    set_speech_model_loader([&](const std::string& id, const std::string&, const std::string&) { return scripted_model(id, seq); });

    Transcriber t;
    std::vector<std::string> progress;
    ::testing::internal::CaptureStdout();
    omb::engine::Segments segs = t.transcribe(speech_file("late.wav", 40.0).string(),
                                      [&](const std::string& text) {
                                          progress.push_back(text);
                                          throw std::runtime_error("a broken progress display");
                                      });
    std::string out = ::testing::internal::GetCapturedStdout();
    ASSERT_EQ(segs.size(), 1u);
    EXPECT_EQ(segs[0].text, "HbA1c 48.");
    EXPECT_EQ(progress, std::vector<std::string>{"Hb a1c 48."});
    // Speech after 40 s of silence keeps the file's time line (less the filter's padding).
    EXPECT_GT(segs[0].start, 39.0);
    EXPECT_LT(segs[0].start, 40.5);
    EXPECT_NEAR(segs[0].end - segs[0].start, 2.0, 0.011);
    EXPECT_EQ(segs[0].start, std::round(segs[0].start * 100) / 100);
    EXPECT_NE(out.find("Transkriberar late.wav (file, beam=10)..."), std::string::npos) << out;
    EXPECT_NE(out.find("✅ 1 segment transkriberade (4"), std::string::npos) << out;  // 40 s + the sentence

    auto o = t.decode_options(true, "p");
    EXPECT_EQ(o.beam_size, 5);
    EXPECT_EQ(o.best_of, 1);
    auto f = t.decode_options(false, "p");
    EXPECT_EQ(f.beam_size, 10);
    EXPECT_EQ(f.best_of, 3);
    EXPECT_FLOAT_EQ(f.repetition_penalty, 1.2f);
    EXPECT_EQ(f.no_repeat_ngram_size, 3);
    EXPECT_TRUE(f.vad_filter);
    EXPECT_FLOAT_EQ(f.vad_options.threshold, 0.6f);
    EXPECT_EQ(f.vad_options.min_silence_duration_ms, 2000);
    EXPECT_EQ(f.language, "sv");
}

TEST(TranscriberDecode, SilenceGivesNothingAndPromptsFollowTheLanguage) {
    LoaderGuard guard;
    set_speech_model_loader([](const std::string& id, const std::string&, const std::string&) { return scripted_model(id, {}); });
    fs::path silent = fs::temp_directory_path() / ("omb_silence_" + std::to_string(::getpid()) + ".wav");
    ASSERT_EQ(std::system(("sox -n -r 16000 -c 1 " + silent.string() + " trim 0 20").c_str()), 0);
    Transcriber t;
    ::testing::internal::CaptureStdout();
    EXPECT_TRUE(t.transcribe(silent.string()).empty());
    std::string out = ::testing::internal::GetCapturedStdout();
    EXPECT_NE(out.find("✅ 0 segment transkriberade (20s ljud)"), std::string::npos) << out;
    fs::remove(silent);
    EXPECT_THROW(t.transcribe("/nonexistent/file.wav"), std::runtime_error);

    EXPECT_EQ(Transcriber::_medical_prompt("de").rfind("Medizinisches Gespräch.", 0), 0u);
    EXPECT_EQ(Transcriber::_medical_prompt("fi").rfind("Medical consultation.", 0), 0u);
    EXPECT_EQ(Transcriber::_medical_prompt("sv").rfind("Medicinskt samtal.", 0), 0u);
}

// One loaded model per (id, device, compute type), shared across transcribers.
TEST(SharedSpeechModel, TranscribersShareOneLoadAndWaitForARunningOne) {
    LoaderGuard guard;
    std::atomic<int> calls{0};
    std::promise<void> release;
    std::shared_future<void> gate = release.get_future().share();
    std::atomic<bool> fail{false};
    set_speech_model_loader([&](const std::string& id, const std::string&, const std::string&) {
        ++calls;
        gate.wait();
        if (fail) throw std::runtime_error("decoder file cut off");
        return scripted_model(id, {});
    });
    auto make = [](const std::string& compute) {
        auto t = std::make_shared<Transcriber>();
        t->config["model"] = "org/shared";
        t->config["device"] = "cpu";
        t->config["compute_type"] = compute;
        return t;
    };
    std::vector<std::shared_ptr<Transcriber>> ts = {make("int8"), make("int8"), make("int8"), make("float32")};
    std::vector<std::thread> threads;
    for (auto& t : ts) threads.emplace_back([t] { t->_load_model(); });
    // Every caller is in: one load per compute type, the rest wait for it.
    for (int i = 0; i < 200 && calls < 2; ++i) std::this_thread::sleep_for(std::chrono::milliseconds(10));
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    EXPECT_EQ(calls, 2);
    release.set_value();
    for (auto& th : threads) th.join();
    EXPECT_EQ(calls, 2);
    EXPECT_EQ(ts[0]->model(), ts[1]->model());
    EXPECT_EQ(ts[0]->model(), ts[2]->model());
    EXPECT_NE(ts[0]->model(), ts[3]->model());

    // A model still held is handed out again; one nobody holds is loaded anew.
    auto again = make("int8");
    again->_load_model();
    EXPECT_EQ(again->model(), ts[0]->model());
    EXPECT_EQ(calls, 2);
    ts.clear();
    again.reset();
    auto fresh = make("int8");
    fresh->_load_model();
    EXPECT_EQ(calls, 3);

    // A failed load is not kept: the next caller loads again.
    fail = true;
    auto bad = make("int16");
    EXPECT_THROW(bad->_load_model(), std::runtime_error);
    EXPECT_FALSE(bad->model());
    fail = false;
    bad->_load_model();
    EXPECT_TRUE(bad->model());
    EXPECT_EQ(calls, 5);
}
