// The Hugging Face hub cache (models--ORG--NAME/{refs,snapshots,blobs}) and
// the download of the files a model needs to run, from HF_ENDPOINT.
#pragma once

#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

#include "hf_transport.h"

namespace whisper::hf {

class HubError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// HF_HUB_CACHE, else $HF_HOME/hub, else ~/.cache/huggingface/hub (empty
// values count as unset).
std::filesystem::path default_cache_dir();
// HF_ENDPOINT without a trailing slash, else https://huggingface.co.
std::string default_endpoint();

// "ORG/NAME" with each part of letters, digits, '.', '_' and '-', starting and
// ending with a letter or digit, no "--" or ".." and at most 96 characters.
bool is_valid_repo_id(std::string_view id);
// A branch or tag name, or a commit id: the same characters, no "..".
bool is_valid_revision(std::string_view rev);
// A relative path in a repository: '/'-separated parts of the characters
// above, none of them "." or "..".
bool is_valid_repo_file(std::string_view name);

// The files the runtime reads: config.json, preprocessor_config.json,
// model.bin, tokenizer.json and vocabulary.* at the top of the repository.
bool is_runtime_file(std::string_view name);

// <cache>/models--ORG--NAME. Throws HubError for an invalid id.
std::filesystem::path repo_folder(const std::filesystem::path& cache, const std::string& repo_id);

// The snapshot folder that refs/<revision> names (a commit id is used as is);
// without the ref, the only snapshot folder, else the most recently changed.
// No network. Empty when the model is not in the cache.
std::optional<std::filesystem::path> find_snapshot(const std::filesystem::path& cache, const std::string& repo_id,
                                                   const std::string& revision = "main");

// True when the folder holds what loading needs: config.json, tokenizer.json
// and the weights (model.bin or model.safetensors), each readable.
bool has_runtime_files(const std::filesystem::path& snapshot);

struct DownloadOptions {
    std::string endpoint;               // empty: default_endpoint()
    std::filesystem::path cache_dir;    // empty: default_cache_dir()
    std::string revision = "main";
    long stall_timeout_s = 60;          // a transfer that receives nothing this long fails
    long connect_timeout_s = 30;
    int attempts = 3;                   // per file; later attempts resume
    // Called during each file's transfer (bytes of that file so far and its size).
    std::function<void(const std::string& file, std::uint64_t done, std::uint64_t total)> progress;
    // The HTTP client; needed only when something must be downloaded.
    HttpTransport* transport = nullptr;
};

// The snapshot folder of `repo_id` with the runtime's files, downloading the
// missing ones. Makes no request when the cache already holds them. Each file
// is checked against the size and checksum the hub reports before it is
// placed; a failed check leaves nothing in the snapshot. Throws HubError.
std::filesystem::path ensure_runtime_files(const std::string& repo_id, const DownloadOptions& options = {});

// The bytes of the files ensure_runtime_files fetches for `repo_id` (all of
// them, whatever the cache holds), from the hub's file metadata. Throws HubError.
std::uint64_t runtime_download_size(const std::string& repo_id, const DownloadOptions& options = {});

}  // namespace whisper::hf
