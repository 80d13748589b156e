#include "setup/first_run_wizard.h"

#include "app/settings_keys.h"
#include "app/engine_loader.h"
#include "app/startup.h"
#include "lang/omb_lang.h"
#include "app/ui/dialogs.h"
#include "engine/notes/omb_formats.h"
#include "platform/log_sink.h"
#include "setup/ollama_cli.h"
#include "tk/fonts.h"

#include <algorithm>
#include <memory>
#include <thread>

namespace omb::setup {

namespace key = app::settings_key;

const std::vector<std::pair<std::string_view, std::string_view>>& wizard_languages() {
    static const std::vector<std::pair<std::string_view, std::string_view>> list = {
        {"sv", "🇸🇪 Svenska"}, {"en", "🇬🇧 English"}, {"de", "🇩🇪 Deutsch"}, {"es", "🇪🇸 Español"},
        {"fr", "🇫🇷 Français"}, {"pt", "🇧🇷 Português"}, {"ja", "🇯🇵 日本語"}, {"ko", "🇰🇷 한국어"},
        {"it", "🇮🇹 Italiano"}, {"nl", "🇳🇱 Nederlands"}, {"tr", "🇹🇷 Türkçe"}, {"pl", "🇵🇱 Polski"},
        {"zh", "🇹🇼 中文"}, {"cs", "🇨🇿 Čeština"}, {"ro", "🇷🇴 Română"}, {"el", "🇬🇷 Ελληνικά"},
        {"no", "🇳🇴 Norsk"}, {"da", "🇩🇰 Dansk"}, {"fi", "🇫🇮 Suomi"}, {"hi", "🇮🇳 हिन्दी"},
        {"th", "🇹🇭 ไทย"}, {"vi", "🇻🇳 Tiếng Việt"}, {"id", "🇮🇩 Bahasa Indonesia"}, {"he", "🇮🇱 עברית"},
        {"sr", "🇷🇸 Српски"}, {"ar", "🇸🇦 العربية"}, {"bg", "🇧🇬 Български"}, {"ca", "🇪🇸 Català"},
        {"et", "🇪🇪 Eesti"}, {"hr", "🇭🇷 Hrvatski"}, {"hu", "🇭🇺 Magyar"}, {"ms", "🇲🇾 Bahasa Melayu"},
        {"sk", "🇸🇰 Slovenčina"}, {"sl", "🇸🇮 Slovenščina"}, {"uk", "🇺🇦 Українська"},
    };
    return list;
}

namespace {

constexpr const char* kTop = ".omb_first_run";
constexpr const char* kBg = "#F5F0E8";

struct Wizard {
    tk::Interp& tk;
    FirstRunSeams seams;
    std::string body = std::string(kTop) + ".body";
    std::string selected;  // language code
    bool fixed_size = false;
    bool finished = false;
    std::vector<tk::BindId> wheel;
    std::weak_ptr<Wizard> self;
    std::optional<HardwareInfo> hw;  // once the worker has read it
    bool hw_asked = false;
    // Joined before the wizard returns: it posts to `tk`, which may not outlive the wizard's caller.
    std::thread hw_reader;

    std::string text_setting(std::string_view k) {
        auto v = seams.get_setting(k);
        return v.is_string() ? v.get<std::string>() : "";
    }

    void clear() {
        for (auto& id : wheel) tk.unbind(id);
        wheel.clear();
        for (auto& child : split(tk.call({"winfo", "children", body}))) tk.destroy(child);
    }
    static std::vector<std::string> split(const std::string& s) {
        std::vector<std::string> out;
        std::size_t p = 0;
        while (p < s.size()) {
            std::size_t e = s.find(' ', p);
            if (e == std::string::npos) e = s.size();
            if (e > p) out.push_back(s.substr(p, e - p));
            p = e + 1;
        }
        return out;
    }

