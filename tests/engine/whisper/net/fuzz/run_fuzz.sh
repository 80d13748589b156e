#!/bin/sh
# Runs one fuzz target briefly on seeds written by the random-model tool.
#   run_fuzz.sh libfuzzer|replay BINARY model_bin|safetensors|config PYTHON TOOLS_DIR BUDGET
# BUDGET: seconds for libFuzzer, mutated runs for the replay driver.
set -eu
mode=$1 bin=$2 kind=$3 py=$4 tools=$5 budget=$6
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT INT TERM
export OPENBLAS_NUM_THREADS=1
"$py" "$tools/make_model.py" "$work/f32" >/dev/null
"$py" "$tools/make_model.py" "$work/q8" --dtype int8 --formats bin --untied >/dev/null
"$py" "$tools/make_model.py" "$work/f16" --dtype float16 --formats safetensors --config hf >/dev/null
mkdir "$work/corpus"
case $kind in
model_bin)
    cp "$work/f32/model.bin" "$work/corpus/f32"
    cp "$work/q8/model.bin" "$work/corpus/q8" ;;
safetensors)
    cp "$work/f32/model.safetensors" "$work/corpus/f32"
    cp "$work/f16/model.safetensors" "$work/corpus/f16" ;;
config)
    cp "$work/f32/config.json" "$work/corpus/config"
    cp "$work/f32/preprocessor_config.json" "$work/corpus/pre"
    printf '%s' '{"suppress_tokens":[1,-1],"begin_suppress_tokens":[220],"lang_to_id":{"<|en|>":3},"alignment_heads":[[1,2]],"max_initial_timestamp_index":50}' \
        > "$work/corpus/gen" ;;
*) echo "unknown target $kind" >&2; exit 2 ;;
esac
if [ "$mode" = libfuzzer ]; then
    # New inputs go to a scratch folder; the seeds stay as they are. A fixed
    # seed keeps the CI run repeatable; longer exploratory runs can drop it.
    mkdir "$work/new"
    exec "$bin" -seed=1 -max_total_time="$budget" -rss_limit_mb=2048 -timeout=20 -print_final_stats=1 \
        "$work/new" "$work/corpus"
fi
exec "$bin" --runs "$budget" "$work"/corpus/*
