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
    whisper::hf::DownloadOptions download;
    download.transport = &hub_transport();
    const std::filesystem::path snapshot = whisper::hf::ensure_runtime_files(model_id, download);
    m->tokenizer = std::make_shared<const whisper::Tokenizer>(whisper::Tokenizer::load((snapshot / "tokenizer.json").string()));
    m->vad = std::make_shared<const whisper::vad::SileroModel>(whisper::vad::SileroModel::load(vad_path));
    m->network = load_network(snapshot.string(), compute_type);
    return m;
}

}  // namespace omb::engine
