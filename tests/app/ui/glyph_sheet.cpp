// Test tool: shows every fallback glyph of the shell in the fonts the program
// uses and saves a screenshot of the screen (needs ImageMagick's import).
// Usage: glyph_sheet OUT.png
#include <cstdio>
#include <cstdlib>
#include <iostream>
#include <string>
#include <vector>

#include <spawn.h>
#include <sys/wait.h>

#include "app/ui/glyphs.h"
#include "tk/fonts.h"
#include "tk/interp.h"

extern char** environ;

int main(int argc, char** argv) {
    if (argc != 2) {
        std::cerr << "usage: glyph_sheet OUT.png\n";
        return 2;
    }
    omb::tk::Interp tk;
    tk.eval("wm geometry . 900x700+0+0");
    int row = 0;
    for (const auto& g : omb::ui::fallback_glyphs()) {
        bool ok = omb::tk::glyphs_available(g.glyph);
        std::string shown = ok ? g.glyph : g.text;
        std::string l = tk.widget("label", ".", {"-text", shown + "  " + g.glyph + "  (" + g.name + (ok ? ")" : ", text)"),
                                             "-font", omb::tk::Font{"Segoe UI", 14}, "-anchor", "w"});
        tk.call({"grid", l, "-row", row % 22, "-column", row / 22, "-sticky", "w"});
        std::cout << g.name << ": " << (ok ? "glyph" : "text fallback") << "\n";
        ++row;
    }
    tk.update();
    tk.run_until([] { return false; }, 300);
    pid_t pid;
    const char* args[] = {"import", "-window", "root", argv[1], nullptr};
    if (posix_spawnp(&pid, "import", nullptr, nullptr, const_cast<char**>(args), environ) != 0) return 1;
    int status = 0;
    waitpid(pid, &status, 0);
    return WIFEXITED(status) ? WEXITSTATUS(status) : 1;
}
