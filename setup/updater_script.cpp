#include "setup/updater_script.h"

#include <sys/stat.h>

#include "platform/atomic_file.h"

namespace omb::setup {

namespace {

constexpr std::string_view kScript = R"SH(#!/bin/sh
# Ombrix updater: /bin/sh updater.sh PID SRC PROGDIR RESULT
set -u
if [ "$#" -ne 4 ]; then echo "usage: updater.sh PID SRC PROGDIR RESULT" >&2; exit 2; fi
pid=$1
src=$2
dst=$3
result=$4
work=$(dirname -- "$0")
backup=$work/backup
entries=$work/entries
journal=$work/journal
echo "Upgrading Ombrix..."

write_result() {
    mkdir -p -- "$(dirname -- "$result")" 2>/dev/null
    tmp=$result.tmp.$$
    if [ "$1" = ok ]; then
        printf '{"ok": true}\n' > "$tmp"
    else
        printf '{"ok": false, "reason": "%s"}\n' "$2" > "$tmp"
    fi
    mv -f -- "$tmp" "$result"
}

start_program() {
    if [ -f "$dst/ombrix" ] && [ -x "$dst/ombrix" ]; then
        if command -v setsid >/dev/null 2>&1; then
            setsid "$dst/ombrix" </dev/null >/dev/null 2>&1 &
        else
            "$dst/ombrix" </dev/null >/dev/null 2>&1 &
        fi
    fi
}

# Undoes the journal from its last line back: replaced files come back from
# the backup, added files and created folders go.
restore() {
    sed '1!G;h;$!d' "$journal" > "$work/undo" || return 1
    while IFS= read -r line; do
        kind=${line%% *}
        rel=${line#* }
        target=$dst/$rel
        case $kind in
            R) cp -p -- "$backup/$rel" "$target.omb-old.$$" && mv -f -- "$target.omb-old.$$" "$target" ;;
            A) rm -f -- "$target" ;;
            D) rmdir -- "$target" 2>/dev/null ;;
        esac
    done < "$work/undo"
}

fail() {
    echo "updater: $1" >&2
    restore
    write_result fail "$1"
    start_program
    exit 1
}

cd -- "$dst" || { write_result fail "the program folder cannot be entered"; exit 1; }

n=0
while kill -0 "$pid" 2>/dev/null; do
    n=$((n + 1))
    if [ "$n" -gt 150 ]; then
        write_result fail "the running program did not end within 30 seconds; nothing was changed"
        exit 1
    fi
    sleep 0.2
done

: > "$journal" || { write_result fail "cannot write in the update folder"; start_program; exit 1; }
mkdir -p -- "$backup" || fail "cannot make the backup folder"
(cd -- "$src" && find . -mindepth 1 \( -type d -o -type f \) -print) > "$entries" || fail "cannot list the new files"

while IFS= read -r path; do
    rel=${path#./}
    case $rel in
        omb_data.json|omb_data.json/*|omb_config.json|omb_config.json/*) continue ;;
        ombrix_debug.log|ombrix_debug.log/*|omb_crash.log|omb_crash.log/*) continue ;;
    esac
    from=$src/$rel
    target=$dst/$rel
    if [ -d "$from" ]; then
        if [ -d "$target" ] && [ ! -L "$target" ]; then continue; fi
        if [ -e "$target" ] || [ -L "$target" ]; then fail "a new folder would replace a file"; fi
        mkdir -- "$target" || fail "cannot make a folder"
        printf 'D %s\n' "$rel" >> "$journal"
        continue
    fi
    if [ -L "$target" ] || [ -d "$target" ]; then fail "a new file would replace a folder or link"; fi
    if [ -e "$target" ]; then
        mkdir -p -- "$(dirname -- "$backup/$rel")" || fail "cannot back up a file"
        cp -p -- "$target" "$backup/$rel" || fail "cannot back up a file"
        printf 'R %s\n' "$rel" >> "$journal"
    else
        printf 'A %s\n' "$rel" >> "$journal"
    fi
    if ! cp -p -- "$from" "$target.omb-new.$$"; then
        rm -f -- "$target.omb-new.$$"
        fail "cannot copy a new file"
    fi
    mv -f -- "$target.omb-new.$$" "$target" || { rm -f -- "$target.omb-new.$$"; fail "cannot put a new file in place"; }
done < "$entries"

write_result ok ""
start_program
exit 0
)SH";

}  // namespace

std::string_view updater_script_text() { return kScript; }

std::filesystem::path write_updater_script(const std::filesystem::path& folder) {
    const auto path = folder / "updater.sh";
    platform::write_file_atomic(path, kScript);
    ::chmod(path.c_str(), 0700);
    return path;
}

}  // namespace omb::setup
