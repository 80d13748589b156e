#include "workspaces/watch_folder_format.h"

#include <array>
#include <cstdio>

#include "engine/notes/journal_structurer.h"
#include "platform/utf8.h"
#include "workspaces/note_text.h"

namespace omb::workspaces {

namespace {

constexpr std::string_view kBar = "\u2550\u2550\u2550";  // ═══
constexpr std::string_view kNoModel = "\u2550\u2550\u2550 (ingen LLM tillg\u00e4nglig) \u2550\u2550\u2550";
constexpr std::string_view kConsultationHead = "\u2550\u2550\u2550 URSPRUNGSTEXT (Whisper) \u2550\u2550\u2550";
constexpr std::string_view kTranscriptHead = "\u2550\u2550\u2550 TRANSKRIPTION (Whisper) \u2550\u2550\u2550";

std::string_view section_word(PageKind kind) {
    return kind == PageKind::meetings ? "M\u00d6TESPROTOKOLL" : "INTERVJUTEXT";
}

std::string bar_line(std::string_view inner) {
    std::string s(kBar);
    s += " ";
    s += inner;
    s += " ";
    s += kBar;
    return s;
}

bool starts_with(std::string_view s, std::string_view p) { return s.substr(0, p.size()) == p; }

// Surrounding whitespace and leading "═" characters off.
std::string strip_piece(std::string_view s) {
    std::string t = omb::utf8_strip(s);
    std::string_view v = t;
    const std::string_view bar = "\u2550";
    while (starts_with(v, bar)) v.remove_prefix(bar.size());
    return omb::utf8_strip(v);
}

// Every header line ("═══", blanks, a word, the rest of the line up to its
// last "═══", and one line break) taken out of `text`.
std::string remove_header_lines(std::string_view text) {
    std::string out;
    std::size_t pos = 0;
    while (pos < text.size()) {
        const std::size_t at = text.find(kBar, pos);
        if (at == std::string_view::npos) break;
        std::size_t p = at + kBar.size();
        while (p < text.size() && (text[p] == ' ' || text[p] == '\t')) ++p;
        const std::size_t eol = std::min(text.find('\n', p), text.size());
        const std::size_t close = eol > p ? text.rfind(kBar, eol - 1) : std::string_view::npos;
        if (p >= eol || close == std::string_view::npos || close < p + 1) {
            out.append(text.substr(pos, at + kBar.size() - pos));
            pos = at + kBar.size();
            continue;
        }
        out.append(text.substr(pos, at - pos));
        pos = close + kBar.size();
        if (pos < text.size() && text[pos] == '\n') ++pos;
    }
    out.append(text.substr(std::min(pos, text.size())));
    return out;
}

}  // namespace

std::string_view result_suffix(PageKind kind) {
    switch (kind) {
    case PageKind::consultation: return ".journal.txt";
    case PageKind::interview: return ".interview.txt";
    case PageKind::dictation: return ".dictation.txt";
    case PageKind::meetings: return ".meeting.txt";
    }
    return ".txt";
}

std::string last_extension(std::string_view name) {
    const std::size_t dot = name.rfind('.');
    if (dot == std::string_view::npos || dot == 0) return {};
    return omb::utf8_lower(name.substr(dot));
}

bool is_watched_audio(std::string_view name) {
    static constexpr std::array<std::string_view, 8> exts = {".m4a", ".mp3", ".mp4", ".ogg",
                                                              ".wav", ".wma", ".flac", ".webm"};
    const std::string ext = last_extension(name);
    for (std::string_view e : exts)
        if (ext == e) return true;
    return false;
}

std::string base_name(std::string_view name) {
    const std::size_t dot = name.rfind('.');
    if (dot == std::string_view::npos || dot == 0) return std::string(name);
    return std::string(name.substr(0, dot));
}

std::string outcome_failure(PageKind kind, const ModelOutcome& o) {
    if (!o.exception.empty()) return "(\u274C " + o.model + ": " + omb::utf8_substr(o.exception, 0, 60) + ")";
    if (!o.note || !o.note->is_object()) return "(\u26A0 " + o.model + " returnerade inget)";
    if (o.note->contains("_error")) {
        const auto& e = (*o.note)["_error"];
        return "(\u274C " + (e.is_string() ? e.get<std::string>() : e.dump()) + ")";
    }
    if (kind == PageKind::interview || kind == PageKind::meetings) {
        const auto it = o.note->find("_article");
        if (it == o.note->end() || !it->is_string() || omb::utf8_strip(it->get<std::string>()).empty())
            return "(\u26A0 " + o.model + " returnerade inget)";
    }
    return {};
}

std::string transcript_of(const engine::Segments& segments) {
    std::string s;
    for (std::size_t i = 0; i < segments.size(); ++i) {
        if (i) s += '\n';
        s += segments[i].text;
    }
    return omb::utf8_strip(s);
}

std::string consultation_section_text(const ModelOutcome& o) {
    const std::string failure = outcome_failure(PageKind::consultation, o);
    if (!failure.empty()) return failure;
    return engine::JournalStructurer::format_for_display(split_note(*o.note).journal);
}

std::string result_text(PageKind kind, const std::string& transcript, const std::vector<ModelOutcome>& outcomes) {
    if (kind == PageKind::dictation) return transcript;
    std::string s;
    if (kind == PageKind::consultation) {
        s = std::string(kConsultationHead) + "\n" + transcript + "\n\n";
        if (outcomes.empty()) return s + std::string(kNoModel) + "\n";
        for (const ModelOutcome& o : outcomes) {
            std::string time;
            if (outcome_failure(kind, o).empty() && o.seconds > 0) {
                char buf[32];
                std::snprintf(buf, sizeof buf, " (%.1fs)", o.seconds);
                time = buf;
            }
            s += bar_line(o.model + time) + "\n" + consultation_section_text(o) + "\n\n";
        }
        return s;
    }
    s = std::string(kTranscriptHead) + "\n" + transcript + "\n\n";
    // The page runs one model; its article, or why there is none.
    if (outcomes.empty()) return s + std::string(kNoModel) + "\n";
    const ModelOutcome& o = outcomes.front();
    const std::string failure = outcome_failure(kind, o);
    const std::string body = failure.empty() ? (*o.note)["_article"].get<std::string>() : failure;
    return s + bar_line(section_word(kind)) + "\n" + body + "\n";
}

std::string to_file_bytes(std::string_view text) {
    std::string out;
    out.reserve(text.size() + text.size() / 16);
    for (std::size_t i = 0; i < text.size(); ++i) {
        const char c = text[i];
        if (c == '\r') {
            if (i + 1 < text.size() && text[i + 1] == '\n') ++i;
            out += "\r\n";
        } else if (c == '\n') {
            out += "\r\n";
        } else {
            out += c;
        }
    }
    return out;
}

std::string from_file_bytes(std::string_view bytes) {
    if (starts_with(bytes, "\xEF\xBB\xBF")) bytes.remove_prefix(3);
    std::string out;
    out.reserve(bytes.size());
    for (std::size_t i = 0; i < bytes.size(); ++i) {
        if (bytes[i] == '\r' && i + 1 < bytes.size() && bytes[i + 1] == '\n') continue;
        out += bytes[i];
    }
    return out;
}

StoredArticle read_article_result(PageKind kind, std::string_view text) {
    StoredArticle r;
    const bool marked = kind == PageKind::meetings ? text.find(kBar) != std::string_view::npos
                                                    : text.find(std::string(kBar) + " TRANSKRIPTION") !=
                                                          std::string_view::npos;
    if (!marked) return r;
    std::vector<std::string_view> pieces;
    std::size_t pos = 0;
    for (;;) {
        const std::size_t at = text.find(kBar, pos);
        pieces.push_back(text.substr(pos, at == std::string_view::npos ? std::string_view::npos : at - pos));
        if (at == std::string_view::npos) break;
        pos = at + kBar.size();
    }
    const std::string_view word = section_word(kind);
    for (std::size_t i = 0; i + 1 < pieces.size(); ++i) {
        if (pieces[i].find("TRANSKRIPTION") != std::string_view::npos) r.transcript = strip_piece(pieces[i + 1]);
        else if (pieces[i].find(word) != std::string_view::npos) r.article = strip_piece(pieces[i + 1]);
    }
    return r;
}

OpenedConsultation open_consultation_result(std::string_view text) {
    OpenedConsultation r;
    std::string_view note_part;
    const std::size_t head = text.find(kConsultationHead);
    if (head == std::string_view::npos) {
        note_part = text;
    } else {
        const std::size_t from = head + kConsultationHead.size();
        const std::string next_head = std::string(kBar) + " ";
        const std::size_t next = from + 1 < text.size() ? text.find(next_head, from + 1) : std::string_view::npos;
        if (next == std::string_view::npos) {
            r.transcript = omb::utf8_strip(text.substr(from));
        } else {
            r.transcript = omb::utf8_strip(text.substr(from, next - from));
            note_part = text.substr(next);
            // The first model's section: up to the next header line.
            const std::size_t eol = note_part.find('\n');
            std::size_t end = std::string_view::npos;
            if (eol != std::string_view::npos) {
                std::size_t p = eol + 1;
                while ((end = note_part.find(next_head, p)) != std::string_view::npos &&
                       end != 0 && note_part[end - 1] != '\n')
                    p = end + 1;
            }
            r.first_section = omb::utf8_strip(remove_header_lines(note_part.substr(0, end)));
        }
    }
    r.note = omb::utf8_strip(remove_header_lines(note_part));
    return r;
}

}  // namespace omb::workspaces
