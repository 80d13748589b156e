// Icons by name: file icons from the optional `icons` folder beside the
// program (PNG first, then GIF) and the drawn icon set. This build has no
// imaging facility, so nothing is drawn and PNG files are skipped; every
// caller shows its text or emoji when it gets no image.
#pragma once

#include <filesystem>
#include <map>
#include <mutex>
#include <string>
#include <utility>
#include <vector>

#include "tk/interp.h"

namespace omb::icons {

// The `icons` folder beside the running program.
std::filesystem::path default_icons_dir();

class IconStore {
public:
    IconStore(tk::Interp& tk, std::filesystem::path dir = default_icons_dir());

    // Chooses the light or dark palette and empties the drawn-icon cache.
    void preload_icons(bool light = true);
    // The drawn icon as a Tk image name, "" when there is none.
    std::string get_icon(const std::string& name, int size = 20);
    static std::vector<std::string> get_icon_names();
    // Whether icons can be drawn (needs the imaging facility).
    static bool icon_available();
    // The file icon as a Tk image name, "" when there is none.
    std::string get_gif_icon(const std::string& name, int size = 20);
    std::vector<std::string> get_gif_icon_names() const;
    void clear_gif_cache();

    // The file icon, else the drawn icon, else "".
    std::string icon(const std::string& name, int size = 18);

    // The padlock of the button locks, "" when there is none. Only a found
    // image is kept, so a later lock tries (and reports) again.
    std::string get_lock_icon(int size = 20);

    // A Tk button or label showing the icon left of nothing, or else the
    // fallback text; `options` go to the widget. Returns the widget path.
    std::string icon_btn(const std::string& parent, const std::string& icon_name, const std::string& fallback_text,
                         int size = 18, std::initializer_list<tk::Arg> options = {});
    std::string icon_label(const std::string& parent, const std::string& icon_name, const std::string& fallback_text,
                           int size = 18, std::initializer_list<tk::Arg> options = {});

    const std::filesystem::path& dir() const { return dir_; }

private:
    tk::Interp& tk_;
    std::filesystem::path dir_;
    std::mutex cache_lock_;
    bool is_light_ = true;
    std::map<std::pair<std::string, int>, std::string> gif_cache_;
    std::map<int, std::string> lock_icons_;  // _lock_icon_<size>
    std::string icon_widget(const char* type, const std::string& parent, const std::string& icon_name,
                            const std::string& fallback_text, int size, std::initializer_list<tk::Arg> options);
};

}  // namespace omb::icons
