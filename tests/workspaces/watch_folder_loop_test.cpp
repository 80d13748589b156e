// The watch loop on a temporary folder with a transcriber keyed by file name
// and short waits: what is taken, when, under which result name, what is
// deleted, and how stops and restarts hand over.
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <atomic>
#include <condition_variable>
#include <map>
#include <mutex>
#include <thread>

#include "test_util.h"
#include "workspaces/watch_folder_loop.h"

namespace omb::workspaces {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using omb::test::read_text;
using omb::test::write_text;

// What the listener heard, in order.
struct Recorder : WatchListener {
    std::mutex m;
    std::vector<std::string> events;
    std::vector<WatchEntry> done, stored;
    void add(std::string e) {
        std::lock_guard<std::mutex> l(m);
        events.push_back(std::move(e));
    }
    void stored_results(std::vector<WatchEntry> entries) override {
        std::lock_guard<std::mutex> l(m);
        stored = std::move(entries);
    }
    void folder_present(bool p) override { add(p ? "present" : "missing"); }
    void file_started(const std::string& n) override { add("start " + n); }
    void no_speech(const std::string& n) override { add("no speech " + n); }
    void file_done(const WatchEntry& e) override {
        add("done " + e.name);
        std::lock_guard<std::mutex> l(m);
        done.push_back(e);
    }
    void file_failed(const std::string& n, const std::string&, int tries, bool last) override {
        add("failed " + n + " " + std::to_string(tries) + (last ? " last" : ""));
    }
    void ended() override { add("ended"); }
    std::size_t count(const std::string& e) {
        std::lock_guard<std::mutex> l(m);
        return static_cast<std::size_t>(std::count(events.begin(), events.end(), e));
    }
};

// Transcribes by file name: the file's content is its text; "bad" files throw;
// a file named in `block` waits until released.
struct FakeTranscriber {
    std::mutex m;
    std::condition_variable cv;
    std::map<std::string, int> calls;
    std::map<std::string, std::string> seen;  // content at transcription
    std::string block;
    bool blocked = false, released = false;

    engine::Segments operator()(const std::string& path, const std::function<void(const std::string&)>& progress) {
        const std::string name = fs::path(path).filename().string();
        const std::string content = read_text(path);
        {
            std::unique_lock<std::mutex> l(m);
            ++calls[name];
            seen[name] = content;
            if (name == block) {
                blocked = true;
                cv.notify_all();
                cv.wait(l, [&] { return released; });
            }
        }
        if (name.rfind("bad", 0) == 0) throw std::runtime_error("cannot decode " + name);
        if (content == "silence") return {};
        progress(content);
        return {{0, 1, content, ""}};
    }
    int calls_of(const std::string& n) {
        std::lock_guard<std::mutex> l(m);
        return calls[n];
    }
    void wait_blocked() {
        std::unique_lock<std::mutex> l(m);
        ASSERT_TRUE(cv.wait_for(l, 5s, [&] { return blocked; }));
    }
    void release() {
        std::lock_guard<std::mutex> l(m);
        released = true;
        cv.notify_all();
    }
};

bool eventually(const std::function<bool()>& pred, std::chrono::milliseconds limit = 5s) {
    const auto end = std::chrono::steady_clock::now() + limit;
    while (std::chrono::steady_clock::now() < end) {
        if (pred()) return true;
        std::this_thread::sleep_for(10ms);
    }
    return pred();
}

class WatchLoopTest : public ::testing::Test {
protected:
    omb::test::TempDir tmp;
    fs::path folder = tmp / "watched";
    std::shared_ptr<FakeTranscriber> fake = std::make_shared<FakeTranscriber>();
    std::shared_ptr<Recorder> heard = std::make_shared<Recorder>();
    std::vector<std::shared_ptr<WatchLoop>> loops;

