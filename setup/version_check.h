// The maker's service as the update check and the model configuration reach
// it: its base address, the version rule, and the /version and /models calls.
// No Tk here; the calls may run on any thread.
#pragma once

#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

namespace omb::setup {

// The service's base address from the settings (`service_url`;
// OMBRIX_SERVICE_URL wins): https, or plain http to this machine only.
// Empty when none is set or it breaks that rule; `problem` then says why.
std::string service_base(const nlohmann::ordered_json& settings, std::string* problem = nullptr);

// True when `remote` is a newer version than `local`. Each "."-separated
// piece must be one or more ASCII digits (any length, compared as numbers);
// any other piece (empty, signed, spaced) makes the answer false.
bool _version_is_newer(std::string_view remote, std::string_view local);

// A reply field as text: "" when missing or not a string.
std::string reply_text(const nlohmann::ordered_json& reply, const char* field);

// The banner's note: `changelog_sv` when present (even empty), else `changelog_en`.
std::string changelog_note(const nlohmann::ordered_json& reply);

// An address from the service that may go to the browser: https only, and
// one the opener accepts; else `fallback`.
std::string browser_url(const std::string& url, const std::string& fallback);
// An address a download may come from: https, or plain http to this machine
// (as for the service itself).
bool download_url_allowed(const std::string& url);

// GET {base}/version with the User-Agent "Ombrix/{version}" and
// X-App-Version headers, 5 s. Throws std::runtime_error on any failure (no
// connection, an HTTP error, a body that is not a JSON object).
nlohmann::ordered_json fetch_version(const std::string& base, const std::string& app_version,
                                     double timeout_s = 5.0);

// GET {base}/models with the User-Agent header only, 5 s; throws like fetch_version.
nlohmann::ordered_json fetch_models(const std::string& base, const std::string& app_version,
                                    double timeout_s = 5.0);

}  // namespace omb::setup
