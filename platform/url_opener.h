// Opening a web address in the user's browser.
//
// The opener (xdg-open, else the first known browser on PATH) is started with
// the address as its one argument, never through a shell, in a session of its
// own with standard input, output and error on /dev/null. The call does not
// wait for it: a thread of its own reaps it whenever it ends.
#pragma once

#include <string>
#include <string_view>

namespace omb::platform {

// True for an address the opener may be given: http:// or https:// with a
// host, and no spaces or control characters. Anything else (an option-like
// "-x", a file path, "javascript:") could make the opener do something else.
bool is_openable_url(std::string_view url);

// Starts the opener for `url`. False, with `*why` set, when the address is not
// openable, no opener is on PATH or it could not be started. True says only
// that the opener started, not that a page was shown.
bool open_url(const std::string& url, std::string* why = nullptr);

}  // namespace omb::platform
