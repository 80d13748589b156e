#!/bin/sh
# The real program on its own X server with a generated speech model in a
# temporary model cache under the Swedish pack's model id: at start it loads
# that model once in the background and says so; an imported recording is
# transcribed with it (no second load) and the file is left as it was.
# Arguments: the program, its folder (lang/, silero_vad_v6.onnx), say_model.py, a work folder.
set -u
prog=$1 progdir=$2 say_model=$3 work=$4
fail() { echo "FAIL: $*"; [ -f "$work/prog/ombrix_debug.log" ] && cat "$work/prog/ombrix_debug.log"; exit 1; }
for tool in Xvfb espeak-ng sox python3 xdotool xclip sha256sum; do
    command -v $tool >/dev/null || { echo "SKIP: $tool missing"; exit 77; }
done
/usr/bin/python3 -c 'import numpy' 2>/dev/null || { echo "SKIP: numpy missing"; exit 77; }
[ -f "$progdir/silero_vad_v6.onnx" ] || { echo "SKIP: no voice-activity model beside the program"; exit 77; }

rm -rf "$work"
mkdir -p "$work/prog" "$work/home/.local/share/Ombrix"
cd "$work" || exit 1
cp "$prog" prog/ombrix
cp -r "$progdir/lang" prog/lang
cp "$progdir/silero_vad_v6.onnx" "$progdir/omb_data_default.json" prog/
sentence="Hon mår illa och är yr sedan förra veckan."
/usr/bin/python3 "$say_model" "$work/hf/hub" KBLab/kb-whisper-small --say "$sentence" >/dev/null || fail "model not made"
# Cloud processing: the start-up health check then looks only for the speech model.
cat > home/.local/share/Ombrix/omb_data.json <<'JSON'
{"phrases": [], "nytt_items": {"_settings": {"setup_complete": true, "language": "sv", "ai_consent": "cloud"}}}
JSON

Xvfb -displayfd 3 -screen 0 1280x1024x24 -nolisten tcp 3>display.out 2>/dev/null &
xvfb=$!
trap 'kill $app $xvfb 2>/dev/null; wait 2>/dev/null' EXIT
i=0
while [ ! -s display.out ] && [ $i -lt 100 ]; do sleep 0.1; i=$((i + 1)); done
[ -s display.out ] || fail "Xvfb did not start"
app=
# Nothing may come from the network: the model must be found in the cache.
env -i HOME="$work/home" PATH=/usr/bin:/bin LANG=C.UTF-8 DISPLAY=":$(cat display.out)" \
    HF_HOME="$work/hf" HF_ENDPOINT=http://127.0.0.1:9 "$work/prog/ombrix" >console.out 2>&1 &
app=$!
log="$work/prog/ombrix_debug.log"
i=0
while ! grep -q "Whisper-modell förladdad" "$log" 2>/dev/null && [ $i -lt 1200 ]; do
    kill -0 $app 2>/dev/null || fail "the program ended: $(cat console.out)"
    sleep 0.1; i=$((i + 1))
done
grep -qx "  Whisper-modell förladdad (kb-whisper-small)" "$log" || fail "no preload line"

# Import: the button, then the file's path typed into the dialog.
espeak-ng -v sv -s 150 -w raw.wav "$sentence" 2>/dev/null
sox raw.wav -r 16000 -c 1 "$work/samtal.wav" pad 1 1
sum=$(sha256sum "$work/samtal.wav") mtime=$(stat -c %Y "$work/samtal.wav")
export DISPLAY=":$(cat display.out)"
dialog=
i=0
while [ -z "$dialog" ] && [ $i -lt 20 ]; do
    # The Import audio button, right of the record slot in the first row.
    xdotool mousemove --sync 260 64 click 1
    sleep 0.5
    dialog=$(xdotool search --name 'Select audio file to transcribe' 2>/dev/null | head -n1)
    i=$((i + 1))
done
[ -n "$dialog" ] || fail "no file dialog"
sleep 0.5
xdotool type --delay 10 "$work/samtal.wav"
xdotool key Return
i=0
while ! grep -q "segment transkriberade" "$log" && [ $i -lt 600 ]; do sleep 0.1; i=$((i + 1)); done
sleep 1
# The transcript box's text, selected whole.
xdotool mousemove --sync 300 200 click 1
xdotool key ctrl+slash
sleep 0.3
[ "$(xclip -o -selection primary)" = "$sentence" ] || fail "transcript box: $(xclip -o -selection primary)"
[ "$(grep -c '  Laddar KBLab/kb-whisper-small' "$log")" -eq 1 ] || fail "not one model load"
[ "$(sha256sum "$work/samtal.wav")" = "$sum" ] && [ "$(stat -c %Y "$work/samtal.wav")" = "$mtime" ] ||
    fail "the imported file changed"
echo "OK"
