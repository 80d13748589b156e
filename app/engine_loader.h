// Loading the speech-to-note engine in the background. The engine is linked
// into the program; "importing" it runs its importer: the function the engine
// registers that prepares it (checks its components, builds its tables) and
// returns its DEFAULT_CONFIG, throwing when the engine cannot be used. With
// no importer registered the import fails and HAS_TRANSCRIBE stays false.
#pragma once

#include <functional>
#include <string>

#include <nlohmann/json.hpp>

namespace omb::app {

using EngineImporter = std::function<nlohmann::ordered_json()>;

// Registers the engine's importer. Call before start_engine_loader (the
// program does this in main); a later call replaces it for later imports.
void set_engine_importer(EngineImporter importer);

// One import attempt: on success fills TRANSCRIBE_CONFIG from the engine's
// DEFAULT_CONFIG and sets HAS_TRANSCRIBE; on failure leaves it false. Sets the
// ready event either way. Prints nothing. May run again later (after the
// engine's components were installed) on a worker thread.
void _bg_import_transcribe();

// Starts _bg_import_transcribe once on a detached thread.
void start_engine_loader();

// Waits until the import attempt has ended or `timeout` seconds have passed,
// and returns HAS_TRANSCRIBE at that moment.
bool _ensure_transcribe(double timeout = 30.0);

// HAS_TRANSCRIBE: true once an import has succeeded. Engine entry points may
// be used only after this (or _ensure_transcribe) returned true.
bool has_transcribe();

// TRANSCRIBE_CONFIG, the engine settings shared by the whole window. Empty
// until the engine is loaded. Guarded by a lock: a recording copies it.
class TranscribeConfig {
public:
    nlohmann::ordered_json snapshot() const;
    nlohmann::ordered_json get(const std::string& key,
                               const nlohmann::ordered_json& fallback = nullptr) const;
    void set(const std::string& key, nlohmann::ordered_json value);
    // Copies every key of `defaults` in (existing keys are overwritten).
    void update(const nlohmann::ordered_json& defaults);
    void clear();
};
TranscribeConfig& TRANSCRIBE_CONFIG();

}  // namespace omb::app
