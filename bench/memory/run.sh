#!/bin/sh
# Peak memory of a file transcription against the file's length: a 10-minute
# and a 2-hour recording (spoken Swedish repeated, as mp3) through
# `omb_transcribe transcribe` with a tiny generated model that hears one
# sentence, so that the figures show the audio's share rather than the
# network's. Prints each run's peak resident size (with its wall time, load
# and steal) and the difference, which should stay within 100 MB. The files are made here, into BUILD/bench-memory.
#   bench/memory/run.sh [BUILD_DIR] [LENGTHS_IN_SECONDS...]
set -eu
here=$(cd "$(dirname "$0")/../.." && pwd)
build=$(cd "${1:-$here/build}" && pwd)
[ $# -ge 1 ] && shift
[ $# -ge 1 ] || set -- 600 7200
cli=$build/bin/omb_transcribe
[ -x "$cli" ] || { echo "build omb_transcribe first ($cli)"; exit 1; }
work=$build/bench-memory
mkdir -p "$work"
cd "$work"

sentence="Patienten har ont i magen sedan i morse."
if [ ! -s part16.wav ]; then
    espeak-ng -v sv -s 150 -w part.wav "Patienten söker för bröstsmärta vid ansträngning sedan två veckor. \
Smärtan strålar ut i vänster arm och går över i vila. Hon har högt blodtryck." 2>/dev/null
    sox part.wav -r 16000 -c 1 part16.wav pad 0 1.5
fi
export HF_HUB_CACHE="$work/cache" HF_ENDPOINT=http://127.0.0.1:9
[ -d cache/models--bench--say ] || /usr/bin/python3 "$here/tests/engine/whisper/tools/say_model.py" cache bench/say \
    --say "$sentence" >/dev/null

# Peak resident size (kB) of a command, from the kernel's accounting of its
# children, then its wall time, the load average before and after, and the
# share of CPU time the hypervisor took meanwhile (steal).
peak() {
    /usr/bin/python3 - "$@" <<'PY'
import os, resource, subprocess, sys, time
def stat():
    f = [int(x) for x in open("/proc/stat").readline().split()[1:]]
    return sum(f[:8]), f[7]
load0, (all0, steal0), t0 = os.getloadavg()[0], stat(), time.monotonic()
with open("run.log", "w") as log:
    rc = subprocess.run(sys.argv[1:], stdout=log, stderr=subprocess.STDOUT).returncode
if rc != 0:
    sys.exit("%s failed (%d); see run.log" % (sys.argv[1], rc))
t1, (all1, steal1) = time.monotonic(), stat()
print(resource.getrusage(resource.RUSAGE_CHILDREN).ru_maxrss, "%.1f" % (t1 - t0), "%.1f" % load0,
      "%.1f" % os.getloadavg()[0], "%.1f" % (100.0 * (steal1 - steal0) / max(1, all1 - all0)))
PY
}

first=""
for secs in "$@"; do
    file=speech$secs.mp3
    if [ ! -s "$file" ]; then
        # Ten minutes from the passage, longer files from ten-minute pieces
        # (sox holds every input open at once).
        if [ ! -s base600.wav ]; then
            n=$(awk -v l="$(soxi -D part16.wav)" 'BEGIN { print int(600 / l) + 1 }')
            # shellcheck disable=SC2046
            sox $(yes part16.wav | head -n "$n") base600.wav trim 0 600
        fi
        n=$(awk -v s="$secs" 'BEGIN { print int((s + 599) / 600) }')
        # shellcheck disable=SC2046
        sox $(yes base600.wav | head -n "$n") long.wav trim 0 "$secs"
        ffmpeg -nostdin -loglevel error -y -i long.wav -c:a libmp3lame -b:a 64k "$file"
        rm -f long.wav
    fi
    figures=$(peak "$cli" transcribe -f "$file" -m bench/say)
    read -r kb wall load0 load1 steal <<EOF
$figures
EOF
    segs=$(grep -c '^\[' run.log || true)
    awk -v s="$secs" -v k="$kb" -v n="$segs" -v t="$wall" -v l0="$load0" -v l1="$load1" -v st="$steal" 'BEGIN {
        printf "%6d s of audio: peak RSS %7.1f MB (%d segments), %.1f s, load average %.1f -> %.1f, steal %.1f %%\n",
            s, k / 1024, n, t, l0, l1, st }'
    if [ -z "$first" ]; then first=$kb; first_secs=$secs; fi
    last=$kb
    last_secs=$secs
done
if [ "$last_secs" != "$first_secs" ]; then
    awk -v a="$first" -v b="$last" -v sa="$first_secs" -v sb="$last_secs" 'BEGIN {
        d = (b - a) / 1024
        printf "%s s minus %s s: %+.1f MB (target: at most +100 MB: %s; file mode, mp3, tiny generated model)\n",
            sb, sa, d, d <= 100 ? "met" : "NOT met" }'
fi
