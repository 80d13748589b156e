// The four result formats against byte files written from their layout, the
// readers over them, and which names the watch takes.
#include <gtest/gtest.h>

#include "test_util.h"
#include "workspaces/watch_folder_format.h"

namespace omb::workspaces {
namespace {

using engine::Note;

const std::string kTranscript = "Patienten har ont i magen.\nSedan tre dagar.";

std::string golden(const std::string& name) {
    return omb::test::read_text(std::filesystem::path(OMB_GOLDEN_DIR) / name);
}

engine::Segments segments() {
    return {{0, 2, "  Patienten har ont i magen.", ""}, {2, 4, "Sedan tre dagar.\n", ""}};
}

ModelOutcome note_outcome(const std::string& model, Note note, double seconds) {
    return ModelOutcome{model, std::move(note), "", seconds};
}

Note article(const std::string& text) {
    Note n = Note::object();
    n["_article"] = text;
    return n;
}

TEST(WatchFolderFormat, ResultFilesMatchTheirBytes) {
    ASSERT_EQ(transcript_of(segments()), kTranscript);
    Note first = Note::object();
    first["Anamnes"] = "Ont i magen.";
    first["Bedömning"] = "Gastrit?";
    first["Funktionsnedsättning"] = "Kan ej lyfta.";
    first["Remisstext"] = "Till gastro.";
    first["_actions"] = Note::array({{{"type", "lab"}, {"text", "CRP"}}});
    Note third = Note::object();
    third["Anamnes"] = "Magont.\r\nTre dagar.";  // line ends of any kind come out as CR LF
    const std::vector<ModelOutcome> three = {
        note_outcome("llama3.2:1b", first, 3.27),
        note_outcome("qwen2.5:3b", engine::error_note("connection refused"), 0),
        note_outcome("Claude Sonnet", third, 12.04),
    };
    struct Case {
        const char* file;
        PageKind kind;
        std::vector<ModelOutcome> outcomes;
    };
    const Case cases[] = {
        {"no_model.journal.txt", PageKind::consultation, {}},
        {"three_models.journal.txt", PageKind::consultation, three},
        {"no_final_line_end.dictation.txt", PageKind::dictation, {}},
        {"article.interview.txt", PageKind::interview,
         {note_outcome("llama3.2:1b", article("En artikel.\r\rAndra stycket."), 5)}},
        {"failed.meeting.txt", PageKind::meetings, {note_outcome("llama3.2:1b", article("  "), 5)}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.file);
        const std::string bytes = to_file_bytes(result_text(c.kind, kTranscript, c.outcomes));
        EXPECT_EQ(bytes, golden(c.file));
        EXPECT_NE(bytes.substr(0, 3), "\xEF\xBB\xBF");
    }
}

TEST(WatchFolderFormat, FailureTextsOfEachKind) {
    ModelOutcome threw{"m", std::nullopt, std::string(80, 'x') + "\u00e5", 0};
    EXPECT_EQ(consultation_section_text(threw), "(\u274C m: " + std::string(60, 'x') + ")");
    // Cut by characters, not bytes.
    threw.exception = std::string(59, 'x') + "\u00e5\u00e4\u00f6";
    EXPECT_EQ(consultation_section_text(threw), "(\u274C m: " + std::string(59, 'x') + "\u00e5)");
    EXPECT_EQ(consultation_section_text({"m", std::nullopt, "", 0}), "(\u26A0 m returnerade inget)");
    EXPECT_EQ(outcome_failure(PageKind::interview, {"m", engine::error_note("timeout"), "", 0}), "(\u274C timeout)");
    EXPECT_EQ(outcome_failure(PageKind::interview, {"m", Note::object(), "", 1}), "(\u26A0 m returnerade inget)");
    EXPECT_EQ(outcome_failure(PageKind::interview, {"m", article("Text"), "", 1}), "");
    // A failed model has no seconds in its header, whatever it took.
    const std::string text =
        result_text(PageKind::consultation, "t", {{"m", engine::error_note("e"), "", 4.5}});
    EXPECT_NE(text.find("\u2550\u2550\u2550 m \u2550\u2550\u2550\n(\u274C e)\n\n"), std::string::npos) << text;
}

TEST(WatchFolderFormat, ReadersRoundTrip) {
    EXPECT_EQ(from_file_bytes(golden("no_final_line_end.dictation.txt")), kTranscript);
    EXPECT_EQ(from_file_bytes("\xEF\xBB\xBF" "a\r\nb\r\n"), "a\nb\n");

    const StoredArticle a = read_article_result(PageKind::interview, from_file_bytes(golden("article.interview.txt")));
    EXPECT_EQ(a.transcript, kTranscript);
    EXPECT_EQ(a.article, "En artikel.\n\nAndra stycket.");
    const StoredArticle m = read_article_result(PageKind::meetings, from_file_bytes(golden("failed.meeting.txt")));
    EXPECT_EQ(m.transcript, kTranscript);
    EXPECT_EQ(m.article, "(\u26A0 llama3.2:1b returnerade inget)");
    // Edited by hand so that the transcript header is gone: nothing is taken.
    const StoredArticle edited = read_article_result(
        PageKind::interview, "Mina anteckningar\n\u2550\u2550\u2550 INTERVJUTEXT \u2550\u2550\u2550\nText\n");
    EXPECT_EQ(edited.transcript, "");
    EXPECT_EQ(edited.article, "");

    const OpenedConsultation none = open_consultation_result(from_file_bytes(golden("no_model.journal.txt")));
    EXPECT_EQ(none.transcript, kTranscript);
    EXPECT_EQ(none.note, "");
    const OpenedConsultation three = open_consultation_result(from_file_bytes(golden("three_models.journal.txt")));
    EXPECT_EQ(three.transcript, kTranscript);
    EXPECT_EQ(three.first_section, "Anamnes\nOnt i magen.\n\nBed\u00f6mning\nGastrit?");
    EXPECT_EQ(three.note, "Anamnes\nOnt i magen.\n\nBed\u00f6mning\nGastrit?\n\n\n(\u274C connection refused)\n\n"
                          "Anamnes\nMagont.\nTre dagar.");
    // A file without the transcript header is all note.
    EXPECT_EQ(open_consultation_result("Anamnes\nText\n").note, "Anamnes\nText");
    EXPECT_EQ(open_consultation_result("Anamnes\nText\n").transcript, "");
}

TEST(WatchFolderFormat, WhichNamesAreTaken) {
    struct Case {
        const char* name;
        bool audio;
        const char* base;
    };
    const Case cases[] = {
        {"A.WAV", true, "A"},           {"visit.m4a", true, "visit"},   {"x.mp3", true, "x"},
        {"x.Mp4", true, "x"},           {"x.ogg", true, "x"},           {"x.wma", true, "x"},
        {"x.FLAC", true, "x"},          {"x.webm", true, "x"},          {".wav", false, ".wav"},
        {"x.txt", false, "x"},          {"a.journal.txt", false, "a.journal"}, {"wav", false, "wav"},
        {"x.wav.part", false, "x.wav"}, {"[exec touch pwned].wav", true, "[exec touch pwned]"},
        {"two.dots.wav", true, "two.dots"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(is_watched_audio(c.name), c.audio);
        EXPECT_EQ(base_name(c.name), c.base);
    }
}

}  // namespace
}  // namespace omb::workspaces