    void header(const std::string& step, const std::string& title) {
        tk.call({"label", body + ".step", "-text", step, "-font", tk::Font{"Segoe UI", 9}, "-fg", "#8A8278", "-bg", kBg});
        tk.call({"pack", body + ".step", "-anchor", "e", "-padx", 16, "-pady", 6});
        if (!seams.logo_image.empty()) {
            tk.call({"label", body + ".logo", "-image", seams.logo_image, "-bg", kBg});
            tk.call({"pack", body + ".logo"});
        }
        tk.call({"label", body + ".title", "-text", title, "-font", tk::Font{"Segoe UI", 16, true}, "-fg", "#2A231C",
                 "-bg", kBg});
        tk.call({"pack", body + ".title", "-pady", 4});
    }

    std::string button_row() {
        const std::string row = body + ".buttons";
        tk.call({"frame", row, "-bg", kBg});
        tk.call({"pack", row, "-side", "bottom", "-fill", "x", "-padx", 16, "-pady", 12});
        return row;
    }

    // Grows the window to what step 1 asks for, never beyond the screen, and
    // fixes its size the first time.
    void fit() {
        tk.call({"update", "idletasks"});
        int req = std::stoi(tk.call({"winfo", "reqheight", body}));
        int cur = std::stoi(tk.call({"winfo", "height", kTop}));
        int screen = std::stoi(tk.call({"winfo", "screenheight", kTop}));
        int target = std::min(std::max(cur, req + 4), screen - 120);
        if (target > cur) {
            tk.call({"wm", "geometry", kTop, "580x" + std::to_string(target)});
            cur = target;
        }
        if (!fixed_size) {
            fixed_size = true;
            tk.call({"wm", "minsize", kTop, 580, cur});
            tk.call({"wm", "maxsize", kTop, 580, cur});
        }
    }

    void step1() {
        clear();
        const std::string row = button_row();
        const std::string next = row + ".next";
        tk.call({"button", next, "-text", "Next →", "-font", tk::Font{"Segoe UI", 11, true}, "-fg", "white", "-bg",
                 "#C47B5A", "-activebackground", "#B06A4A", "-activeforeground", "white", "-state", "disabled"});
        tk.call({"pack", next, "-side", "right"});
        header("Step 1 of 2", "Choose your language");
        tk.call({"label", body + ".desc", "-text",
                 "This determines the language of transcription and journal format.\nYou can change this later in Settings.",
                 "-font", tk::Font{"Segoe UI", 10}, "-fg", "#4A4340", "-bg", kBg});
        tk.call({"pack", body + ".desc", "-pady", 4});

        const std::string holder = body + ".list", canvas = holder + ".canvas", bar = holder + ".bar";
        tk.call({"frame", holder, "-bg", kBg});
        tk.call({"pack", holder, "-fill", "both", "-expand", 1, "-padx", 16, "-pady", 6});
        tk.call({"canvas", canvas, "-bg", kBg, "-highlightthickness", 0, "-yscrollcommand", bar + " set"});
        tk.call({"scrollbar", bar, "-orient", "vertical", "-command", canvas + " yview"});
        tk.call({"pack", bar, "-side", "right", "-fill", "y"});
        tk.call({"pack", canvas, "-side", "left", "-fill", "both", "-expand", 1});
        const std::string inner = canvas + ".inner";
        tk.call({"frame", inner, "-bg", kBg});
        const std::string item = tk.call({canvas, "create", "window", 0, 0, "-window", inner, "-anchor", "nw"});
        tk.bind(inner, "<Configure>", [this, canvas](const tk::Event&) {
            tk.call({canvas, "configure", "-scrollregion", tk.call({canvas, "bbox", "all"})});
            return false;
        });
        tk.bind(canvas, "<Configure>", [this, canvas, item](const tk::Event& e) {
            tk.call({canvas, "itemconfigure", item, "-width", e.width});
            return false;
        });
        auto scroll = [this, canvas](int units) {
            if (tk.exists(canvas)) tk.call({canvas, "yview", "scroll", units, "units"});
            return true;
        };
        // The toplevel's tag is on every widget in it: the wheel works anywhere over the wizard.
        wheel.push_back(tk.bind(kTop, "<Button-4>", [scroll](const tk::Event&) { return scroll(-1); }));
        wheel.push_back(tk.bind(kTop, "<Button-5>", [scroll](const tk::Event&) { return scroll(1); }));
        wheel.push_back(tk.bind(kTop, "<MouseWheel>", [scroll](const tk::Event& e) {
            return scroll(e.delta > 0 ? -std::max(1, e.delta / 120) : std::max(1, -e.delta / 120));
        }));

        const auto& langs = wizard_languages();
        for (int c = 0; c < 3; ++c) tk.call({"grid", "columnconfigure", inner, c, "-weight", 1, "-uniform", "lang"});
        for (std::size_t i = 0; i < langs.size(); ++i) {
            const std::string b = inner + ".lang_" + std::string(langs[i].first);
            tk.call({"button", b, "-text", std::string(langs[i].second), "-font", tk::Font{"Segoe UI", 10}, "-bg",
                     "white", "-relief", "flat", "-padx", 12, "-pady", 8, "-highlightthickness", 0,
                     "-highlightbackground", "#C47B5A", "-highlightcolor", "#C47B5A"});
            tk.configure(b, {"-command", tk.command([this, code = std::string(langs[i].first), inner, next](
                                                       const std::vector<std::string>&) {
                select(inner, next, code);
                return std::string();
            }, "first-run wizard language", b)});
            tk.call({"grid", b, "-row", static_cast<int>(i / 3), "-column", static_cast<int>(i % 3), "-sticky", "ew",
                     "-padx", 2, "-pady", 2});
        }
        const std::string saved = text_setting(key::language);
        if (std::any_of(langs.begin(), langs.end(), [&](auto& l) { return l.first == saved; })) select(inner, next, saved);

        tk.configure(next, {"-command", tk.command([this](const std::vector<std::string>&) {
            if (selected.empty()) return std::string();
            seams.set_setting(key::language, selected);
            seams.set_setting(key::transcription_language, selected);
            if (seams.start_speech_download) seams.start_speech_download(selected);
            tk.after(0, [this] { step2(); });
            return std::string();
        }, "first-run wizard next", next)});
        fit();
    }

