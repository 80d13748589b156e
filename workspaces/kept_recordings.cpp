#include "workspaces/kept_recordings.h"

#include <atomic>
#include <chrono>
#include <cstdio>
#include <stdexcept>
#include <sys/stat.h>
#include <unistd.h>

#include "app/startup.h"
#include "engine/audio/wav_writer.h"

namespace omb::workspaces {

namespace fs = std::filesystem;

fs::path recordings_root() { return app::user_data_dir_path(app::Env::from_process()) / "recordings"; }

namespace {

void make_private_dir(const fs::path& p) {
    if (::mkdir(p.c_str(), 0700) != 0 && errno != EEXIST)
        throw std::runtime_error("cannot create " + p.string());
    ::chmod(p.c_str(), 0700);
}

}  // namespace

fs::path make_recording_folder() {
    const fs::path root = recordings_root();
    fs::create_directories(root.parent_path());
    make_private_dir(root);
    static std::atomic<unsigned> serial{0};
    const auto stamp = std::chrono::duration_cast<std::chrono::milliseconds>(
                           std::chrono::system_clock::now().time_since_epoch()).count();
    for (int attempt = 0; attempt < 100; ++attempt) {
        const fs::path dir = root / ("rec_" + std::to_string(stamp) + "_" + std::to_string(::getpid()) + "_" +
                                     std::to_string(serial++));
        if (::mkdir(dir.c_str(), 0700) == 0) return dir;
        if (errno != EEXIST) break;
    }
    throw std::runtime_error("cannot create a recording folder in " + root.string());
}

std::string write_kept_chunk(const fs::path& folder, const float* samples, std::size_t frames, int sample_rate,
                             int channels) {
    const std::string path = engine::write_chunk_wav(samples, frames, sample_rate, channels, folder.string());
    // The pipeline deletes its file once transcribed; the link keeps the audio.
    // One producer thread per recording: the count gives the chunk's place.
    std::error_code ec;
    int n = 0;
    for (fs::directory_iterator it(folder, ec), end; !ec && it != end; it.increment(ec))
        n += it->path().filename().string().rfind("kept_", 0) == 0;
    char name[32];
    std::snprintf(name, sizeof name, "kept_%04d.wav", n + 1);
    const fs::path kept = folder / name;
    ec.clear();
    fs::create_hard_link(path, kept, ec);
    if (ec) fs::copy_file(path, kept, ec);
    return path;
}

bool holds_audio(const fs::path& folder) {
    std::error_code ec;
    for (fs::directory_iterator it(folder, ec), end; !ec && it != end; it.increment(ec))
        if (it->path().filename().string().rfind("kept_", 0) == 0) return true;
    return false;
}

}  // namespace omb::workspaces
