// The one filter through which runtime output reaches the Settings page's
// status line: the latest line only, and none of the runner's own chatter.
#pragma once

#include <functional>
#include <optional>
#include <string>
#include <string_view>

namespace omb::setup {

// The trimmed line to show, or none when it is one of the runner's own
// lines ("Kommando:", "returncode:", "stdout:", "stderr:", "Kör:", "Stoppar").
std::optional<std::string> status_line_text(std::string_view msg);

// Filters `msg` and hands the text to `post_to_gui`, which must run its
// argument on the GUI thread; safe on any thread.
void upg_log_msg(std::string_view msg, const std::function<void(std::string)>& post_to_gui);

}  // namespace omb::setup