    void select(const std::string& inner, const std::string& next, const std::string& code) {
        if (!selected.empty() && tk.exists(inner + ".lang_" + selected))
            tk.configure(inner + ".lang_" + selected, {"-relief", "flat", "-highlightthickness", 0});
        selected = code;
        tk.configure(inner + ".lang_" + code, {"-relief", "solid", "-highlightthickness", 2});
        tk.configure(next, {"-state", "normal"});
    }

    void step2() {
        clear();
        const std::string row = button_row();
        header("Step 2 of 2", "Choose your processing method");
        const std::string box = body + ".hw";
        tk.call({"frame", box, "-bg", "#FAFAF7", "-highlightthickness", 1, "-highlightbackground", "#D4C5B0"});
        tk.call({"pack", box, "-fill", "x", "-padx", 24, "-pady", 6});
        tk.call({"label", box + ".label", "-text", "💻  Your computer: ", "-bg", "#FAFAF7", "-font", tk::Font{"Segoe UI", 10}});
        tk.call({"label", box + ".summary", "-text", "…", "-bg", "#FAFAF7", "-font", tk::Font{"Segoe UI", 10, true}});
        tk.call({"pack", box + ".label", box + ".summary", "-side", "left", "-pady", 6});

        const std::string var = "::omb_first_run_choice";
        tk.set_var(var, "local");
        const std::string cloud = body + ".cloud", local = body + ".local";
        auto panel = [&](const std::string& p, const std::string& value, const std::string& title, const char* fg,
                         const std::vector<std::string>& bullets) {
            tk.call({"frame", p, "-bg", "white", "-highlightthickness", 1, "-highlightbackground", "#D4C5B0"});
            tk.call({"pack", p, "-fill", "x", "-padx", 24, "-pady", 6});
            tk.call({"radiobutton", p + ".choice", "-text", title, "-variable", var, "-value", value, "-bg", "white",
                     "-fg", fg, "-font", tk::Font{"Segoe UI", 12, true}, "-anchor", "w"});
            tk.call({"pack", p + ".choice", "-fill", "x", "-padx", 8, "-pady", 4});
            int n = 0;
            for (auto& b : bullets) {
                const std::string l = p + ".b" + std::to_string(n++);
                tk.call({"label", l, "-text", b, "-bg", "white", "-fg", "#C47B5A", "-font", tk::Font{"Segoe UI", 9},
                         "-anchor", "w", "-justify", "left", "-wraplength", 480});
                tk.call({"pack", l, "-fill", "x", "-padx", 24});
            }
            // Filled in once the hardware is known.
            tk.call({"label", p + ".note", "-text", "", "-bg", "white", "-anchor", "w", "-font",
                     std::vector<std::string>{tk::resolve_family("Segoe UI"), "9", "italic"}});
        };
        panel(cloud, "cloud", "Anthropic AI (fastest, best quality)", "#C47B5A",
              {"•  Best journal quality, fastest (~5s)",
               "•  Text sent to Anthropic (USA) — user responsible for GDPR/HIPAA compliance"});
        panel(local, "local", "Local AI", "#2A231C",
              {"•  No internet connection required", "•  All data stays on your computer", "•  Slower"});
        auto borders = [this, var, cloud, local] {
            const bool c = tk.get_var(var) == "cloud";
            tk.configure(cloud, {"-highlightthickness", c ? 2 : 1, "-highlightbackground", c ? "#C47B5A" : "#D4C5B0"});
            tk.configure(local, {"-highlightthickness", c ? 1 : 2, "-highlightbackground", c ? "#D4C5B0" : "#6EA87A"});
            return std::string();
        };
        borders();
        for (auto& p : {cloud, local})
            tk.configure(p + ".choice", {"-command", tk.command([borders](const std::vector<std::string>&) {
                return borders();
            }, "first-run wizard choice", p)});

        tk.call({"button", row + ".back", "-text", "← Back", "-fg", "#2A231C", "-bg", "#D4C5B0", "-activebackground",
                 "#C4B5A0"});
        tk.configure(row + ".back", {"-command", tk.command([this](const std::vector<std::string>&) {
            tk.after(0, [this] { step1(); });
            return std::string();
        }, "first-run wizard back", row + ".back")});
        tk.call({"button", row + ".start", "-text", "Get started →", "-font", tk::Font{"Segoe UI", 11, true}, "-fg",
                 "white", "-bg", "#C47B5A", "-activebackground", "#B06A4A", "-activeforeground", "white"});
        tk.configure(row + ".start", {"-command", tk.command([this, var](const std::vector<std::string>&) {
            const std::string choice = tk.get_var(var);
            tk.after(0, [this, choice] { finish(choice); });
            return std::string();
        }, "first-run wizard finish", row + ".start")});
        tk.call({"pack", row + ".back", "-side", "left"});
        tk.call({"pack", row + ".start", "-side", "right"});
        if (hw) {
            show_hardware();
        } else if (!hw_asked) {
            // The card query may take seconds: the window stays responsive meanwhile.
            hw_asked = true;
            hw_reader = std::thread([&tk = tk, weak = self, read = seams.hardware] {
                HardwareInfo info;
                try {
                    info = read();
                } catch (const std::exception&) {
                    // The fallback description.
                }
                tk.post([weak, info] {
                    if (auto w = weak.lock()) {
                        w->hw = info;
                        w->show_hardware();
                    }
                });
            });
        }
    }

