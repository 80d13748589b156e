#include "ehr/tk_clipboard_task.h"

#include <chrono>
#include <condition_variable>
#include <iostream>
#include <memory>
#include <mutex>

#include "tk/clipboard.h"
#include "tk/interp.h"

namespace omb::ehr {

namespace {

struct Handoff {
    std::mutex m;
    std::condition_variable cv;
    bool done = false;
    bool ok = false;
};

}  // namespace

ClipboardSetter tk_clipboard_setter(tk::Interp& tk, double timeout_seconds) {
    return [&tk, timeout_seconds](const std::string& text) {
        auto h = std::make_shared<Handoff>();
        tk.post([&tk, h, text] {
            bool ok = false;
            try {
                tk::set_clipboard(tk, text);
                ok = true;
            } catch (const std::exception& e) {
                std::cerr << "Clipboard (Tk): " << e.what() << "\n" << std::flush;
            } catch (...) {
            }
            // Done also when it failed, so the worker does not wait out its time.
            std::lock_guard<std::mutex> lock(h->m);
            h->done = true;
            h->ok = ok;
            h->cv.notify_all();
        });
        std::unique_lock<std::mutex> lock(h->m);
        bool done = h->cv.wait_for(lock, std::chrono::duration<double>(timeout_seconds), [&] { return h->done; });
        if (!done) std::cerr << "Clipboard (Tk): ingen svar inom " << timeout_seconds << " s\n" << std::flush;
        return done && h->ok;
    };
}

}  // namespace omb::ehr
