#!/bin/sh
# Builds the 10-minute spoken fixture and a random model of the real `small`
# shapes (once, into build/bench-transcribe), then reports the real-time factor
# of file mode (beam 10, best-of 3) and live mode (beam 5) at 8 threads.
#   bench/transcribe/run.sh [BUILD_DIR] [THREADS]
set -eu
here=$(cd "$(dirname "$0")/../.." && pwd)
build=$(cd "${1:-$here/build}" && pwd)
threads=${2:-8}
work=$build/bench-transcribe
mkdir -p "$work"
cd "$work"

if [ ! -s speech600.wav ]; then
    espeak-ng -v sv -s 150 -w part.wav "Patienten söker för bröstsmärta vid ansträngning sedan två veckor. \
Smärtan strålar ut i vänster arm och går över i vila. Hon har högt blodtryck och tar losartan och metformin. \
Status: allmäntillstånd gott, hjärta regelbunden rytm utan blåsljud, lungor normala andningsljud." 2>/dev/null
    sox part.wav -r 16000 -c 1 part16.wav pad 0 1.5
    # Repeat the passage to ten minutes.
    len=$(soxi -D part16.wav)
    n=$(/usr/bin/python3 -c "import math; print(math.ceil(600 / $len))")
    set --
    i=0
    while [ $i -lt "$n" ]; do set -- "$@" part16.wav; i=$((i + 1)); done
    sox "$@" speech600.wav trim 0 600
fi
if [ ! -s small/model.bin ]; then
    "$build/tests/transcribe/write_tokenizer" tokenizer.json
    /usr/bin/python3 "$here/tests/whisper_tools/make_model.py" small --shape small --dtype float16 --formats bin \
        --tokenizer tokenizer.json
fi
"$build/bin/transcribe_bench" "$work/small" "$work/speech600.wav" "$threads" both
