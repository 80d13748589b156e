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

// Runs the program until `done` holds (or time runs out), then closes its window.
struct Program {
    fs::path prog;
    std::vector<std::string> env;
    omb::test::RunResult run;
    bool until(const std::string& display, const std::function<bool()>& done) {
        std::thread program([&] { run = omb::test::run_program({(prog / "ombrix").string()}, env); });
        const bool made = wait_for(done, 240);
        omb::test::WindowCloser closer(display, "Ombrix");
        program.join();
        return made;
    }
};

void expect_crlf_without_bom(const std::string& text) {
    EXPECT_NE(text.substr(0, 3), "\xEF\xBB\xBF");
    for (std::size_t i = text.find('\n'); i != std::string::npos; i = text.find('\n', i + 1))
        EXPECT_TRUE(i > 0 && text[i - 1] == '\r') << "every line ends in CR LF";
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
    ollama.set_default_script(omb::fakes::FakeOllama::answer({"\u2500\u2500 Aktuellt \u2500\u2500\n", "Feber sedan tre dagar.\n"}));
    omb::test::PrivateDisplay display;
    // The runtime's command line on PATH, so that the start-up health check finds it.
    fs::create_directories(tmp / "bin");
    omb::test::write_text(tmp / "bin" / "ollama",
                          "#!/bin/sh\n[ \"$1\" = list ] && printf 'NAME ID SIZE MODIFIED\\ngemma4:e4b abc 3GB now\\n'\nexit 0\n");
    fs::permissions(tmp / "bin" / "ollama", fs::perms::owner_all);
    Program program{prog,
                    {"HOME=" + home.string(), "PATH=" + (tmp / "bin").string() + ":/usr/bin:/bin", "LANG=C.UTF-8",
                     "DISPLAY=" + display.name(),
                     "HF_HUB_CACHE=" + cache.string(), "HF_ENDPOINT=http://127.0.0.1:9",
                     "OMBRIX_SERVICE_URL=http://127.0.0.1:9", "OLLAMA_HOST=127.0.0.1:" + std::to_string(ollama.port())},
                    {}};

    // A working local model: both files are done and their audio goes.
    const fs::path dict_result = dict / "diktat.dictation.txt", consult_result = consult / "besok.journal.txt";
    ASSERT_TRUE(program.until(display.name(), [&] {
        return fs::exists(dict_result) && fs::exists(consult_result) && !fs::exists(dict / "diktat.wav") &&
               !fs::exists(consult / "besok.WAV");
    })) << program.run.output;
    EXPECT_EQ(read_text(dict_result), kSentence) << "the transcript alone, no line end";
    const std::string journal = read_text(consult_result);
    expect_crlf_without_bom(journal);
    EXPECT_EQ(journal.rfind("\u2550\u2550\u2550 URSPRUNGSTEXT (Whisper) \u2550\u2550\u2550\r\n" + kSentence + "\r\n\r\n", 0), 0u)
        << journal;
    EXPECT_NE(journal.find("\u2550\u2550\u2550 gemma4:e4b ("), std::string::npos) << journal;
    EXPECT_NE(journal.find("Aktuellt\r\nFeber sedan tre dagar.\r\n"), std::string::npos) << journal;
    EXPECT_FALSE(ollama.requests().empty());
    // No transcript text in the console or the debug log.
    EXPECT_EQ(program.run.output.find(kSentence), std::string::npos);
    EXPECT_EQ(read_text(prog / "ombrix_debug.log").find(kSentence), std::string::npos);

    // The local model fails: the result says so and the audio stays.
    omb::fakes::StreamScript broken;
    broken.status = 500;
    broken.error_body = R"({"error":"model runner has unexpectedly stopped"})";
    ollama.set_default_script(broken);
    fs::copy_file(tmp / "speech.wav", consult / "igen.wav");
    const fs::path failed = consult / "igen.journal.txt";
    ASSERT_TRUE(program.until(display.name(), [&] { return fs::exists(failed); })) << program.run.output;
    const std::string why = read_text(failed);
    expect_crlf_without_bom(why);
    // The local client answers nothing on a failure; the section says so.
    EXPECT_NE(why.find("\u2550\u2550\u2550 gemma4:e4b \u2550\u2550\u2550\r\n(\u26A0 gemma4:e4b returnerade inget)\r\n"),
              std::string::npos)
        << why;
    EXPECT_TRUE(fs::exists(consult / "igen.wav")) << "the model failed: the audio stays";
    EXPECT_TRUE(fs::exists(consult_result)) << "earlier results stay";
}

}  // namespace
