// Which speech models lie in the local model cache: one scan for every part of
// the program that offers, checks or lists installed speech models.
#pragma once

#include <filesystem>
#include <set>
#include <string>

namespace omb::engine {

// The model cache folder (HF_HUB_CACHE, else HF_HOME/hub, else
// ~/.cache/huggingface/hub): the same folder the loader reads from.
std::filesystem::path _get_hf_cache_dir();

// The ids "org/name" of the speech models in `cache_dir`: folders whose name
// begins with "models--" and contains "whisper" in any case; "models--" is
// removed and the rest split once at its first "--" (the hub layer's rule).
// A name without a second part, and a missing or unreadable folder, give nothing.
std::set<std::string> _list_installed_whisper_models(const std::filesystem::path& cache_dir);
std::set<std::string> _list_installed_whisper_models();

}  // namespace omb::engine
