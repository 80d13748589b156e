// The one scan of the model cache for installed speech models.
#include "engine/installed_speech_models.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <unistd.h>

namespace fs = std::filesystem;
using omb::engine::_get_hf_cache_dir;
using omb::engine::_list_installed_whisper_models;

TEST(InstalledSpeechModels, FoldersOfTheCacheUnderHfHome) {
    const fs::path home = fs::temp_directory_path() / ("omb_hf_scan." + std::to_string(::getpid()));
    fs::remove_all(home);
    ::unsetenv("HF_HUB_CACHE");
    ::setenv("HF_HOME", home.c_str(), 1);
    EXPECT_EQ(_get_hf_cache_dir(), home / "hub");
    EXPECT_TRUE(_list_installed_whisper_models().empty()) << "a missing cache holds nothing";

    struct Case {
        const char* entry;
        const char* id;  // "" when it does not count
    };
    const Case cases[] = {
        {"models--KBLab--kb-whisper-small", "KBLab/kb-whisper-small"},
        {"models--Systran--faster-WHISPER-small.en", "Systran/faster-WHISPER-small.en"},
        {"models--org--name--whisper-extra", "org/name--whisper-extra"},  // further "--" stay in the name
        {"models--whisperonly", ""},                                     // no second part
        {"models--org--bert-base", ""},                                  // not a speech model
        {"datasets--org--whisper-set", ""},
        {"whisper--org--x", ""},
    };
    for (const Case& c : cases) fs::create_directories(home / "hub" / c.entry);
    std::ofstream(home / "hub" / "models--org--whisper-file") << "not a folder";
    std::set<std::string> want;
    for (const Case& c : cases)
        if (*c.id) want.insert(c.id);
    EXPECT_EQ(_list_installed_whisper_models(), want);

    // The cache named by HF_HUB_CACHE wins, as for the loader.
    ::setenv("HF_HUB_CACHE", (home / "other").c_str(), 1);
    EXPECT_EQ(_get_hf_cache_dir(), home / "other");
    EXPECT_TRUE(_list_installed_whisper_models().empty());
    ::unsetenv("HF_HUB_CACHE");
    ::unsetenv("HF_HOME");
    fs::remove_all(home);
}
