#!/usr/bin/python3
"""Greedy window decoding with the repetition penalty and the no-repeat n-gram
rule, on the float64 forward pass of the network tools' reference.

  decode_reference.py TOOLS_DIR MODEL_DIR OUT.json --prompt 51,52,54,58 --eot 50
                      --no-speech 57 [--penalty 1.2] [--ngram 3] [--steps 21] [--seed 5]

Writes the random mel window, the generated tokens (end-of-text excluded), the
summed log-probability (end-of-text step included), the no-speech probability
and each step's top-1/top-2 margin of the processed log-probabilities.
"""
import argparse
import json
import sys

import numpy as np


def main():
    ap = argparse.ArgumentParser()
    ap.add_argument("tools")
    ap.add_argument("model")
    ap.add_argument("out")
    ap.add_argument("--prompt", required=True)
    ap.add_argument("--eot", type=int, required=True)
    ap.add_argument("--no-speech", type=int, required=True)
    ap.add_argument("--penalty", type=float, default=1.2)
    ap.add_argument("--ngram", type=int, default=3)
    ap.add_argument("--steps", type=int, default=21)
    ap.add_argument("--seed", type=int, default=5)
    a = ap.parse_args()
    sys.path.insert(0, a.tools)
    import reference as net

    W = net.load_safetensors(a.model + "/model.safetensors")
    with open(a.model + "/config.json") as f:
        cfg = json.load(f)
    heads, layers = cfg["decoder_attention_heads"], cfg["decoder_layers"]
    n_mels = W["model.encoder.conv1.weight"].shape[1]
    frames = 2 * W["model.encoder.embed_positions.weight"].shape[0]
    mel = np.random.default_rng(a.seed).standard_normal((n_mels, frames)).astype(np.float32)
    enc = net.encoder(mel.astype(np.float64), W, cfg["encoder_attention_heads"], cfg["encoder_layers"])

    prompt = [int(t) for t in a.prompt.split(",")]
    sot_row = net.decoder(prompt[:1], enc, W, heads, layers)[-1]
    p = np.exp(sot_row - sot_row.max())
    no_speech = float(p[a.no_speech] / p.sum())

    seq, total, margins = [], 0.0, []
    for _ in range(a.steps):
        row = net.decoder(prompt + seq, enc, W, heads, layers)[-1].copy()
        for t in set(seq):
            row[t] = row[t] * a.penalty if row[t] < 0 else row[t] / a.penalty
        n = a.ngram
        if n > 0 and len(seq) >= n:
            tail = seq[len(seq) - (n - 1):]
            for i in range(len(seq) - n + 1):
                if seq[i:i + n - 1] == tail:
                    row[seq[i + n - 1]] = -np.inf
        lp = row - (row.max() + np.log(np.exp(row - row.max()).sum()))
        order = np.argsort(-lp)
        margins.append(float(lp[order[0]] - lp[order[1]]))
        t = int(order[0])
        total += float(lp[t])
        if t == a.eot:
            break
        seq.append(t)
    json.dump({"n_mels": n_mels, "n_frames": frames, "mel": mel.ravel().tolist(), "tokens": seq,
               "sum_logprob": total, "no_speech": no_speech, "margins": margins}, open(a.out, "w"))
    return 0


if __name__ == "__main__":
    sys.exit(main())
