// Who spoke when: speaker turns of a recording, given to the transcribed
// segments, and the two speakers named doctor and patient. The turns come
// from a speaker-diarisation library behind SpeakerTurnSource; this system
// ships none, so a Diarizer without a source stops with the install message.
#pragma once

#include "engine/pipeline/segment.h"

#include <nlohmann/json.hpp>

#include <functional>
#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

namespace omb::engine {

struct SpeakerTurn {
    double start = 0;  // seconds, two decimals
    double end = 0;
    std::string speaker;
};

// A loaded speaker-diarisation pipeline.
class SpeakerTurnSource {
public:
    virtual ~SpeakerTurnSource() = default;
    // One turn per speech track of the file; throws on failure.
    virtual std::vector<SpeakerTurn> turns(const std::string& audio_path, int num_speakers) = 0;
};

// Loads the library's pipeline with a Hugging Face token; throws on failure.
using SpeakerTurnLoader = std::function<std::shared_ptr<SpeakerTurnSource>(const std::string& hf_token)>;

// The diarisation library is not installed.
class DiarisationUnavailable : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

class Diarizer {
public:
    // `config`: the engine settings (hf_token). `loader`: none means the
    // library is missing.
    explicit Diarizer(const nlohmann::json& config = nlohmann::json::object(), SpeakerTurnLoader loader = nullptr);

    // Loads once, then returns the turns of the file. Throws
    // DiarisationUnavailable without the library, std::runtime_error without
    // a token or when the library fails.
    std::vector<SpeakerTurn> diarize(const std::string& audio_path, int num_speakers = 2);

    // Each segment gets the speaker of the turn that overlaps it longest (the
    // first on a tie), none when no turn overlaps.
    static Segments& assign_speakers(Segments& transcription_segments, const std::vector<SpeakerTurn>& speaker_segments);

    // The speaker who talked least becomes `doctor_label`, the next
    // `patient_label` (the physician asks and listens); others keep theirs.
    // Fewer than two speakers: nothing changes.
    static void label_speakers(Segments& segments, const std::string& doctor_label = "Läkare",
                               const std::string& patient_label = "Patient");

private:
    std::string hf_token_;
    SpeakerTurnLoader loader_;
    std::shared_ptr<SpeakerTurnSource> pipeline_;
    void load();
};

}  // namespace omb::engine
