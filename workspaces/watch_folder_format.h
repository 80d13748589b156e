// The watch folders' result files as text: which files are taken, the four
// result formats byte for byte, and their readers. No Tk, no file access.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "engine/notes/note.h"
#include "engine/pipeline/segment.h"
#include "workspaces/page_spec.h"

namespace omb::workspaces {

// ".journal.txt", ".interview.txt", ".dictation.txt", ".meeting.txt".
std::string_view result_suffix(PageKind kind);

// The part of `name` from its last dot on, in lower case; "" when the only
// dot is the first character or there is none.
std::string last_extension(std::string_view name);
// One of .m4a .mp3 .mp4 .ogg .wav .wma .flac .webm, in any case.
bool is_watched_audio(std::string_view name);
// `name` without its last extension.
std::string base_name(std::string_view name);

// One model's outcome for a watched file, in run order.
struct ModelOutcome {
    std::string model;
    engine::MaybeNote note;  // none: the model answered nothing
    std::string exception;   // set when the model call threw
    double seconds = 0;      // time taken, for an outcome with a text
};

// Why an outcome gave no usable text, as the result file says it; "" when it
// gave one. Interview and Meetings need a non-empty "_article".
std::string outcome_failure(PageKind kind, const ModelOutcome& o);

// The segment texts joined by line feeds, stripped.
std::string transcript_of(const engine::Segments& segments);

// The text one model contributes to a Consultation result: the note's
// display text, or its failure text.
std::string consultation_section_text(const ModelOutcome& o);

// The whole result file of `kind`, with "\n" line ends (before to_file_bytes).
std::string result_text(PageKind kind, const std::string& transcript, const std::vector<ModelOutcome>& outcomes);

// Line ends normalised ("\r\n" and "\r" become "\n"), then written as CR LF.
std::string to_file_bytes(std::string_view text);
// A stored file's text with CR LF read as LF (and a leading byte-order mark dropped).
std::string from_file_bytes(std::string_view bytes);

// An Interview or Meetings result read back; both empty when the file lacks
// its transcript header.
struct StoredArticle {
    std::string transcript, article;
};
StoredArticle read_article_result(PageKind kind, std::string_view text);

// A Consultation result opened: the transcript part, the note part with its
// header lines removed, and the first model's section alone (its header
// removed), from which the active note is parsed.
struct OpenedConsultation {
    std::string transcript, note, first_section;
};
OpenedConsultation open_consultation_result(std::string_view text);

}  // namespace omb::workspaces
