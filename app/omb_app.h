// OmbrixApp: the one application object. It owns the data store and, as the
// program grows, the window, the pages and all their state; each subsystem
// adds its members here (or in a per-page class holding a reference to it).
#pragma once

#include <filesystem>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "app/data_manager.h"
#include "app/ui_strings.h"

namespace omb::app {

class OmbrixApp {
public:
    // Loads the data file (a missing one is created; a failure to create it
    // throws and ends start-up through the crash log).
    explicit OmbrixApp(const std::filesystem::path& data_file);
    // Over DATA_FILE, as the program starts it.
    OmbrixApp();
    virtual ~OmbrixApp() = default;
    OmbrixApp(const OmbrixApp&) = delete;
    OmbrixApp& operator=(const OmbrixApp&) = delete;

    // Takes the constructed window to a running program and returns when the
    // event loop ends.
    virtual void run();

    // Settings (nytt_items -> _settings). Each write saves the whole file.
    void _set_setting(std::string_view key, ojson value);
    std::string _get_ai_consent() const;
    void _set_ai_consent(std::string_view value);

    // UI texts from the English pack.
    std::string _p(std::string_view key, std::string_view fallback = "") const {
        return omb::_p(key, fallback);
    }
    std::string _p(std::string_view key, std::string_view fallback,
                   const std::vector<PArg>& values) const {
        return omb::_p(key, fallback, values);
    }

    DataManager& data() { return *data_; }
    const DataManager& data() const { return *data_; }

private:
    std::unique_ptr<DataManager> data_;
};

}  // namespace omb::app
