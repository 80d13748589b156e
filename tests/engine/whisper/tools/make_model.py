#!/usr/bin/python3
"""Writes a random-weight Whisper model in a snapshot folder.

The same weights go to model.safetensors (Hugging Face names, separate q/k/v)
and model.bin (CTranslate2's container, fused attention inputs, projection as
an alias), with config.json and preprocessor_config.json beside them.

  make_model.py OUT [--shape test|head64|head64-tiny|wide|small] [--dtype float32|float16|bfloat16|int8|int16]
                [--formats bin,safetensors] [--config hf|ct2|both|none]
                [--untied] [--vocab N] [--mels N] [--seed N] [--tokenizer PATH]
"""
import argparse
import json
import os
import shutil
import struct
import sys

import numpy as np

SHAPES = {
    # d_model, heads, encoder layers, decoder layers, ffn, audio ctx, text ctx, vocab
    "test": dict(d=16, heads=2, enc=2, dec=2, ffn=32, actx=8, tctx=24, vocab=64, std=0.2),
    # Heads of 64 as every real model has: the engine's vectorised attention paths.
    "head64": dict(d=128, heads=2, enc=2, dec=2, ffn=256, actx=40, tctx=32, vocab=64, std=0.08),
    # One head of 64 in a network small enough that the int8 emulation can
    # be exact: few activations, so none sits near a rounding boundary.
    "head64-tiny": dict(d=64, heads=1, enc=1, dec=1, ffn=128, actx=8, tctx=16, vocab=64, std=0.12),
    # A real model's width in one shallow layer each and a short window: the
    # product and attention paths that only real sizes reach, at test cost.
    "wide": dict(d=768, heads=12, enc=1, dec=1, ffn=3072, actx=150, tctx=32, vocab=1024, std=0.02),
    "small": dict(d=768, heads=12, enc=12, dec=12, ffn=3072, actx=1500, tctx=448, vocab=51865, std=0.02),
}


def sinusoids(length, channels):
    half = channels // 2
    inc = np.log(10000.0) / (half - 1)
    inv = np.exp(-inc * np.arange(half))
    t = np.arange(length)[:, None] * inv[None, :]
    return np.concatenate([np.sin(t), np.cos(t)], axis=1).astype(np.float32)


def hf_weights(s, mels, rng, untied):
    d, f = s["d"], s["ffn"]
    std = s["std"]

    def rnd(*shape):
        return (rng.standard_normal(shape, dtype=np.float32) * std).astype(np.float32)

    def norm():
        return (1.0 + rnd(d)).astype(np.float32), rnd(d)

    w = {}
    e = "model.encoder."
    w[e + "conv1.weight"], w[e + "conv1.bias"] = rnd(d, mels, 3), rnd(d)
    w[e + "conv2.weight"], w[e + "conv2.bias"] = rnd(d, d, 3), rnd(d)
    w[e + "embed_positions.weight"] = sinusoids(s["actx"], d)

    def attn(p):
        for n in ("q", "k", "v", "out"):
            w[p + n + "_proj.weight"] = rnd(d, d)
            if n != "k":
                w[p + n + "_proj.bias"] = rnd(d)

    def ffn(p):
        w[p + "fc1.weight"], w[p + "fc1.bias"] = rnd(f, d), rnd(f)
        w[p + "fc2.weight"], w[p + "fc2.bias"] = rnd(d, f), rnd(d)
        w[p + "final_layer_norm.weight"], w[p + "final_layer_norm.bias"] = norm()

    for i in range(s["enc"]):
        p = e + "layers.%d." % i
        attn(p + "self_attn.")
        w[p + "self_attn_layer_norm.weight"], w[p + "self_attn_layer_norm.bias"] = norm()
        ffn(p)
    w[e + "layer_norm.weight"], w[e + "layer_norm.bias"] = norm()
    dd = "model.decoder."
    w[dd + "embed_tokens.weight"] = rnd(s["vocab"], d)
    w[dd + "embed_positions.weight"] = rnd(s["tctx"], d)
    for i in range(s["dec"]):
        p = dd + "layers.%d." % i
        attn(p + "self_attn.")
        w[p + "self_attn_layer_norm.weight"], w[p + "self_attn_layer_norm.bias"] = norm()
        attn(p + "encoder_attn.")
        w[p + "encoder_attn_layer_norm.weight"], w[p + "encoder_attn_layer_norm.bias"] = norm()
        ffn(p)
    w[dd + "layer_norm.weight"], w[dd + "layer_norm.bias"] = norm()
    if untied:
        w["proj_out.weight"] = rnd(s["vocab"], d)
    return w