    void SetUp() override { fs::create_directories(folder); }
    void TearDown() override {
        fake->release();
        for (auto& l : loops) {
            l->stop();
            EXPECT_TRUE(l->wait_ended(5s));
        }
    }
    WatchLoop::Options options(PageKind page = PageKind::consultation) {
        WatchLoop::Options o;
        o.page = page;
        o.folder = folder;
        o.transcribe = [f = fake](const std::string& p, const std::function<void(const std::string&)>& cb) {
            return (*f)(p, cb);
        };
        o.timings.poll = 30ms;
        o.timings.stable = 40ms;
        o.timings.retry = 20ms;
        o.listener = heard;
        return o;
    }
    std::shared_ptr<WatchLoop> start(WatchLoop::Options o) {
        loops.push_back(WatchLoop::start(std::move(o)));
        return loops.back();
    }
};

TEST_F(WatchLoopTest, AudioBecomesItsResultAndOnlyAudioIsTaken) {
    write_text(folder / "A.WAV", "Ont i magen.");
    write_text(folder / "[exec touch pwned].wav", "Namn med klamrar.");
    write_text(folder / ".wav", "no extension");
    write_text(folder / "x.txt", "notes");
    write_text(folder / "empty.mp3", "");
    write_text(folder / "quiet.ogg", "silence");
    start(options());
    ASSERT_TRUE(eventually([&] { return fs::exists(folder / "[exec touch pwned].journal.txt") &&
                                        heard->count("no speech quiet.ogg") == 1; }));
    EXPECT_EQ(read_text(folder / "A.journal.txt"),
              "\u2550\u2550\u2550 URSPRUNGSTEXT (Whisper) \u2550\u2550\u2550\r\nOnt i magen.\r\n\r\n"
              "\u2550\u2550\u2550 (ingen LLM tillg\u00e4nglig) \u2550\u2550\u2550\r\n");
    EXPECT_FALSE(fs::exists(folder / "A.WAV"));
    EXPECT_FALSE(fs::exists(folder / "[exec touch pwned].wav"));
    EXPECT_EQ(read_text(folder / ".wav"), "no extension");
    EXPECT_EQ(read_text(folder / "x.txt"), "notes");
    EXPECT_TRUE(fs::exists(folder / "empty.mp3"));
    // Without speech: no result, the audio stays and is not tried again.
    EXPECT_TRUE(fs::exists(folder / "quiet.ogg"));
    EXPECT_FALSE(fs::exists(folder / "quiet.journal.txt"));
    std::this_thread::sleep_for(200ms);
    EXPECT_EQ(fake->calls_of("quiet.ogg"), 1);
    EXPECT_EQ(fake->calls_of("A.WAV"), 1);
    EXPECT_EQ(fake->calls_of("empty.mp3"), 0);
    EXPECT_FALSE(fs::exists(folder / "pwned"));
    EXPECT_FALSE(fs::exists("pwned"));
    EXPECT_EQ(heard->count("present"), 1u);
}

TEST_F(WatchLoopTest, AGrowingFileIsTakenOnceItIsWhole) {
    write_text(folder / "slow.wav", "a");
    std::atomic<bool> grown{false};
    std::thread writer([&] {
        for (int i = 0; i < 2; ++i) {
            std::this_thread::sleep_for(25ms);
            std::ofstream(folder / "slow.wav", std::ios::app) << "bc";
        }
        grown = true;
    });
    start(options());
    writer.join();
    ASSERT_TRUE(eventually([&] { return fs::exists(folder / "slow.journal.txt"); }));
    EXPECT_EQ(fake->calls_of("slow.wav"), 1);
    EXPECT_EQ(fake->seen["slow.wav"], "abcbc");
}

TEST_F(WatchLoopTest, SameBaseNamesAndAForeignFileGetNamesOfTheirOwn) {
    write_text(folder / "visit.m4a", "Första.");
    write_text(folder / "visit.mp3", "Andra.");
    // A link at the result name: neither it nor what it points to is written.
    write_text(tmp / "outside.txt", "keep me");
    fs::create_symlink(tmp / "outside.txt", folder / "B.journal.txt");
    write_text(folder / "B.wav", "Tredje.");
    start(options());
    ASSERT_TRUE(eventually([&] { return heard->count("done B (2).journal.txt") == 1 &&
                                        heard->count("done visit (2).journal.txt") == 1; }));
    EXPECT_NE(read_text(folder / "visit.journal.txt").find("F\u00f6rsta."), std::string::npos);
    EXPECT_NE(read_text(folder / "visit (2).journal.txt").find("Andra."), std::string::npos);
    EXPECT_EQ(read_text(tmp / "outside.txt"), "keep me");
    EXPECT_TRUE(fs::is_symlink(folder / "B.journal.txt"));
    EXPECT_NE(read_text(folder / "B (2).journal.txt").find("Tredje."), std::string::npos);
}

TEST_F(WatchLoopTest, AFailingFileIsTriedThreeTimesThenLeft) {
    write_text(folder / "bad.wav", "garbage");
    start(options());
    ASSERT_TRUE(eventually([&] { return heard->count("failed bad.wav 3 last") == 1; }));
    std::this_thread::sleep_for(300ms);
    EXPECT_EQ(fake->calls_of("bad.wav"), 3);
    EXPECT_EQ(heard->count("failed bad.wav 1"), 1u);
    EXPECT_EQ(heard->count("failed bad.wav 2"), 1u);
    EXPECT_TRUE(fs::exists(folder / "bad.wav"));
    EXPECT_FALSE(fs::exists(folder / "bad.journal.txt"));
    // Changed, it is a new file with new tries.
    write_text(folder / "bad.wav", "garbage, longer");
    ASSERT_TRUE(eventually([&] { return fake->calls_of("bad.wav") == 4; }));
}

TEST_F(WatchLoopTest, AModelFailureKeepsTheAudioAndTheResultSaysWhy) {
    auto o = options(PageKind::interview);
    std::atomic<int> runs{0};
    o.models = [&](PageKind, const engine::Segments&, const ModelStepProgress& p) {
        ++runs;
        p.starting(0, 1, "llama3.2:1b");
        p.piece("Del");
        return std::vector<ModelOutcome>{{"llama3.2:1b", engine::error_note("model not found"), "", 0}};
    };
    write_text(folder / "talk.wav", "Intervjun.");
    start(std::move(o));
    ASSERT_TRUE(eventually([&] { return runs == 3; }));
    std::this_thread::sleep_for(300ms);
    EXPECT_EQ(runs, 3);
    EXPECT_TRUE(fs::exists(folder / "talk.wav"));
    // Each try wrote over its own earlier result, never a second one.
    EXPECT_FALSE(fs::exists(folder / "talk (2).interview.txt"));
    const std::string text = read_text(folder / "talk.interview.txt");
    EXPECT_NE(text.find("\u2550\u2550\u2550 INTERVJUTEXT \u2550\u2550\u2550\r\n(\u274C model not found)\r\n"),
              std::string::npos)
        << text;
    std::lock_guard<std::mutex> l(heard->m);
    ASSERT_EQ(heard->done.size(), 3u);
    EXPECT_TRUE(heard->done.back().audio_kept);
    EXPECT_EQ(heard->done.back().error, "(\u274C model not found)");
}

TEST_F(WatchLoopTest, StopDuringAFileFinishesItThenEnds) {
    fake->block = "A.wav";
    write_text(folder / "A.wav", "Först.");
    write_text(folder / "B.wav", "Sedan.");
    auto loop = start(options());
    fake->wait_blocked();
    loop->stop();
    EXPECT_FALSE(loop->wait_ended(100ms));
    fake->release();
    ASSERT_TRUE(loop->wait_ended(5s));
    EXPECT_TRUE(fs::exists(folder / "A.journal.txt"));
    EXPECT_FALSE(fs::exists(folder / "A.wav"));
    EXPECT_TRUE(fs::exists(folder / "B.wav"));
    EXPECT_EQ(fake->calls_of("B.wav"), 0);
    EXPECT_EQ(heard->count("ended"), 1u);
}

TEST_F(WatchLoopTest, ARestartWhileTheOldLoopIsBlockedDoesNoFileTwice) {
    fake->block = "A.wav";
    write_text(folder / "A.wav", "Först.");
    auto old = start(options());
    fake->wait_blocked();
    old->stop();
    auto o = options();
    o.previous = old;
    auto fresh = start(std::move(o));
    write_text(folder / "B.wav", "Sedan.");
    std::this_thread::sleep_for(200ms);
    EXPECT_EQ(fake->calls_of("B.wav"), 0) << "the new loop waits for the old one";
    fake->release();
    ASSERT_TRUE(eventually([&] { return fs::exists(folder / "B.journal.txt"); }));
    EXPECT_EQ(fake->calls_of("A.wav"), 1);
    EXPECT_EQ(fake->calls_of("B.wav"), 1);
    EXPECT_FALSE(fs::exists(folder / "A (2).journal.txt"));
    EXPECT_FALSE(fresh->ended());
}

TEST_F(WatchLoopTest, AFolderThatAppearsLaterIsWatched) {
    fs::remove_all(folder);
    start(options());
    ASSERT_TRUE(eventually([&] { return heard->count("missing") == 1; }));
    EXPECT_FALSE(fs::exists(folder)) << "a missing folder is not created";
    fs::create_directories(folder);
    write_text(folder / "late.flac", "Sent.");
    ASSERT_TRUE(eventually([&] { return fs::exists(folder / "late.journal.txt"); }));
    EXPECT_EQ(heard->count("present"), 1u);
}

TEST_F(WatchLoopTest, StoredResultsAreReadBackInNameOrder) {
    write_text(folder / "b.interview.txt",
               "\u2550\u2550\u2550 TRANSKRIPTION (Whisper) \u2550\u2550\u2550\r\nT\r\n\r\n"
               "\u2550\u2550\u2550 INTERVJUTEXT \u2550\u2550\u2550\r\nArtikel\r\n");
    write_text(folder / "a (2).interview.txt", "by hand");
    write_text(folder / "huge.interview.txt", std::string(3000, 'x'));
    ASSERT_EQ(::mkfifo((folder / "fifo.interview.txt").c_str(), 0600), 0);
    fs::create_symlink(tmp / "elsewhere.txt", folder / "link.interview.txt");
    write_text(folder / "c.journal.txt", "another page's");
    auto o = options(PageKind::interview);
    o.timings.max_stored_bytes = 2000;
    start(std::move(o));
    ASSERT_TRUE(eventually([&] { return heard->count("present") == 1; }));
    ASSERT_TRUE(eventually([&] {
        std::lock_guard<std::mutex> l(heard->m);
        return heard->stored.size() == 2;
    }));
    std::lock_guard<std::mutex> l(heard->m);
    EXPECT_EQ(heard->stored[0].name, "a (2).interview.txt");
    EXPECT_EQ(heard->stored[0].raw_text, "");
    EXPECT_EQ(heard->stored[1].name, "b.interview.txt");
    EXPECT_EQ(heard->stored[1].raw_text, "T");
    EXPECT_EQ(heard->stored[1].article, "Artikel");
}

}  // namespace
}  // namespace omb::workspaces
