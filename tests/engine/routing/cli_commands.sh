#!/bin/sh
# The engine's command line: the offline demonstrations, the batch pipeline on
# a speech fixture with a generated tiny model (it hears one chosen sentence)
# already in the Hugging Face cache, the diarisation that is not installed,
# and bad option values.
# usage: cli_commands.sh OMB_TRANSCRIBE SAY_MODEL WORK
set -eu
cli=$1 make_model=$2 work=$3
skip() { echo "SKIPPED: $*"; exit 77; }
fail() { echo "FAIL: $*"; exit 1; }
[ -f "$make_model" ] || skip "the model writer $make_model is missing"
/usr/bin/python3 -c 'import numpy' 2>/dev/null || skip "numpy is missing for the model writer"
for p in espeak-ng sox; do command -v $p >/dev/null 2>&1 || skip "$p is not installed"; done

rm -rf "$work" && mkdir -p "$work"
cd "$work"

# Exit status and output of one run.
run() {
    set +e
    "$cli" "$@" > out.txt 2>&1
    status=$?
    set -e
}
expect() {  # expect STATUS TEXT...
    want=$1
    shift
    [ "$status" -eq "$want" ] || { cat out.txt; fail "status $status, not $want"; }
    for text in "$@"; do grep -qF -- "$text" out.txt || { cat out.txt; fail "missing: $text"; }; done
}

run
expect 0 "=== Test: Offline pipeline (utan Whisper) ===" "--- TC-format (rubrik → text) ---" "Aktuellt"
run test-stream
expect 0 "=== Test: Streaming pipeline (offline simulering) ===" "Chunk 0: +5 segment (totalt 5)" \
    "Chunk 1: +5 segment (totalt 10)" "--- Streaming-statistik ---" "Chunks: 2" "Segment: 10" "Rubriker med text: "

# Option values.
run record -d abc
expect 2 '-d needs a whole number, not "abc"'
run pipeline --duration 0
expect 2 "--duration must be at least 1, not 0"
run stream -c 2
expect 2 "-c must be at least 3, not 2"
run stream -c 7x
expect 2 '-c needs a whole number, not "7x"'
run transcrib -f x.wav
expect 2 "unknown command transcrib"
run pipeline --speakers
expect 2 "unknown option --speakers"
run pipeline -f
expect 2 "-f needs a value"
run --help
expect 0 "usage: omb_transcribe"

# The model is already in the cache: no hub is asked.
sentence="Patienten har ont i halsen och äter dåligt."
/usr/bin/python3 "$make_model" cache org/tiny-test --say "$sentence" >/dev/null
export HF_HUB_CACHE="$work/cache" HF_ENDPOINT="http://127.0.0.1:9"

espeak-ng -v sv -s 150 -w speech_raw.wav "$sentence" 2>/dev/null
sox speech_raw.wav -r 16000 -c 1 speech.wav pad 1 1

run pipeline -f speech.wav -m org/tiny-test
expect 0 "segment transkriberade"
grep -q "Diarisering" out.txt && fail "diarisation ran without --diarize"

# Without the diarisation library the note is made all the same.
run pipeline -f speech.wav -m org/tiny-test --diarize
expect 0 "⚠️  Diarisering misslyckades: " "segment transkriberade"

run pipeline -f missing.wav -m org/tiny-test
expect 1 "❌ Ingen ljudfil att bearbeta"

run transcribe -f speech.wav -m org/tiny-test
expect 0 "1 segment transkriberade"
grep -qE '^\[[0-9]+\.[0-9]-[0-9]+\.[0-9]\] '"$sentence"'$' out.txt || { cat out.txt; fail "no segment line with the sentence"; }

run pipeline -f speech.wav -m org/not-cached
[ "$status" -eq 1 ] || { cat out.txt; fail "a model that cannot be fetched did not fail"; }
grep -q "^❌ " out.txt || { cat out.txt; fail "no error line for the missing model"; }
# Where it was looked for, which server failed and what to do.
expect 1 "Den finns inte i cachen ($work/cache/models--org--not-cached)" "hämtningen från http://127.0.0.1:9" "Gör så här"

# The file is checked before any model is loaded: no model, no hub, yet the file is named.
run transcribe -f missing.wav -m org/not-cached
expect 1 "Ljudfilen finns inte: missing.wav"
grep -q "Laddar" out.txt && fail "a model was loaded for a missing file"
# A named pipe would block the reader for ever.
mkfifo pipe.wav
set +e
timeout 20 "$cli" transcribe -f pipe.wav -m org/tiny-test > out.txt 2>&1
status=$?
set -e
expect 1 "Inte en vanlig ljudfil"

# A cached model file cut short is named, with the way to fetch it again.
/usr/bin/python3 "$make_model" cache org/cut-short --say "$sentence" >/dev/null
cut=$(ls -d cache/models--org--cut-short/snapshots/*)
head -c 4096 "$cut/model.bin" > short.bin && mv short.bin "$cut/model.bin"
run transcribe -f speech.wav -m org/cut-short
expect 1 "$cut" "avkortad" "Ta bort mappen $work/cache/models--org--cut-short"
echo "command line: ok"