def ct2_variables(w, s):
    """CTranslate2's Whisper variable set from Hugging Face tensors."""
    d = s["d"]
    v = {}
    zeros = np.zeros(d, np.float32)

    def lin(dst, src):
        v[dst + "/weight"] = w[src + ".weight"]
        v[dst + "/bias"] = w[src + ".bias"]

    def ln(dst, src):
        v[dst + "/gamma"] = w[src + ".weight"]
        v[dst + "/beta"] = w[src + ".bias"]

    def fused_qkv(dst, src):
        v[dst + "/weight"] = np.concatenate([w[src + "q_proj.weight"], w[src + "k_proj.weight"],
                                             w[src + "v_proj.weight"]])
        v[dst + "/bias"] = np.concatenate([w[src + "q_proj.bias"], zeros, w[src + "v_proj.bias"]])

    e = "model.encoder."
    lin("encoder/conv1", e + "conv1")
    lin("encoder/conv2", e + "conv2")
    v["encoder/position_encodings/encodings"] = w[e + "embed_positions.weight"]
    for i in range(s["enc"]):
        p, q = "encoder/layer_%d/" % i, e + "layers.%d." % i
        ln(p + "self_attention/layer_norm", q + "self_attn_layer_norm")
        fused_qkv(p + "self_attention/linear_0", q + "self_attn.")
        lin(p + "self_attention/linear_1", q + "self_attn.out_proj")
        ln(p + "ffn/layer_norm", q + "final_layer_norm")
        lin(p + "ffn/linear_0", q + "fc1")
        lin(p + "ffn/linear_1", q + "fc2")
    ln("encoder/layer_norm", e + "layer_norm")
    dd = "model.decoder."
    v["decoder/embeddings/weight"] = w[dd + "embed_tokens.weight"]
    v["decoder/position_encodings/encodings"] = w[dd + "embed_positions.weight"]
    for i in range(s["dec"]):
        p, q = "decoder/layer_%d/" % i, dd + "layers.%d." % i
        ln(p + "self_attention/layer_norm", q + "self_attn_layer_norm")
        fused_qkv(p + "self_attention/linear_0", q + "self_attn.")
        lin(p + "self_attention/linear_1", q + "self_attn.out_proj")
        ln(p + "attention/layer_norm", q + "encoder_attn_layer_norm")
        lin(p + "attention/linear_0", q + "encoder_attn.q_proj")
        v[p + "attention/linear_1/weight"] = np.concatenate([w[q + "encoder_attn.k_proj.weight"],
                                                            w[q + "encoder_attn.v_proj.weight"]])
        v[p + "attention/linear_1/bias"] = np.concatenate([zeros, w[q + "encoder_attn.v_proj.bias"]])
        lin(p + "attention/linear_2", q + "encoder_attn.out_proj")
        ln(p + "ffn/layer_norm", q + "final_layer_norm")
        lin(p + "ffn/linear_0", q + "fc1")
        lin(p + "ffn/linear_1", q + "fc2")
    ln("decoder/layer_norm", dd + "layer_norm")
    aliases = []
    if "proj_out.weight" in w:
        v["decoder/projection/weight"] = w["proj_out.weight"]
    else:
        aliases.append(("decoder/projection/weight", "decoder/embeddings/weight"))
    scalars = {
        "decoder/activation": (np.int8, 3), "encoder/activation": (np.int8, 3),
        "decoder/alibi": (np.int8, 0), "decoder/alibi_use_positive_positions": (np.int8, 0),
        "decoder/scale_alibi": (np.int8, 0), "decoder/alignment_heads": (np.int16, 1),
        "decoder/alignment_layer": (np.int16, -1), "decoder/num_heads": (np.int16, s["heads"]),
        "encoder/num_heads": (np.int16, s["heads"]), "decoder/pre_norm": (np.int8, 1),
        "encoder/pre_norm": (np.int8, 1), "decoder/scale_embeddings": (np.int8, 0),
        "decoder/start_from_zero_embedding": (np.int8, 0),
    }
    for name, (t, val) in scalars.items():
        v[name] = np.array(val, dtype=t)
    return v, aliases


DTYPE_IDS = {np.dtype(np.float32): 0, np.dtype(np.int8): 1, np.dtype(np.int16): 2, np.dtype(np.int32): 3,
             np.dtype(np.float16): 4}
BF16 = 5


def to_bf16(a):
    bits = a.astype(np.float32).view(np.uint32)
    rounded = (bits + 0x7FFF + ((bits >> 16) & 1)) >> 16
    return rounded.astype(np.uint16)


def ct2_convert(variables, dtype):
    """Applies the weight dtype the way the converter stores it."""
    out = {}
    for name, a in variables.items():
        if a.dtype.kind != "f":
            out[name] = (a, None)
            continue
        if name.endswith("weight") and dtype == "int8":
            rows = a.reshape(a.shape[0], -1)
            amax = np.abs(rows).max(axis=1)
            scale = np.where(amax > 0, 127.0 / np.where(amax > 0, amax, 1), 1.0).astype(np.float32)
            q = np.rint(rows * scale[:, None]).astype(np.int8).reshape(a.shape)
            out[name] = (q, None)
            out[name + "_scale"] = (scale, None)
        elif name.endswith("weight") and dtype == "int16":
            amax = np.abs(a).max()
            scale = np.float32(1024.0 / amax if amax > 0 else 1.0)
            out[name] = (np.rint(a * scale).astype(np.int16), None)
            out[name + "_scale"] = (np.array(scale, np.float32), None)
        elif dtype == "float16":
            out[name] = (a.astype(np.float16), None)
        elif dtype == "bfloat16":
            out[name] = (to_bf16(a), BF16)
        else:
            out[name] = (a.astype(np.float32), None)
    return out


