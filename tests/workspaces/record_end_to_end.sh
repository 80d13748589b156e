#!/bin/sh
# The real program records a consultation: a fixture microphone plays a spoken
# sentence, a generated speech model in a temporary Hugging Face cache hears
# it, a fake local runtime writes the note. Record and Stop are Space presses
# on the window; the boxes are read back through Tk's send.
# usage: record_end_to_end.sh OMBRIX FAKE_OLLAMA SAY_MODEL FIXTURE_PCM WORK
set -eu
program=$1 fake_ollama=$2 say_model=$3 fixture=$4 work=$5
skip() { echo "SKIPPED: $*"; exit 77; }
/usr/bin/python3 -c 'import numpy' 2>/dev/null || skip "numpy is missing for the model writer"
for p in espeak-ng sox xdotool Xvfb wish; do command -v $p >/dev/null 2>&1 || skip "$p is not installed"; done

rm -rf "$work" && mkdir -p "$work/home" "$work/tmp"
cd "$work"
fail() {
    echo "FAIL: $*"
    [ -f ombrix.out ] && tail -n 40 ombrix.out
    exit 1
}

sentence="Patienten har haft ont i magen sedan i går."
/usr/bin/python3 "$say_model" "$work/cache" KBLab/kb-whisper-small --say "$sentence" >/dev/null

# The microphone: silence, the sentence, silence, at 48 kHz stereo.
espeak-ng -v sv -s 150 -w speech_raw.wav "$sentence" 2>/dev/null
sox speech_raw.wav -r 48000 -c 2 -b 16 -e signed-integer -t raw speech.raw pad 1 2
cat > asound.conf <<CONF
pcm_type.ombfixture { lib "$fixture" }
pcm.!default { type ombfixture file "$work/speech.raw" rate 48000 channels 2 }
CONF

# The local runtime lists one model and writes the note under its heading.
mkfifo ollama.in
"$fake_ollama" "── Aktuellt ──
$sentence" gemma4:e4b < ollama.in > ollama.out 2> ollama.err &
ollama_pid=$!
exec 3>ollama.in

mkfifo xvfb.fd
Xvfb -displayfd 4 -screen 0 1280x1024x24 -nolisten tcp 4>xvfb.fd 3>&- >/dev/null 2>&1 &
xvfb_pid=$!
display=":$(head -n1 xvfb.fd)"
program_pid=
cleanup() {
    [ -n "$program_pid" ] && kill "$program_pid" 2>/dev/null || true
    kill "$xvfb_pid" 2>/dev/null || true
    exec 3>&-
    wait "$ollama_pid" 2>/dev/null || true
}
trap cleanup EXIT
i=0
while [ ! -s ollama.out ] && [ $i -lt 100 ]; do sleep 0.1; i=$((i + 1)); done
ollama_url=$(head -n1 ollama.out)
[ -n "$ollama_url" ] || fail "the fake runtime did not start"

data="$work/home/data"
mkdir -p "$data/Ombrix"
cat > "$data/Ombrix/omb_data.json" <<JSON
{"phrases": [], "nytt_items": {"_settings": {"language": "sv", "ai_consent": "local",
 "setup_complete": true, "llm_selected": ["gemma4:e4b"]}}}
JSON

export DISPLAY="$display" HOME="$work/home" XDG_DATA_HOME="$data" XDG_STATE_HOME="$work/home/state"
export TMPDIR="$work/tmp" ALSA_CONFIG_PATH="$work/asound.conf" HF_HUB_CACHE="$work/cache"
export HF_ENDPOINT="http://127.0.0.1:9" OLLAMA_HOST="$ollama_url"
# The runtime's command line on PATH, so that the start-up health check finds it.
mkdir -p "$work/bin"
printf '#!/bin/sh\n[ "$1" = list ] && printf "NAME ID SIZE MODIFIED\\ngemma4:e4b abc 3GB now\\n"\nexit 0\n' > "$work/bin/ollama"
chmod +x "$work/bin/ollama"
export PATH="$work/bin:$PATH"
"$program" > ombrix.out 2>&1 3>&- &
program_pid=$!