    // The summary and each panel's note, when step 2 is shown.
    void show_hardware() {
        const std::string cloud = body + ".cloud", local = body + ".local";
        if (!hw || !tk.exists(body + ".hw.summary")) return;
        tk.configure(body + ".hw.summary", {"-text", hw->summary});
        const char* recommended = "✨ Recommended for your computer";
        if (hw->tier == 1) {
            tk.configure(cloud + ".note", {"-text", recommended, "-fg", "#6EA87A"});
            tk.call({"pack", cloud + ".note", "-fill", "x", "-padx", 24, "-pady", 2, "-after", cloud + ".b0"});
        }
        tk.configure(local + ".note", {"-text", hw->tier >= 2 ? recommended : "⚠ Your computer may be too slow for local AI",
                                       "-fg", hw->tier >= 2 ? "#6EA87A" : "#C47B5A"});
        tk.call({"pack", local + ".note", "-fill", "x", "-padx", 24, "-pady", 2});
    }

    void finish(const std::string& choice) {
        if (!tk.exists(kTop)) return;
        seams.set_setting(key::ai_consent, choice);
        std::string lang = text_setting(key::language);
        if (lang.empty()) lang = "sv";
        app::APP_LANG = lang;
        if (!seams.get_setting(key::journal_format).is_string())
            seams.set_setting(key::journal_format, engine::get_default_format(lang));

        try {
            std::string speech = text_setting(key::transcription_language);
            seams.apply_speech_model(speech.empty() ? "sv" : speech);
        } catch (const std::exception&) {
            // The engine keeps its previous model and language.
        }

        bool complete = true;
        if (choice == "local" && !seams.find_ollama()) {
            LocalAiWizardSeams ai = seams.local_ai;
            if (ai.tiers.empty()) ai.tiers = wizard_models_for_language(lang);
            if (ai.hardware_summary.empty()) ai.hardware_summary = hw ? hw->summary : seams.hardware().summary;
            tk.try_call({"grab", "release", kTop});
            auto model = seams.local_ai_wizard(tk, std::move(ai));
            complete = model.has_value();
            if (model) {
                seams.set_setting(key::llm_model, *model);
                if (seams.use_local_model) seams.use_local_model(*model);
            }
        }
        if (complete) seams.set_setting(key::setup_complete, true);
        finished = true;
        if (tk.exists(kTop)) tk.destroy(kTop);
    }
};

}  // namespace

bool show_first_run_wizard(tk::Interp& tk, int start_step, FirstRunSeams seams) {
    if (!seams.hardware) seams.hardware = [] { return get_hw_info(); };
    if (!seams.find_ollama) seams.find_ollama = [] { return find_ollama(); };
    if (!seams.local_ai_wizard) seams.local_ai_wizard = show_local_ai_wizard;
    if (!seams.use_local_model)
        seams.use_local_model = [](const std::string& model) {
            // A still-loading engine would fill its settings over it afterwards.
            if (app::_ensure_transcribe(5.0)) app::TRANSCRIBE_CONFIG().set("llm_model", model);
        };
    if (!seams.apply_speech_model)
        seams.apply_speech_model = [](const std::string& code) {
            auto pack = lang::get_language(code);
            if (!pack) return;
            auto it = pack->find("whisper_model");
            if (it == pack->end() || !it->is_string() || it->get<std::string>().empty()) return;
            if (!app::_ensure_transcribe(5.0)) return;
            app::TRANSCRIBE_CONFIG().set("model", *it);
            app::TRANSCRIBE_CONFIG().set("language", code);
            platform::log_line("  Whisper: " + it->get<std::string>() + " (" + code + ")");
        };
    auto w = std::make_shared<Wizard>(Wizard{tk, std::move(seams)});
    w->self = w;
    // Also on an error path; the card query ends within its own time-out.
    struct JoinReader {
        Wizard& w;
        ~JoinReader() {
            if (w.hw_reader.joinable()) w.hw_reader.join();
        }
    } join_reader{*w};
    if (tk.exists(kTop)) tk.destroy(kTop);
    tk.call({"toplevel", kTop, "-bg", kBg});
    tk.call({"wm", "title", kTop, "Ombrix — First-Run Setup"});
    const int screen = std::stoi(tk.call({"winfo", "screenheight", kTop}));
    // Next must stay reachable on a small screen.
    tk.call({"wm", "geometry", kTop, "580x" + std::to_string(std::min(780, screen - 120))});
    tk.call({"wm", "resizable", kTop, 0, 0});
    ui::make_transient(tk, kTop);
    tk.call({"frame", w->body, "-bg", kBg});
    tk.call({"pack", w->body, "-fill", "both", "-expand", 1});
    tk.attach(kTop, w);
    if (start_step == 2) {
        w->selected = w->text_setting(app::settings_key::language);
        w->step2();
    } else {
        w->step1();
    }
    tk.try_call({"grab", "set", kTop});
    tk.call({"tkwait", "window", kTop});
    return w->finished;
}

}  // namespace omb::setup
