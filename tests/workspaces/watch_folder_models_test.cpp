// Which models a watched file runs on each page, and how the model step turns
// each writer's answer (or its exception) into an outcome.
#include <gtest/gtest.h>

#include "workspaces/watch_folder_engine.h"

namespace omb::workspaces {
namespace {

using V = std::vector<std::string>;

TEST(WatchFolderModels, WhichModelsRunOnEachPage) {
    struct Case {
        PageKind page;
        V ticked;
        std::string fallback;
        V runs;
    };
    const Case cases[] = {
        {PageKind::consultation, {}, "gemma", {"gemma"}},
        {PageKind::consultation, {}, "", {}},
        {PageKind::consultation, {"a", "b", "c"}, "gemma", {"a", "b", "c"}},
        {PageKind::interview, {}, "gemma", {"gemma"}},
        {PageKind::interview, {"a", "b"}, "gemma", {"a"}},
        {PageKind::meetings, {"b"}, "", {"b"}},
        {PageKind::meetings, {}, "", {}},
        {PageKind::dictation, {"a"}, "gemma", {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(static_cast<int>(c.page));
        EXPECT_EQ(watch_models(c.page, c.ticked, c.fallback), c.runs);
    }
}

TEST(WatchFolderModels, TheStepRunsEachModelAndKeepsItsFailure) {
    WatchWriters w;
    V asked;
    w.run_summarize = [&](const std::string& m, engine::Segments& s, const engine::StreamCallback& cb) {
        asked.push_back(m);
        s.front().speaker = "changed";  // the writer may write into its copy
        if (m == "b") throw std::runtime_error("socket closed");
        if (m == "c") return engine::MaybeNote{};
        cb("Akt");
        engine::Note n = engine::Note::object();
        n["Aktuellt"] = "Text";
        return engine::MaybeNote{n};
    };
    w.ticked = [] { return V{"a", "b", "c"}; };
    w.default_model = [] { return std::string("gemma"); };
    const engine::Segments segments = {{0, 1, "Hej", ""}};
    V started, pieces;
    ModelStepProgress p;
    p.starting = [&](std::size_t i, std::size_t n, const std::string& m) {
        started.push_back(std::to_string(i) + "/" + std::to_string(n) + " " + m);
    };
    p.piece = [&](const std::string& s) { pieces.push_back(s); };
    const std::vector<ModelOutcome> out = make_model_step(w)(PageKind::consultation, segments, p);
    EXPECT_EQ(asked, (V{"a", "b", "c"}));
    EXPECT_EQ(started, (V{"0/3 a", "1/3 b", "2/3 c"}));
    EXPECT_EQ(pieces, (V{"Akt"}));
    ASSERT_EQ(out.size(), 3u);
    EXPECT_EQ(out[0].note->value("Aktuellt", ""), "Text");
    EXPECT_EQ(out[1].exception, "socket closed");
    EXPECT_FALSE(out[2].note.has_value());
    EXPECT_EQ(consultation_section_text(out[1]), "(\u274C b: socket closed)");
    EXPECT_EQ(consultation_section_text(out[2]), "(\u26A0 c returnerade inget)");
    EXPECT_EQ(segments.front().speaker, "") << "each model gets a copy";
}

}  // namespace
}  // namespace omb::workspaces