# Tcl in the program, through Tk's send (the program's interpreter is "ombrix").
tcl() {
    printf '%s\n' "set r [send ombrix {$1}]; puts -nonewline \$r; exit" > probe.tcl
    timeout 20 wish probe.tcl 2>/dev/null
}
wait_for() {  # seconds, Tcl condition
    n=0
    while [ $n -lt $(($1 * 5)) ]; do
        [ "$(tcl "expr {$2}" || true)" = "1" ] && return 0
        kill -0 "$program_pid" 2>/dev/null || fail "the program ended"
        sleep 0.2
        n=$((n + 1))
    done
    return 1
}
status() { tcl 'set ::trans_status_var'; }
# Every text widget's content, each after a marker line with its path.
boxes() {
    tcl 'proc walk {w} { set out {}; foreach c [winfo children $w] {
            if {[winfo class $c] eq "Text"} { append out "=== $c\n" [$c get 1.0 end-1c] "\n" }
            append out [walk $c] }; return $out }; walk .'
}
timerfds() { ls -l /proc/"$program_pid"/fd 2>/dev/null | grep -c timerfd || true; }

wait_for 60 '[winfo ismapped .]' || fail "the window was not shown"
# The checkbox row lists the runtime's model (alone under the local choice), ticked from the data file.
wait_for 20 '[string match "*gemma4:e4b*" [join [lmap v [info globals omb_llm_model_var_*] {set ::$v}]]] ||
             [llength [info globals omb_llm_model_var_*]] >= 1' || fail "the model row was not built"
before=$(timerfds)
# The shared speech model loads in the background first; the recording takes it.
n=0
while ! grep -q "Whisper-modell förladdad" ombrix.out && [ $n -lt 300 ]; do sleep 0.2; n=$((n + 1)); done
grep -q "Whisper-modell förladdad (kb-whisper-small)" ombrix.out || fail "no preloaded speech model"

window=$(xdotool search --onlyvisible --name "Ombrix" | head -n1)
[ -n "$window" ] || fail "no program window"
xdotool windowfocus --sync "$window" 2>/dev/null || true
tcl 'focus -force .' >/dev/null
xdotool key --window "$window" space
wait_for 60 '[string match "Recording (*" $::trans_status_var]' || fail "recording did not start: $(status)"
[ "$(timerfds)" -gt "$before" ] || fail "no capture stream open while recording"
sleep 5
tcl 'focus -force .' >/dev/null
xdotool key --window "$window" space
wait_for 120 '[string match "Done*" $::trans_status_var]' || fail "no note: $(status)"

out=$(boxes)
printf '%s\n' "$out" > boxes.txt
grep -qF "$sentence" boxes.txt || fail "the sentence is in no box"
# The note box: the heading, then the sentence on the next line.
awk -v s="$sentence" '/^Aktuellt/ { getline n; if (index(n, s)) found = 1 } END { exit !found }' boxes.txt ||
    fail "the sentence is not under its heading: $(cat boxes.txt)"
status | grep -q "^Done — 1 sections" || fail "status: $(status)"
[ "$(timerfds)" -eq "$before" ] || fail "the capture stream is still open"
leftover=$(find "$work" -name 'omb_chunk_*' | head -n1)
[ -z "$leftover" ] || fail "a chunk file was left: $leftover"
kept=$(find "$data/Ombrix" -name 'kept_*' | head -n1)
[ -z "$kept" ] || fail "the audio of a shown note was kept: $kept"
grep -q "Återanvänder förladdad Whisper-modell" ombrix.out || fail "the recording did not take the preloaded model"
[ "$(grep -c 'Laddar KBLab/kb-whisper-small' ombrix.out)" -eq 1 ] || fail "not one model load"
echo "record end to end: ok"
