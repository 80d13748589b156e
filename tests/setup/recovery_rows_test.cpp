// The recovery dialog's logic without Tk: rows, Continue, the heading, and
// the queue between the fixers and the GUI thread.
#include <gtest/gtest.h>

#include <atomic>
#include <thread>

#include "recovery_loop.h"

namespace {

using omb::setup::Issue;
using omb::setup::IssueKind;
using omb::setup::RowIcon;

const std::vector<Issue> kTwo = {{IssueKind::ollama_no_model, "No AI model installed"},
                                 {IssueKind::whisper_missing, "Speech model not downloaded yet"}};

TEST(RecoveryRows, ContinueWaitsForEveryRowAndALaterRow) {
    omb::test::RecoveryLoop loop;
    auto& rows = loop.make(kTwo)->rows();
    ASSERT_EQ(rows.rows().size(), 2u);
    EXPECT_EQ(rows.rows()[0].progress, "Waiting...");
    EXPECT_FALSE(rows.continue_enabled());
    EXPECT_EQ(rows.heading(), "Installing components...");
    EXPECT_TRUE(rows.subheading_shown());

    rows.mark_done(IssueKind::whisper_missing, true, "kb-whisper-small ready");
    EXPECT_FALSE(rows.continue_enabled());
    rows.mark_done(IssueKind::ollama_no_model);
    EXPECT_TRUE(rows.continue_enabled());
    EXPECT_EQ(rows.heading(), "Components installed");
    EXPECT_FALSE(rows.subheading_shown());
    // Descriptions after success, the default progress text, the icon.
    EXPECT_EQ(rows.row(IssueKind::ollama_no_model)->desc, "AI model installed");
    EXPECT_EQ(rows.row(IssueKind::ollama_no_model)->progress, "Installed");
    EXPECT_EQ(rows.row(IssueKind::whisper_missing)->desc, "Speech model installed");
    EXPECT_EQ(rows.row(IssueKind::whisper_missing)->progress, "kb-whisper-small ready");
    EXPECT_EQ(rows.row(IssueKind::whisper_missing)->icon, RowIcon::check);
}

TEST(RecoveryRows, FailuresStillFinishAndTheHeadingSaysSo) {
    omb::test::RecoveryLoop loop;
    auto& rows = loop.make({{IssueKind::ollama_missing, "Ollama is not installed"},
                            {IssueKind::whisper_missing, "Speech model not downloaded yet"}})
                     ->rows();
    rows.mark_done(IssueKind::ollama_missing, true, "Ollama detected");
    EXPECT_EQ(rows.row(IssueKind::ollama_missing)->desc, "Ollama is not installed") << "unchanged after success";
    // A row added later goes first and takes Continue away again.
    rows.add_row(IssueKind::ollama_no_model, "AI model (gemma4:e2b)", "⬇ Downloading...", RowIcon::waiting);
    EXPECT_EQ(rows.rows().front().kind, IssueKind::ollama_no_model);
    rows.mark_done(IssueKind::whisper_missing, false);
    EXPECT_FALSE(rows.continue_enabled());
    EXPECT_TRUE(rows.subheading_shown());
    rows.mark_done(IssueKind::ollama_no_model, false, "Download failed");
    EXPECT_TRUE(rows.continue_enabled());
    EXPECT_EQ(rows.heading(), "Some components could not be installed");
    EXPECT_EQ(rows.row(IssueKind::whisper_missing)->progress, "Failed");
    EXPECT_EQ(rows.row(IssueKind::whisper_missing)->icon, RowIcon::error);
    EXPECT_EQ(rows.row(IssueKind::ollama_no_model)->desc, "AI model (gemma4:e2b)");
}

TEST(RecoveryRows, KindsWithoutARowAreIgnored) {
    omb::test::RecoveryLoop loop;
    auto& rows = loop.make({{IssueKind::whisper_missing, "x"}})->rows();
    rows.mark_done(IssueKind::ollama_no_model, true);
    rows.update_progress(IssueKind::ollama_no_model, "nothing");
    EXPECT_FALSE(rows.continue_enabled());
    EXPECT_NE(loop.log().find("ingen sådan rad"), std::string::npos) << loop.log();
}

TEST(RecoveryQueue, ACallbackThatThrowsDoesNotStopTheNextAndAPassRunsAtMostFifty) {
    omb::test::RecoveryLoop loop;
    auto ctx = loop.make(kTwo);
    int ran = 0;
    ctx->safe_after(0, [] { throw std::runtime_error("boom"); });
    for (int i = 0; i < 60; ++i) ctx->safe_after(0, [&] { ++ran; });
    EXPECT_EQ(ctx->drain(50), 50);
    EXPECT_EQ(ran, 49);
    EXPECT_EQ(ctx->drain(50), 11);
    EXPECT_EQ(ran, 60);
    EXPECT_NE(loop.log().find("[recovery_dialog] UI callback error: boom"), std::string::npos);
}

TEST(RecoveryQueue, DelayedPostsWaitForTheirTimerAndNothingRunsOnceTheWindowIsGone) {
    omb::test::RecoveryLoop loop;
    auto ctx = loop.make(kTwo);
    std::atomic<int> ran{0};
    // From another thread, as a fixer posts.
    std::thread([&] {
        ctx->safe_after(80, [&] { ran += 10; });
        ctx->mark_done(IssueKind::whisper_missing, true);
    }).join();
    loop.pass();
    EXPECT_TRUE(loop.row(IssueKind::whisper_missing)->done);
    EXPECT_EQ(ran, 0);
    ASSERT_TRUE(loop.run_until([&] { return ran == 10; }, 2000));

    ctx->safe_after(30, [&] { ran += 1; });
    ctx->safe_after(0, [&] { ran += 1; });
    loop.pass();  // starts the timer, runs the immediate one
    EXPECT_EQ(ran, 11);
    ctx->close();
    ctx->mark_done(IssueKind::ollama_no_model, true);
    loop.run_for(100);
    EXPECT_EQ(ran, 11) << "the timer's callback was dropped";
    EXPECT_FALSE(loop.row(IssueKind::ollama_no_model)->done);
    EXPECT_EQ(ctx->drain(50), 0);
}

}  // namespace
