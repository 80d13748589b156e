// The real program on a private display with two watched folders seeded: a
// generated speech model that hears one sentence, spoken audio dropped in,
// and a local model runtime that fails. The Dictation folder's audio becomes
// its result and goes; the Consultation's result says why the model gave no
// note, and its audio stays.
#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <thread>

#include "private_display.h"
#include "run_util.h"
#include "test_util.h"
#include "tests/fakes/ollama/fake_ollama.h"

namespace {

namespace fs = std::filesystem;
using omb::test::read_text;
using omb::test::write_text;

const std::string kSentence = "Patienten har haft feber i tre dagar.";

bool sh(const std::string& command) { return std::system(command.c_str()) == 0; }

bool wait_for(const std::function<bool()>& pred, int seconds) {
    const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(seconds);
    while (std::chrono::steady_clock::now() < end) {
        if (pred()) return true;
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
    }
    return pred();
}

TEST(WatchFolderEndToEnd, DroppedSpeechBecomesAResultBesideIt) {
    if (!sh("/usr/bin/python3 -c 'import numpy' 2>/dev/null") || !sh("command -v espeak-ng >/dev/null") ||
        !sh("command -v sox >/dev/null"))
        GTEST_SKIP() << "python3 with numpy, espeak-ng and sox make the fixture";
    omb::test::TempDir tmp;
    const fs::path prog = tmp / "prog", home = tmp / "home", cache = tmp / "cache";
    const fs::path consult = tmp / "consultation", dict = tmp / "dictation";
    for (const fs::path& d : {prog, home, consult, dict}) fs::create_directories(d);
    fs::copy_file(OMB_PROGRAM, prog / "ombrix");
    fs::copy(fs::path(OMB_PROGRAM_DIR) / "lang", prog / "lang", fs::copy_options::recursive);
    for (const char* f : {"omb_data_default.json", "silero_vad_v6.onnx"})
        fs::copy_file(fs::path(OMB_PROGRAM_DIR) / f, prog / f);
    // The default speech model's id, as the generated model that hears the sentence.
    const std::string t = tmp.path().string();
    ASSERT_TRUE(sh("/usr/bin/python3 " OMB_SAY_MODEL " '" + cache.string() + "' KBLab/kb-whisper-small --say '" +
                   kSentence + "' >/dev/null"));
    ASSERT_TRUE(sh("espeak-ng -v sv -s 150 -w '" + t + "/raw.wav' '" + kSentence + "' 2>/dev/null"));
    ASSERT_TRUE(sh("sox '" + t + "/raw.wav' -r 16000 -c 1 '" + t + "/speech.wav' pad 2 1"));
    fs::copy_file(tmp / "speech.wav", dict / "diktat.wav");
    fs::copy_file(tmp / "speech.wav", consult / "besok.WAV");

    nlohmann::ordered_json settings = {{"language", "sv"}, {"ai_consent", "local"}, {"setup_complete", true},
                                       {"watch_folder", consult.string()}, {"dict_watch_folder", dict.string()}};
    write_text(home / ".local/share/Ombrix/omb_data.json",
               nlohmann::ordered_json{{"phrases", nlohmann::ordered_json::array()},
                                      {"nytt_items", {{"_settings", settings}}}}.dump());

    omb::fakes::FakeOllama ollama;
    ollama.set_models({"gemma4:e4b"});
    omb::fakes::StreamScript broken;
    broken.status = 500;
    broken.error_body = R"({"error":"model runner has unexpectedly stopped"})";
    ollama.set_default_script(broken);

    omb::test::PrivateDisplay display;
    const std::vector<std::string> env = {
        "HOME=" + home.string(), "PATH=/usr/bin:/bin", "LANG=C.UTF-8", "DISPLAY=" + display.name(),
        "HF_HUB_CACHE=" + cache.string(), "HF_ENDPOINT=http://127.0.0.1:9", "OMBRIX_SERVICE_URL=http://127.0.0.1:9",
        "OLLAMA_HOST=127.0.0.1:" + std::to_string(ollama.port())};
    omb::test::RunResult run;
    std::thread program([&] { run = omb::test::run_program({(prog / "ombrix").string()}, env); });
    const fs::path dict_result = dict / "diktat.dictation.txt", consult_result = consult / "besok.journal.txt";
    const bool made = wait_for([&] { return fs::exists(dict_result) && fs::exists(consult_result); }, 240);
    // Gone once the result is on disk; give the deletion its moment.
    wait_for([&] { return !fs::exists(dict / "diktat.wav"); }, 10);
    {
        omb::test::WindowCloser closer(display.name(), "Ombrix");
        program.join();
    }
    ASSERT_TRUE(made) << run.output;

    const std::string dictation = read_text(dict_result);
    EXPECT_EQ(dictation, kSentence) << "the transcript alone, no line end";
    EXPECT_FALSE(fs::exists(dict / "diktat.wav"));

    const std::string journal = read_text(consult_result);
    EXPECT_NE(journal.substr(0, 3), "\xEF\xBB\xBF");
    EXPECT_EQ(journal.rfind("\u2550\u2550\u2550 URSPRUNGSTEXT (Whisper) \u2550\u2550\u2550\r\n" + kSentence + "\r\n\r\n", 0),
              0u)
        << journal;
    // The local client answers nothing on a failure; the section says so.
    EXPECT_NE(journal.find("\u2550\u2550\u2550 gemma4:e4b \u2550\u2550\u2550\r\n(\u26A0 gemma4:e4b returnerade inget)\r\n"),
              std::string::npos)
        << journal;
    for (std::size_t i = journal.find('\n'); i != std::string::npos; i = journal.find('\n', i + 1))
        EXPECT_EQ(journal[i - 1], '\r') << "every line ends in CR LF";
    EXPECT_TRUE(fs::exists(consult / "besok.WAV")) << "the model failed: the audio stays";
    EXPECT_FALSE(ollama.requests_to("/api/generate").empty() && ollama.requests_to("/api/chat").empty())
        << "the local model was asked";
    // No transcript text in the console or the debug log.
    EXPECT_EQ(run.output.find(kSentence), std::string::npos);
    EXPECT_EQ(read_text(prog / "ombrix_debug.log").find(kSentence), std::string::npos);
}

}  // namespace
