// The default way a speech model is loaded: from the Hugging Face cache
// (downloading the runtime's files when they are missing), with the
// voice-activity model that ships beside the program.
#include "engine/hub_transport.h"
#include "engine/transcriber.h"

#include "engine/whisper/hf_hub.h"

#include <filesystem>
#include <unistd.h>

#include "engine/whisper/model.h"

namespace omb::engine {
namespace {

std::string program_dir() {
    std::error_code ec;
    auto exe = std::filesystem::read_symlink("/proc/self/exe", ec);
    return ec ? std::string() : exe.parent_path().string();
}

std::shared_ptr<const whisper::Model> load_network(const std::string& snapshot, const std::string& compute_type) {
    whisper::LoadOptions o;
    o.compute_type = compute_type;
    return whisper::load_model(snapshot, o);
}

// Where the model was looked for, what failed and what the user can do.
std::string not_available(const std::string& id, const std::filesystem::path& cache, const std::string& why) {
    std::string where = cache.string();
    bool in_cache = false;
    try {
        where = whisper::hf::repo_folder(cache, id).string();
        in_cache = whisper::hf::find_snapshot(cache, id).has_value();
    } catch (const std::exception&) {
        // An id the cache cannot hold: the hub's error says why.
    }
    return "Talmodellen " + id + " kunde inte laddas. " +
           (in_cache ? "Den finns i cachen (" + where + ") men saknar filer, "
                     : "Den finns inte i cachen (" + where + "), ") +
           "och hämtningen från " + whisper::hf::default_endpoint() + " misslyckades: " + why +
           ". Gör så här: anslut datorn till nätet och försök igen, eller välj en modell som redan är hämtad "
           "(cachen anges med HF_HUB_CACHE, servern med HF_ENDPOINT).";
}

// A cached file that does not read (cut off by an interrupted copy, a full disk):
// named, with the way to fetch it again.
std::string unreadable_in_cache(const std::string& id, const std::filesystem::path& cache,
                                const std::filesystem::path& snapshot, const std::string& why) {
    std::string folder = whisper::hf::repo_folder(cache, id).string();
    return "Talmodellen " + id + " i cachen (" + snapshot.string() + ") går inte att läsa: " + why +
           ". Filen är troligen avkortad. Ta bort mappen " + folder +
           " så hämtas modellen på nytt nästa gång den används.";
}

}  // namespace

std::shared_ptr<const SpeechModel> default_speech_model_loader(const std::string& model_id, const std::string& device,
                                                               const std::string& compute_type) {
    const std::string vad_path = whisper::vad::find_model_file("", program_dir());
    if (vad_path.empty())
        throw RuntimeNotInstalled("the Whisper runtime is not installed completely: silero_vad_v6.onnx is missing "
                                  "beside the program (" + program_dir() + "); run scripts/install-deps and rebuild");
    auto m = std::make_shared<SpeechModel>();
    m->id = model_id;
    m->device = device;
    m->compute_type = compute_type;
    const std::filesystem::path cache = whisper::hf::default_cache_dir();
    std::filesystem::path snapshot;
    try {
        whisper::hf::DownloadOptions download;
        download.transport = &hub_transport();
        snapshot = whisper::hf::ensure_runtime_files(model_id, download);
    } catch (const whisper::hf::HubError& e) {
        throw std::runtime_error(not_available(model_id, cache, e.what()));
    }
    m->vad = std::make_shared<const whisper::vad::SileroModel>(whisper::vad::SileroModel::load(vad_path));
    try {
        m->tokenizer =
            std::make_shared<const whisper::Tokenizer>(whisper::Tokenizer::load((snapshot / "tokenizer.json").string()));
        m->network = load_network(snapshot.string(), compute_type);
    } catch (const std::exception& e) {
        throw std::runtime_error(unreadable_in_cache(model_id, cache, snapshot, e.what()));
    }
    return m;
}

}  // namespace omb::engine
