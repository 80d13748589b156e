#!/bin/sh
# The engine's command line through the whole chain: a generated tiny model
# that hears one chosen sentence, served by a fake hub on first use into an
# empty Hugging Face cache, then every audio format transcribed from the cache
# without a request.
# usage: cli_end_to_end.sh OMB_TRANSCRIBE FAKE_HUB SAY_MODEL WORK
set -eu
cli=$1 hub=$2 make_model=$3 work=$4
skip() { echo "SKIPPED: $*"; exit 77; }
[ -f "$make_model" ] || skip "the model writer $make_model is not built yet"
/usr/bin/python3 -c 'import numpy' 2>/dev/null || skip "numpy is missing for the model writer"
for p in espeak-ng sox ffmpeg; do command -v $p >/dev/null 2>&1 || skip "$p is not installed"; done

rm -rf "$work" && mkdir -p "$work"
cd "$work"
fail() { echo "FAIL: $*"; exit 1; }

sentence="Patienten har haft feber i tre dagar och mår sämre."
snap=$(/usr/bin/python3 "$make_model" generated org/tiny-test --say "$sentence")
mkdir model && cp "$snap"/* model/
commit=0123456789abcdef0123456789abcdef01234567

# The hub runs until its input closes.
mkfifo hub.in
"$hub" org/tiny-test $commit model requests.log < hub.in > hub.out &
hub_pid=$!
exec 3>hub.in
trap 'exec 3>&-; wait $hub_pid 2>/dev/null || true' EXIT
i=0
while [ ! -s hub.out ] && [ $i -lt 600 ]; do sleep 0.1; i=$((i + 1)); done
endpoint=$(head -n1 hub.out)
[ -n "$endpoint" ] || fail "the fake hub did not start"

espeak-ng -v sv -s 150 -w speech_raw.wav "$sentence" 2>/dev/null
# Silence first: the speech must keep its place on the file's time line.
sox speech_raw.wav -r 44100 -c 2 speech.wav pad 3 1

export HF_HUB_CACHE="$work/cache" HF_ENDPOINT="$endpoint"
"$cli" transcribe -f speech.wav -m org/tiny-test > first.out 2>&1 || { cat first.out; fail "first transcription failed"; }
grep -q "segment transkriberade" first.out || { cat first.out; fail "no summary line"; }
grep -q "GET /api/models/org/tiny-test/revision/main" requests.log || fail "the model was not asked for"
grep -q "model.bin" requests.log || fail "the weights were not downloaded"
[ -L "cache/models--org--tiny-test/snapshots/$commit/model.bin" ] || fail "model.bin not placed in the snapshot"
[ "$(cat cache/models--org--tiny-test/refs/main)" = "$commit" ] || fail "refs/main not written"
# One segment line, [start-end] with one decimal, the speech's own text, and
# its time after the three seconds of silence.
[ "$(grep -c '^\[' first.out)" -eq 1 ] || { cat first.out; fail "not one segment line"; }
line=$(grep '^\[' first.out)
[ "${line#*] }" = "$sentence" ] || fail "segment text: $line"
echo "$line" | grep -qE '^\[[23]\.[0-9]-[0-9]+\.[0-9]\] ' || fail "segment times: $line"
requests=$(wc -l < requests.log)
summary=$(grep -o 'segment transkriberade ([0-9]*s ljud)' first.out)

for fmt in wav m4a mp3 mp4 ogg wma flac webm; do
    case $fmt in
        mp4) ffmpeg -nostdin -loglevel error -y -i speech.wav -f lavfi -i color=c=gray:s=64x64:r=10 -shortest \
                 -c:v mpeg4 -c:a aac "speech.$fmt" ;;
        webm) ffmpeg -nostdin -loglevel error -y -i speech.wav -c:a libopus "speech.$fmt" ;;
        wav) ;;
        *) ffmpeg -nostdin -loglevel error -y -i speech.wav "speech.$fmt" ;;
    esac
    "$cli" transcribe -f "speech.$fmt" -m org/tiny-test > "$fmt.out" 2>&1 || { cat "$fmt.out"; fail "$fmt failed"; }
    # Every format decodes to the same length (whole seconds).
    grep -q "$summary" "$fmt.out" || { cat "$fmt.out"; fail "$fmt: not \"$summary\""; }
    grep -q '^\[.*\] '"$sentence"'$' "$fmt.out" || { cat "$fmt.out"; fail "$fmt: not the sentence"; }
done
[ "$(wc -l < requests.log)" -eq "$requests" ] || fail "a cached model was asked for again"

"$cli" transcribe -m org/tiny-test > nofile.out 2>&1 && fail "no --file succeeded"
grep -q "❌ Ange --file <sökväg>" nofile.out || fail "no --file message"
"$cli" transcribe -f missing.wav -m org/tiny-test > missing.out 2>&1 && fail "a missing file succeeded"
echo "end to end: ok"
