#!/bin/sh
# Cross-checks our voice-activity network against ONNX Runtime on the same
# model file and the same spoken fixture. ONNX Runtime for Node is a test-time
# tool only: it is installed into the build folder on first use.
# usage: vad_crosscheck.sh VAD_TOOL MODEL TOOLS_DIR WORK_DIR
set -eu
tool=$1 model=$2 tools=$3 work=$4
ORT_VERSION=1.20.1
skip() { echo "SKIPPED: $*"; exit 77; }

if [ ! -f "$tools/node_modules/onnxruntime-node/package.json" ]; then
    command -v npm >/dev/null 2>&1 || skip "npm is not installed"
    mkdir -p "$tools"
    npm install --prefix "$tools" --no-audit --no-fund --ignore-scripts --silent \
        "onnxruntime-node@$ORT_VERSION" >/dev/null 2>&1 || skip "npm could not install onnxruntime-node@$ORT_VERSION"
fi
for p in espeak-ng sox node; do command -v $p >/dev/null 2>&1 || skip "$p is not installed"; done

rm -rf "$work" && mkdir -p "$work"
espeak-ng -v sv -s 150 -w "$work/speech.wav" \
    "Patienten har haft huvudvärk i tre dagar och feber sedan i går kväll." 2>/dev/null
# Silence, speech, noise, speech again: probabilities that rise and fall.
# -R seeds the noise and dither generators with a fixed number: the fixture,
# and so the largest difference found, is the same on every run.
sox -R -n -r 16000 -c 1 "$work/noise.wav" synth 1.5 whitenoise vol 0.02
sox -R "$work/speech.wav" -r 16000 -c 1 "$work/speech16.wav"
sox -R "$work/speech16.wav" "$work/noise.wav" "$work/speech16.wav" -t f32 "$work/input.raw" pad 0.7 0.5
NODE_PATH="$tools/node_modules" node "$(dirname "$0")/vad_ort.js" "$model" "$work/input.raw" "$work/reference.txt"
"$tool" compare "$model" "$work/input.raw" "$work/reference.txt" 1e-4
