#include "app/ui/omb_icons.h"

#include <algorithm>
#include <cctype>
#include <cmath>

#include "platform/log_sink.h"

namespace omb::icons {

namespace fs = std::filesystem;

namespace {

// Without an imaging facility nothing can be drawn or decoded from PNG.
constexpr bool kHasImaging = false;

void warn_no_imaging_once() {
    static std::once_flag once;
    std::call_once(once, [] {
        platform::log_line("  \xE2\x9A\xA0 omb_icons: no imaging support, drawn and PNG icons are off");
    });
}

}  // namespace

fs::path default_icons_dir() {
    std::error_code ec;
    fs::path exe = fs::read_symlink("/proc/self/exe", ec);
    return (ec ? fs::current_path() : exe.parent_path()) / "icons";
}

IconStore::IconStore(tk::Interp& tk, fs::path dir) : tk_(tk), dir_(std::move(dir)) {
    if (!kHasImaging) warn_no_imaging_once();
}

void IconStore::preload_icons(bool light) {
    std::lock_guard<std::mutex> lock(cache_lock_);
    is_light_ = light;
}

std::string IconStore::get_icon(const std::string& name, int size) { return {}; }

std::vector<std::string> IconStore::get_icon_names() {
    std::vector<std::string> names = {
        "record", "stop", "mic", "mic_white", "save", "copy", "trash", "info", "folder", "folder_open", "globe",
        "warning", "close", "robot", "back", "play", "search", "refresh", "collapse", "expand", "prev", "next",
        "maximize", "restore", "minimize", "spotlight", "hourglass", "check", "error", "download", "abort"};
    std::sort(names.begin(), names.end());
    return names;
}

bool IconStore::icon_available() { return kHasImaging; }

std::string IconStore::get_gif_icon(const std::string& name, int size) {
    const auto key = std::make_pair(name, size);
    {
        std::lock_guard<std::mutex> lock(cache_lock_);
        auto it = gif_cache_.find(key);
        if (it != gif_cache_.end()) return it->second;
    }
    std::error_code ec;
    if (fs::exists(dir_ / (name + ".png"), ec)) {
        platform::log_line("  \xE2\x9A\xA0 PNG icon load error (" + name + "): no imaging support");
        std::lock_guard<std::mutex> lock(cache_lock_);
        if (gif_cache_.empty()) platform::log_line("  GIF icons are used instead of PNG");
    }
    fs::path gif = dir_ / (name + ".gif");
    if (!fs::exists(gif, ec)) return {};
    std::string img;
    try {
        img = tk_.call({"image", "create", "photo", "-file", gif.string(), "-format", "gif"});
        int w = std::stoi(tk_.call({"image", "width", img}));
        if (size > 0 && w > size) {
            // Every k-th pixel; k is the ratio rounded half to even, at least 1.
            int k = std::max(1, static_cast<int>(std::nearbyint(static_cast<double>(w) / size)));
            std::string small = tk_.call({"image", "create", "photo"});
            tk_.call({small, "copy", img, "-subsample", k, k});
            tk_.call({"image", "delete", img});
            img = small;
        }
    } catch (const std::exception& e) {
        platform::log_line("  \xE2\x9A\xA0 GIF icon load error (" + name + "): " + e.what());
        if (!img.empty()) tk_.try_call({"image", "delete", img});
        return {};
    }
    std::lock_guard<std::mutex> lock(cache_lock_);
    gif_cache_[key] = img;
    return img;
}

std::vector<std::string> IconStore::get_gif_icon_names() const {
    std::vector<std::string> names;
    std::error_code ec;
    if (!fs::is_directory(dir_, ec)) return names;
    for (const auto& e : fs::directory_iterator(dir_, ec)) {
        std::string ext = e.path().extension().string();
        std::transform(ext.begin(), ext.end(), ext.begin(), [](unsigned char c) { return std::tolower(c); });
        if (ext == ".png" || ext == ".gif") names.push_back(e.path().stem().string());
    }
    std::sort(names.begin(), names.end());
    return names;
}

void IconStore::clear_gif_cache() {
    std::lock_guard<std::mutex> lock(cache_lock_);
    gif_cache_.clear();
}

std::string IconStore::icon(const std::string& name, int size) {
    std::string img = get_gif_icon(name, size);
    if (!img.empty()) return img;
    if (icon_available()) return get_icon(name, size);
    return {};
}

std::string IconStore::get_lock_icon(int size) {
    auto it = lock_icons_.find(size);
    if (it != lock_icons_.end()) return it->second;
    std::string img = icon("lock", size);
    if (!img.empty()) {
        platform::log_line("  [lock] Lock icon loaded (" + std::to_string(size) + "px)");
        lock_icons_[size] = img;
        return img;
    }
    // lock.png read directly needs the imaging facility, which this build lacks.
    // The miss is remembered, so the notice comes once, not at every lock.
    lock_icons_[size] = {};
    std::error_code ec;
    if (fs::exists(dir_ / "lock.png", ec))
        platform::log_line("  [lock] lock.png (" + std::to_string(size) + "px) from " + dir_.string() +
                           ": no imaging support");
    platform::log_line("  [lock] WARNING: lock.png could not be loaded");
    return {};
}

std::string IconStore::icon_widget(const char* type, const std::string& parent, const std::string& icon_name,
                                   const std::string& fallback_text, int size,
                                   std::initializer_list<tk::Arg> options) {
    std::string img = icon(icon_name, size);
    std::vector<tk::Arg> words;
    if (!img.empty()) {
        words = {tk::Arg("-image"), tk::Arg(img), tk::Arg("-compound"), tk::Arg("left")};
    } else {
        words = {tk::Arg("-text"), tk::Arg(fallback_text)};
    }
    words.insert(words.end(), options.begin(), options.end());
    std::string path = tk_.widget(type, parent);
    std::vector<tk::Arg> cfg{tk::Arg(path), tk::Arg("configure")};
    cfg.insert(cfg.end(), words.begin(), words.end());
    tk_.call(cfg);
    return path;
}

std::string IconStore::icon_btn(const std::string& parent, const std::string& icon_name,
                                const std::string& fallback_text, int size, std::initializer_list<tk::Arg> options) {
    return icon_widget("button", parent, icon_name, fallback_text, size, options);
}

std::string IconStore::icon_label(const std::string& parent, const std::string& icon_name,
                                  const std::string& fallback_text, int size,
                                  std::initializer_list<tk::Arg> options) {
    return icon_widget("label", parent, icon_name, fallback_text, size, options);
}

}  // namespace omb::icons
