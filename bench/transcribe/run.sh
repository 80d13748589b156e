#!/bin/sh
# Builds the 10-minute spoken fixture and a random model of the real `small`
# shapes (once, into BUILD/bench-transcribe), then reports the real-time factor
# of file mode (beam 10, best-of 3) and live mode (beam 5) at THREADS threads,
# in the worst case (every window to the length limit) and the realistic case
# (each window's text as long as the fixture's transcript for that speech),
# each figure with the host's load and steal. The live figure counts only runs
# in which every chunk was recognised (more runs: --live-runs N).
#   bench/transcribe/run.sh [BUILD_DIR] [THREADS] [extra transcribe_bench options]
# The transcript's tokens are counted with OMB_BENCH_TOKENIZER (a real
# multilingual tokenizer.json) when set, else with GPT-2's BPE from npm's
# js-tiktoken, which splits Swedish at least as finely as the multilingual
# Whisper vocabulary does (so the bound errs on the long side).
set -eu
here=$(cd "$(dirname "$0")/../.." && pwd)
build=$(cd "${1:-$here/build}" && pwd)
threads=${2:-8}
[ $# -ge 2 ] && shift 2 || shift $#
work=$build/bench-transcribe
mkdir -p "$work"
cd "$work"

passage="Patienten söker för bröstsmärta vid ansträngning sedan två veckor. \
Smärtan strålar ut i vänster arm och går över i vila. Hon har högt blodtryck och tar losartan och metformin. \
Status: allmäntillstånd gott, hjärta regelbunden rytm utan blåsljud, lungor normala andningsljud."
printf '%s\n' "$passage" > passage.txt
if [ ! -s speech600.wav ]; then (
    espeak-ng -v sv -s 150 -w part.wav "$passage" 2>/dev/null
    sox part.wav -r 16000 -c 1 part16.wav pad 0 1.5
    # Repeat the passage to ten minutes.
    len=$(soxi -D part16.wav)
    n=$(/usr/bin/python3 -c "import math; print(math.ceil(600 / $len))")
    set --
    i=0
    while [ $i -lt "$n" ]; do set -- "$@" part16.wav; i=$((i + 1)); done
    sox "$@" speech600.wav trim 0 600
) fi
period=$(soxi -D part16.wav)
if [ ! -s small/model.bin ]; then
    "$build/tests/engine/transcribe/write_tokenizer" tokenizer.json
    /usr/bin/python3 "$here/tests/engine/whisper/tools/make_model.py" small --shape small --dtype float16 --formats bin \
        --tokenizer tokenizer.json
fi
if [ -n "${OMB_BENCH_TOKENIZER:-}" ]; then
    count="--passage-text passage.txt --count-tokenizer $OMB_BENCH_TOKENIZER"
else
    if [ ! -d node/node_modules/js-tiktoken ]; then
        mkdir -p node
        (cd node && npm install --ignore-scripts --no-audit --no-fund --silent js-tiktoken@1.0.21 >/dev/null)
    fi
    cat > node/count.mjs <<'JS'
import { readFileSync } from "node:fs";
import { getEncoding } from "js-tiktoken";
const text = " " + readFileSync(process.argv[2], "utf8").trim();
console.log(getEncoding("r50k_base").encode(text).length);
JS
    tokens=$(node node/count.mjs passage.txt)
    count="--passage-tokens $tokens --tokens-from GPT-2-BPE(js-tiktoken,r50k_base)"
fi
# shellcheck disable=SC2086
"$build/bin/transcribe_bench" "$work/small" "$work/speech600.wav" "$threads" --passage-seconds "$period" $count "$@"
