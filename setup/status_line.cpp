#include "setup/status_line.h"

#include "platform/utf8.h"

#include <array>

namespace omb::setup {

std::optional<std::string> status_line_text(std::string_view msg) {
    static constexpr std::array<std::string_view, 6> kHidden = {"Kommando:", "returncode:", "stdout:",
                                                                "stderr:",   "Kör:",        "Stoppar"};
    std::string line = utf8_strip(utf8_sanitize(msg));
    for (auto prefix : kHidden)
        if (std::string_view(line).substr(0, prefix.size()) == prefix) return std::nullopt;
    return line;
}

void upg_log_msg(std::string_view msg, const std::function<void(std::string)>& post_to_gui) {
    if (auto text = status_line_text(msg); text && post_to_gui) post_to_gui(std::move(*text));
}

}  // namespace omb::setup
