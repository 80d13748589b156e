#!/usr/bin/python3
"""Writes bench_whisper's random model of small's shapes (model.bin, float16,
config.json) with the embedding rows of the special tokens set to zero.

The output projection shares the embedding, so every special token (end of
text and every id after it: start, languages, tasks, no-speech, timestamps)
gets the logit 0, while a random row's best text logits lie well above 0.
A window thus never ends early and never takes a timestamp, and every run
decodes the same number of steps.

  make_bench_model.py OUT TOOLS_DIR [--seed N]

TOOLS_DIR holds the tests' make_model.py, whose weights and writer are used.
"""
import argparse
import json
import os
import sys

EOT = 50257  # first special id of the multilingual vocabulary


def main():
    ap = argparse.ArgumentParser()
    ap.add_argument("out")
    ap.add_argument("tools")
    ap.add_argument("--seed", type=int, default=1234)
    a = ap.parse_args()
    sys.path.insert(0, a.tools)
    import numpy as np
    import make_model as mm

    s = dict(mm.SHAPES["small"])
    w = mm.hf_weights(s, 80, np.random.default_rng(a.seed), False)
    w["model.decoder.embed_tokens.weight"][EOT:] = 0.0
    os.makedirs(a.out, exist_ok=True)
    variables, aliases = mm.ct2_variables(w, s)
    tmp = os.path.join(a.out, "model.bin.%d" % os.getpid())
    mm.write_model_bin(tmp, mm.ct2_convert(variables, "float16"), aliases)
    os.replace(tmp, os.path.join(a.out, "model.bin"))
    config = {
        "model_type": "whisper", "d_model": s["d"], "encoder_layers": s["enc"], "decoder_layers": s["dec"],
        "encoder_attention_heads": s["heads"], "decoder_attention_heads": s["heads"],
        "encoder_ffn_dim": s["ffn"], "decoder_ffn_dim": s["ffn"], "num_mel_bins": 80,
        "max_source_positions": s["actx"], "max_target_positions": s["tctx"], "vocab_size": s["vocab"],
        "activation_function": "gelu", "scale_embedding": False, "tie_word_embeddings": True,
    }
    tmp = os.path.join(a.out, "config.json.%d" % os.getpid())
    with open(tmp, "w") as f:
        json.dump(config, f, indent=1)
    os.replace(tmp, os.path.join(a.out, "config.json"))
    return 0


if __name__ == "__main__":
    sys.exit(main())
