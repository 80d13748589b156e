// One page's watch loop on its own thread: reads the stored results back,
// then every poll lists the folder and turns each stable audio file into a
// result file beside it, one file at a time. No Tk here: everything the page
// shows goes through the listener.
#pragma once

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <filesystem>
#include <memory>
#include <mutex>
#include <string>

#include "workspaces/watch_folder_seams.h"

namespace omb::workspaces {

// What makes a file the same file for the loop: its size and modification time.
struct FileKey {
    std::uintmax_t size = 0;
    long long mtime_ns = 0;
    bool operator==(const FileKey&) const = default;
};

class WatchLoop {
public:
    struct Options {
        PageKind page = PageKind::consultation;
        std::filesystem::path folder;
        TranscribeFile transcribe;
        ModelStep models;
        WatchTimings timings;
        std::shared_ptr<WatchListener> listener;
        // A loop told to stop; this one polls only once that one has ended.
        std::shared_ptr<WatchLoop> previous;
    };

    // Starts the loop's detached thread; it holds the loop until it ends.
    static std::shared_ptr<WatchLoop> start(Options options);

    // Tells the loop to stop: it finishes the file it is on and ends at its
    // next check; waits are cut short. It never resumes.
    void stop();
    bool stopping() const { return stop_.load(); }
    // Waits until the loop's thread has ended, at most `timeout`.
    bool wait_ended(std::chrono::milliseconds timeout);
    bool ended() const;
    const std::filesystem::path& folder() const { return options_.folder; }

    explicit WatchLoop(Options options);

private:
    void run();
    // False when told to stop before `d` passed.
    bool wait(std::chrono::milliseconds d);
    void pass();
    void process(const std::filesystem::path& path, const FileKey& key);
    void read_stored();
    std::filesystem::path write_result(const std::filesystem::path& audio, const FileKey& key,
                                       const std::string& bytes);

    Options options_;
    std::atomic<bool> stop_{false};
    mutable std::mutex mutex_;
    std::condition_variable cv_;
    bool ended_ = false;
    struct State;
    std::shared_ptr<State> state_;
};

}  // namespace omb::workspaces
