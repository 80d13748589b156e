#include "engine/notes/journal_structurer.h"

#include "engine/llm/llm_log.h"
#include "engine/llm/llm_text.h"
#include "engine/notes/note_regex.h"
#include "platform/utf8.h"

#include <algorithm>
#include <cctype>
#include <map>
#include <memory>
#include <set>

namespace omb::engine {

const std::vector<std::string> JournalStructurer::DFA_HEADINGS = {"Funktionsnedsättning",
                                                                  "Aktivitetsbegränsning"};

const JournalStructurer::KeywordTable JournalStructurer::HEADING_KEYWORDS = {
    {"Aktuellt",
     {"söker för", "besöker för", "kommer för", "besvär med", "ont i", "smärta i", "problem med",
      "sedan", "senaste", "har haft", "började", "förvärrats", "förbättrats", "medicinerna", "mår",
      "sover", "äter", "motion"}},
    {"Allmäntillstånd",
     {"allmäntillstånd", "pigg", "trött", "orkeslös", "vaken", "orienterad", "opåverkad",
      "påverkad"}},
    {"Psykiskt status",
     {"nedstämd", "ångest", "sömn", "oro", "stämningsläge", "suicid", "aptit", "energi",
      "koncentration"}},
    {"Hjärta",
     {"hjärta", "hjärtljud", "regelbunden", "oregelbunden", "blåsljud", "puls", "frekvens", "rytm",
      "auskultera"}},
    {"Lungor",
     {"lungor", "andning", "rassel", "ronki", "vesikulärt", "syremättnad", "saturation",
      "andningsljud"}},
    {"Buk",
     {"buk", "mjuk", "öm", "palpera", "lever", "mjälte", "tarm", "peristaltik", "resistens"}},
    {"Neurologi",
     {"neurologi", "kraft", "känsel", "reflexer", "gång", "balans", "koordination", "pupill"}},
    {"Hud", {"hud", "utslag", "eksem", "rodnad", "sår", "svullnad"}},
    {"Bedömning",
     {"bedömning", "bedömer", "diagnos", "misstänker", "troligen", "sannolik", "diff", "plan",
      "planerar", "remiss", "remitterar", "kontroll", "återbesök", "lab", "provtagning",
      "recept"}},
    {"Ordination",
     {"ordinerar", "insätter", "sätter in", "sätter ut", "dosökning", "dosminskning", "byter till",
      "tablett", "mg", "mikrogram"}},
    {"Funktionsnedsättning",
     {"funktionsnedsättning", "nedsatt", "begränsad rörlighet", "smärta vid", "kan inte röra",
      "svaghet", "domning", "stelhet", "orkeslös", "nedsatt kraft", "nedsatt styrka",
      "nedsatt koncentration", "nedsatt uthållighet"}},
    {"Aktivitetsbegränsning",
     {"aktivitetsbegränsning", "kan inte jobba", "kan inte arbeta", "kan inte lyfta",
      "kan inte sitta", "kan inte stå", "kan inte gå", "klarar inte", "orkar inte",
      "sjukskrivning", "sjukintyg", "sjukskriven", "arbetsförmåga", "arbetsförmågan"}},
};

const std::vector<std::string> JournalStructurer::SICK_LEAVE_KEYWORDS = {
    "sjukskrivning", "sjukintyg", "sjukskriv", "sjukskriven", "sjukskrivas", "sjukskriver",
    "arbetsförmåga", "arbetsförmågan", "funktionsnedsättning", "aktivitetsbegränsning", "dfa",
    "dfa-kedja", "försäkringskassan", "hel sjukskrivning", "halv sjukskrivning",
    "deltidssjukskriv", "helt sjukskriven", "partiell sjukskrivning"};

const std::vector<std::string> JournalStructurer::DOCTOR_CUES = {
    "bedömer", "bedömning", "konstaterar", "finner", "undersökning visar", "vid undersökning",
    "status visar", "vid test", "finger-golv", "lasègue", "rörlighet vid", "kraft grad",
    "reflexer", "positiv", "negativ", "ua", "u.a.", "inga avvikelser", "nedsatt rörlighet",
    "inskränkt", "palpationsöm", "remitterar", "ordinerar", "insätter", "sjukskriver",
    "rekommenderar", "föreslår", "planerar"};

const std::vector<std::string> JournalStructurer::PATIENT_CUES = {
    "jag kan inte", "jag orkar inte", "jag klarar inte", "det gör ont", "jag har ont", "ont i",
    "det värker", "jag har svårt", "jag mår", "jag känner", "jag har haft", "jag tar",
    "jag äter", "sedan jag", "när jag", "om jag"};

const JournalStructurer::KeywordTable JournalStructurer::ACTION_KEYWORDS = {
    {"LAB",
     {"ta prover", "beställa prover", "blodprov", "provtagning", "kolla", "kontrollera", "labba",
      "hba1c", "krea", "lipider", "tsh", "crp", "hb ", "blodstatus", "leverstatus", "elstatus",
      "urinsticka", "u-alb", "egfr", "ferritin", "b12", "folat"}},
    {"REMISS",
     {"remiss", "remitterar", "remittera", "skicka remiss", "röntgen", "ultraljud", "ct ", "mr ",
      "mammografi", "sjukgymnast", "fysioterapeut", "specialist", "dermatolog", "ortoped",
      "kardiolog", "neurolog", "ögon", "öron", "gynekolog", "urolog", "psykiatri"}},
    {"BOKNING",
     {"återbesök", "boka tid", "boka om", "ny tid", "komma tillbaka", "uppföljning", "kontroll om",
      "återkom", "veckor", "månader"}},
    {"RECEPT",
     {"skriver ut", "nytt recept", "sätter in", "insätter", "byter till", "dosökning",
      "ökar dosen", "minskar dosen", "tablett", "receptförnyelse"}},
    {"SKR",
     {"sjukskrivning", "sjukintyg", "sjukskriv", "hel sjukskrivning", "halv sjukskrivning",
      "partiell", "arbetsförmåga"}},
};

namespace {

const std::vector<std::string> kDefaultHeadings = {
    "Aktuellt", "Allmäntillstånd", "Psykiskt status", "Hjärta", "Lungor",
    "Buk",      "Neurologi",       "Hud",             "Bedömning", "Ordination"};

const std::vector<std::string> kDefaultFilterPhrases = {
    "hej", "hej hej", "hej hej hej", "hej och välkommen", "välkommen", "välkommen hit", "tack",
    "tack tack", "tack så mycket", "tack för idag", "tack för att du kom", "tack för besöket",
    "ha det bra", "ha det så bra", "hej då", "adjö", "vi ses", "vi hörs", "vi ses snart",
    "varsågod", "varsågod och sitt", "varsågod och sätt dig", "ja tack", "nej tack", "okej tack",
    "bra", "okej", "ja", "nej", "mm", "mhm", "jaha", "jaså", "just det", "precis", "absolut",
    "exakt", "japp", "förstår", "jag förstår"};

const std::vector<std::string> kDefaultFillerWords = {
    "ehm",  "öh",    "öhm",    "eh", "ah", "uhm",        "um",          "hmm",          "liksom",
    "typ",  "alltså", "asså", "ba", "bara", "så att säga", "på nåt sätt", "på något sätt"};

std::vector<std::string> list_setting(const nlohmann::json& config, const char* key,
                                      const std::vector<std::string>& fallback) {
    if (!config.is_object() || !config.contains(key) || !config[key].is_array()) return fallback;
    std::vector<std::string> out;
    for (auto& v : config[key])
        if (v.is_string()) out.push_back(v.get<std::string>());
    return out;
}

bool in_list(const std::vector<std::string>& list, const std::string& s) {
    return std::find(list.begin(), list.end(), s) != list.end();
}

std::string collapse_space(const std::string& s) {
    static const NoteRegex ws(R"(\s+)");
    return utf8_strip(ws.replace_all(s, " "));
}

std::string lower_text(const Segment& s) { return utf8_lower(utf8_sanitize(s.text)); }

// "Ja" or "Nej" on its own answers the question before it: it is kept, and filed with it.
bool is_yes_no(const std::string& lower) { return lower == "ja" || lower == "nej"; }

const std::vector<std::string> kNegations = {"inte", "ej", "ingen", "inga", "aldrig", "utan"};
constexpr std::size_t kNegationReach = 3;  // words before or after a keyword

struct Word {
    std::size_t begin, end;  // bytes of the clause
    std::string bare;        // without surrounding punctuation
};

std::vector<Word> clause_words(const std::string& clause) {
    std::vector<Word> out;
    std::size_t i = 0;
    while (i < clause.size()) {
        while (i < clause.size() && std::isspace(static_cast<unsigned char>(clause[i]))) ++i;
        std::size_t b = i;
        while (i < clause.size() && !std::isspace(static_cast<unsigned char>(clause[i]))) ++i;
        if (i > b) out.push_back({b, i, strip_chars(clause.substr(b, i - b), "\"'()»«”“")});
    }
    return out;
}

bool negated_at(const std::vector<Word>& words, std::size_t begin, std::size_t end) {
    std::size_t first = words.size(), last = 0;
    for (std::size_t k = 0; k < words.size(); ++k) {
        if (words[k].end <= begin || words[k].begin >= end) continue;
        first = std::min(first, k);
        last = std::max(last, k);
    }
    if (first == words.size()) return false;
    auto negation = [&](std::size_t k) { return in_list(kNegations, words[k].bare); };
    for (std::size_t k = first >= kNegationReach ? first - kNegationReach : 0; k < first; ++k)
        if (negation(k)) return true;
    for (std::size_t k = last + 1; k < words.size() && k <= last + kNegationReach; ++k)
        if (negation(k)) return true;
    return false;
}

// Whether `keyword` starts a word of a clause and is not negated there ("ingen remiss
// behövs", "jag remitterar inte nu").
bool affirmed_in(const std::string& clause, const std::vector<Word>& words,
                 const std::string& keyword) {
    std::string k = utf8_strip(keyword);
    for (std::size_t pos : word_start_matches(clause, keyword))
        if (!negated_at(words, pos, pos + k.size())) return true;
    return false;
}

}  // namespace

std::pair<int, int> count_speaker_cues(const std::string& lower_text,
                                       const std::vector<std::string>& doctor_cues,
                                       const std::vector<std::string>& patient_cues) {
    auto count = [&](const std::vector<std::string>& cues) {
        std::set<std::string> distinct(cues.begin(), cues.end());
        int n = 0;
        for (auto& c : distinct)
            if (!c.empty() && contains(lower_text, c)) ++n;
        return n;
    };
    return {count(doctor_cues), count(patient_cues)};
}

JournalStructurer::JournalStructurer(const nlohmann::json& config)
    : headings(list_setting(config, "journal_headings", kDefaultHeadings)),
      filter_phrases_(list_setting(config, "filter_phrases", kDefaultFilterPhrases)),
      filler_words_(list_setting(config, "filler_words", kDefaultFillerWords)) {}

Segments JournalStructurer::_filter_phrases(const Segments& segments) const {
    static const NoteRegex punct_run(R"([.,!?…:;\-–—]+)");
    static const NoteRegex punct_one(R"([.,!?…:;\-–—])");
    static const NoteRegex sentence_break(R"([.,!?;]+)");
    static const NoteRegex comma_space_run(R"([,\s]{2,})");
    std::vector<std::unique_ptr<NoteRegex>> fillers;
    for (auto& w : filler_words_)
        if (!w.empty())
            fillers.push_back(
                std::make_unique<NoteRegex>("(?<!\\w)" + NoteRegex::escape(w) + "(?!\\w)", true));

    Segments kept;
    std::size_t dropped = 0;
    for (const auto& seg : segments) {
        std::string text = utf8_strip(utf8_sanitize(seg.text));
        std::string low = utf8_lower(text);
        std::string cleaned = collapse_space(punct_run.replace_all(low, " "));
        const bool answer = is_yes_no(cleaned);
        if (!answer && in_list(filter_phrases_, cleaned)) {
            ++dropped;
            continue;
        }
        std::vector<std::string> parts;
        for (auto& p : sentence_break.split(low)) {
            std::string t = utf8_strip(p);
            if (!t.empty()) parts.push_back(t);
        }
        bool all_phrases = !parts.empty() && std::all_of(parts.begin(), parts.end(), [&](auto& p) {
            return in_list(filter_phrases_, utf8_strip(punct_one.replace_all(p, "")));
        });
        if (all_phrases && !answer) {
            ++dropped;
            continue;
        }
        for (auto& f : fillers) text = f->replace_all(text, "");
        text = comma_space_run.replace_all(text, ", ");
        std::string prev;
        while (prev != text) {
            prev = text;
            text = strip_chars(utf8_strip(text), ",.");
        }
        text = collapse_space(text);
        if (split_words(text).size() < 2 && !answer) {
            ++dropped;
            continue;
        }
        Segment copy = seg;
        copy.text = text;
        kept.push_back(std::move(copy));
    }
    if (dropped) llm_log("Filtrerade bort " + std::to_string(dropped) + " artighetsfraser/korta segment");
    return kept;
}

Segments JournalStructurer::_reduce_repetitions(const Segments& segments) const {
    if (segments.size() < 2) return segments;
    auto distinct = [](const std::string& s) {
        auto w = split_words(s);
        return std::set<std::string>(w.begin(), w.end());
    };
    Segments kept{segments.front()};
    std::size_t dropped = 0;
    for (std::size_t i = 1; i < segments.size(); ++i) {
        std::string a = utf8_strip(lower_text(segments[i]));
        if (is_yes_no(a)) {
            kept.push_back(segments[i]);
            continue;
        }
        std::set<std::string> wa = distinct(a);
        bool repeat = false;
        std::size_t from = kept.size() > 5 ? kept.size() - 5 : 0;
        for (std::size_t k = from; k < kept.size() && !repeat; ++k) {
            std::string b = utf8_strip(lower_text(kept[k]));
            if (a == b) {
                repeat = true;
            } else if (utf8_length(a) > 10 && utf8_length(b) > 10) {
                std::set<std::string> wb = distinct(b);
                std::size_t shared = 0;
                for (auto& w : wa) shared += wb.count(w);
                std::size_t most = std::max(wa.size(), wb.size());
                repeat = most > 0 && static_cast<double>(shared) / static_cast<double>(most) > 0.75;
            }
        }
        if (repeat)
            ++dropped;
        else
            kept.push_back(segments[i]);
    }
    if (dropped) llm_log("Reducerade " + std::to_string(dropped) + " upprepningar");
    return kept;
}

bool JournalStructurer::_detect_sick_leave(const Segments& segments,
                                           const NotePromptView& view) const {
    if (view.lang != "sv") return false;
    std::vector<std::string> texts;
    for (auto& s : segments) texts.push_back(lower_text(s));
    std::string all = join(texts, " ");
    for (auto& k : SICK_LEAVE_KEYWORDS)
        if (contains_at_word_start(all, k)) return true;
    return false;
}

std::string JournalStructurer::_guess_speaker(const Segment& segment,
                                              const NotePromptView& view) const {
    const std::string& sp = segment.speaker;
    if (!sp.empty() && (sp == view.speaker_doctor || sp == view.speaker_patient || sp == "Läkare" ||
                        sp == "Patient" || sp == "Doctor"))
        return sp;
    const auto& dc = view.doctor_cues.empty() ? DOCTOR_CUES : view.doctor_cues;
    const auto& pc = view.patient_cues.empty() ? PATIENT_CUES : view.patient_cues;
    auto [d, p] = count_speaker_cues(lower_text(segment), dc, pc);
    if (d > p) return view.speaker_doctor;
    if (p > d) return view.speaker_patient;
    return {};
}

nlohmann::ordered_json JournalStructurer::_detect_actions_rule_based(const Segments& segments) const {
    // Clauses end at a segment's end and at . , ! ? ; : so that a negation reaches only its own
    // clause. A blank closes each, so that "hb " also matches at the end.
    static const NoteRegex clause_break(R"([.,!?;:]+)");
    std::vector<std::pair<std::string, std::vector<Word>>> clauses;
    for (auto& s : segments)
        for (auto& c : clause_break.split(lower_text(s))) {
            std::string clause = c + " ";
            auto words = clause_words(clause);
            clauses.emplace_back(std::move(clause), std::move(words));
        }
    nlohmann::ordered_json out = nlohmann::ordered_json::array();
    for (auto& [type, words] : ACTION_KEYWORDS) {
        std::vector<std::string> found;
        for (auto& w : words)
            if (std::any_of(clauses.begin(), clauses.end(),
                            [&](auto& c) { return affirmed_in(c.first, c.second, w); }))
                found.push_back(w);
        if (found.empty()) continue;
        if (found.size() > 5) found.resize(5);
        out.push_back({{"type", type}, {"text", join(found, ", ")}, {"rule_based", true}});
    }
    return out;
}

Note JournalStructurer::structure_rule_based(const Segments& segments) const {
    return structure_rule_based(segments, current_note_prompts());
}

Note JournalStructurer::structure_rule_based(const Segments& segments,
                                             const NotePromptView& view) const {
    Segments segs = _reduce_repetitions(_filter_phrases(segments));

    bool sick_leave = _detect_sick_leave(segs, view);
    if (sick_leave)
        llm_log("📋 Sjukintyg detekterat — genererar Funktionsnedsättning + Aktivitetsbegränsning");
    std::vector<std::string> active = headings;
    if (sick_leave)
        for (auto& h : DFA_HEADINGS)
            if (!in_list(active, h)) active.push_back(h);

    const KeywordTable& table =
        (view.lang != "sv" && !view.heading_keywords.empty()) ? view.heading_keywords : HEADING_KEYWORDS;

    std::map<std::string, std::vector<std::string>> placed;
    std::string previous;  // heading of the segment before
    for (const auto& seg : segs) {
        std::string low = lower_text(seg);
        std::string best;
        int best_score = 0;
        if (is_yes_no(utf8_strip(low)) && !previous.empty()) {
            placed[previous].push_back(seg.text);
            continue;
        }
        for (auto& [heading, words] : table) {
            if (!in_list(active, heading)) continue;
            std::set<std::string> distinct(words.begin(), words.end());
            int score = 0;
            for (auto& w : distinct)
                if (!w.empty() && contains_at_word_start(low, w)) ++score;
            if (in_list(DFA_HEADINGS, heading)) score *= 3;
            if (score > best_score) {
                best_score = score;
                best = heading;
            }
        }
        std::string speaker = _guess_speaker(seg, view);
        bool doctor = !speaker.empty() && (speaker == view.speaker_doctor || speaker == "Läkare");
        bool patient = !speaker.empty() && (speaker == view.speaker_patient || speaker == "Patient");
        if (best.empty()) best = doctor ? "Bedömning" : "Aktuellt";
        previous = best;

        auto& texts = placed[best];
        if (in_list(DFA_HEADINGS, best)) {
            if (patient)
                texts.push_back("Pat uppger: " + seg.text);
            else if (doctor)
                texts.insert(texts.begin(), seg.text);
            else
                texts.push_back(seg.text);
        } else {
            texts.push_back(seg.text);
        }
    }

    Note note = Note::object();
    for (auto& h : active) {
        auto it = placed.find(h);
        if (it != placed.end() && !it->second.empty()) note[h] = join(it->second, " ");
    }
    auto actions = _detect_actions_rule_based(segs);
    if (!actions.empty()) {
        llm_log("📋 " + std::to_string(actions.size()) + " åtgärd(er) detekterade (regelbaserad)");
        note["_actions"] = std::move(actions);
    }
    return note;
}

namespace {

std::string display_text(const Note& value) {
    if (value.is_string()) return value.get<std::string>();
    if (value.is_null()) return {};
    if (value.is_array()) {
        std::vector<std::string> lines;
        for (auto& v : value) lines.push_back(v.is_string() ? v.get<std::string>() : v.dump());
        return join(lines, "\n");
    }
    return value.dump();
}

}  // namespace

std::string JournalStructurer::format_for_display(const Note& journal) {
    std::vector<std::string> lines;
    if (!journal.is_object()) return {};
    for (auto& [heading, value] : journal.items()) {
        if ((!heading.empty() && heading[0] == '_') || in_list(DFA_HEADINGS, heading) ||
            heading == "Remisstext")
            continue;
        std::string text = display_text(value);
        if (utf8_strip(text).empty()) continue;
        lines.insert(lines.end(), {heading, text, ""});
    }
    std::vector<std::string> dfa;
    for (auto& h : DFA_HEADINGS) {
        if (!journal.contains(h)) continue;
        std::string text = display_text(journal[h]);
        if (utf8_strip(text).empty()) continue;
        dfa.insert(dfa.end(), {h, text, ""});
    }
    if (!dfa.empty()) {
        lines.push_back("═══ Sjukintyg (DFA-kedjan) ═══");
        lines.push_back("");
        lines.insert(lines.end(), dfa.begin(), dfa.end());
    }
    return join(lines, "\n");
}

}  // namespace omb::engine
