#!/bin/sh
# Stop-to-note time of a live recording with the real recogniser on a
# small-shaped model (random weights with the shapes of Whisper small, int8).
#
#   bench/pipeline/run.sh [BUILD_DIR] [MINUTES]     (defaults: build, 10)
#
# Random weights decode far more tokens per window than a trained model, so
# the figures are an upper bound; the run takes long (see the real-time factor).
set -eu
here=$(cd "$(dirname "$0")/../.." && pwd)
build=${1:-$here/build}
minutes=${2:-10}
bench="$build/bench/pipeline/stop_to_note_bench"
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

rev=0000000000000000000000000000000000000000
repo="$work/hub/models--bench--whisper-small-shaped"
mkdir -p "$repo/snapshots/$rev" "$repo/refs"
printf %s "$rev" > "$repo/refs/main"
"$bench" --write-tokenizer "$work/tokenizer.json"
/usr/bin/python3 "$here/tests/engine/whisper/tools/make_model.py" "$repo/snapshots/$rev" --shape small --dtype int8 \
    --formats bin --config both --tokenizer "$work/tokenizer.json"

# A consultation-like Swedish passage with a pause after it, repeated to length.
espeak-ng -v sv -s 150 -w "$work/passage.wav" \
    "Patienten söker för hosta sedan en vecka. Hon har haft feber upp till trettioåtta och en halv grad. \
Inga andningsbesvär i vila men andfådd vid ansträngning. Blodtrycket är hundrafyrtio över nittio och pulsen \
sjuttiotvå. Lungorna låter normalt. Bedömning: trolig virusinfektion. Hon hör av sig om det inte blir bättre."
seconds=$((minutes * 60))
sox "$work/passage.wav" -r 16000 -c 1 "$work/recording.wav" pad 0 1.5 repeat $((seconds / 20 + 1)) trim 0 "$seconds"

HF_HUB_CACHE="$work/hub" "$bench" "$work/recording.wav" bench/whisper-small-shaped sv