def write_string(f, s):
    b = s.encode() + b"\0"
    f.write(struct.pack("<H", len(b)))
    f.write(b)


def write_model_bin(path, variables, aliases):
    with open(path, "wb") as f:
        f.write(struct.pack("<I", 6))
        write_string(f, "WhisperSpec")
        f.write(struct.pack("<I", 3))
        f.write(struct.pack("<I", len(variables)))
        for name in sorted(variables):
            a, forced = variables[name]
            a = np.ascontiguousarray(a)
            write_string(f, name)
            f.write(struct.pack("<B", a.ndim))
            for dim in a.shape:
                f.write(struct.pack("<I", dim))
            f.write(struct.pack("<B", forced if forced is not None else DTYPE_IDS[a.dtype]))
            f.write(struct.pack("<I", a.nbytes))
            f.write(a.tobytes())
        f.write(struct.pack("<I", len(aliases)))
        for alias, target in aliases:
            write_string(f, alias)
            write_string(f, target)


def write_safetensors(path, tensors, dtype):
    st = {"float32": ("F32", np.float32), "float16": ("F16", np.float16), "bfloat16": ("BF16", None)}[
        dtype if dtype in ("float16", "bfloat16") else "float32"]
    header, blobs, offset = {"__metadata__": {"format": "pt"}}, [], 0
    for name in sorted(tensors):
        a = tensors[name]
        data = (to_bf16(a) if st[1] is None else a.astype(st[1])).tobytes()
        header[name] = {"dtype": st[0], "shape": list(a.shape), "data_offsets": [offset, offset + len(data)]}
        blobs.append(data)
        offset += len(data)
    h = json.dumps(header, separators=(",", ":")).encode()
    h += b" " * (-len(h) % 8)
    with open(path, "wb") as f:
        f.write(struct.pack("<Q", len(h)))
        f.write(h)
        for b in blobs:
            f.write(b)


def main():
    ap = argparse.ArgumentParser()
    ap.add_argument("out")
    ap.add_argument("--shape", default="test", choices=sorted(SHAPES))
    ap.add_argument("--dtype", default="float32", choices=["float32", "float16", "bfloat16", "int8", "int16"])
    ap.add_argument("--formats", default="bin,safetensors")
    ap.add_argument("--config", default="both", choices=["hf", "ct2", "both", "none"])
    ap.add_argument("--untied", action="store_true")
    ap.add_argument("--vocab", type=int)
    ap.add_argument("--mels", type=int, default=80)
    ap.add_argument("--seed", type=int, default=1234)
    ap.add_argument("--tokenizer")
    a = ap.parse_args()

    s = dict(SHAPES[a.shape])
    if a.vocab:
        s["vocab"] = a.vocab
    rng = np.random.default_rng(a.seed)
    w = hf_weights(s, a.mels, rng, a.untied)
    os.makedirs(a.out, exist_ok=True)
    formats = a.formats.split(",")
    if "safetensors" in formats:
        write_safetensors(os.path.join(a.out, "model.safetensors"), w, a.dtype)
    if "bin" in formats:
        variables, aliases = ct2_variables(w, s)
        write_model_bin(os.path.join(a.out, "model.bin"), ct2_convert(variables, a.dtype), aliases)

    hf = {
        "model_type": "whisper", "d_model": s["d"], "encoder_layers": s["enc"], "decoder_layers": s["dec"],
        "encoder_attention_heads": s["heads"], "decoder_attention_heads": s["heads"],
        "encoder_ffn_dim": s["ffn"], "decoder_ffn_dim": s["ffn"], "num_mel_bins": a.mels,
        "max_source_positions": s["actx"], "max_target_positions": s["tctx"], "vocab_size": s["vocab"],
        "activation_function": "gelu", "scale_embedding": False, "tie_word_embeddings": not a.untied,
    }
    ct2 = {"suppress_ids": [1, 2], "suppress_ids_begin": [3], "lang_ids": [5, 4],
           "alignment_heads": [[1, 0], [1, 1]]}
    cfg = {"hf": hf, "ct2": ct2, "both": {**hf, **ct2}, "none": None}[a.config]
    if cfg is not None:
        with open(os.path.join(a.out, "config.json"), "w") as f:
            json.dump(cfg, f, indent=1)
    with open(os.path.join(a.out, "preprocessor_config.json"), "w") as f:
        json.dump({"feature_size": a.mels, "sampling_rate": 16000, "hop_length": 160, "n_fft": 400,
                   "chunk_length": 30, "feature_extractor_type": "WhisperFeatureExtractor"}, f, indent=1)
    if a.tokenizer:
        shutil.copyfile(a.tokenizer, os.path.join(a.out, "tokenizer.json"))
    return 0


if __name__ == "__main__":
    sys.exit(main())
