#!/usr/bin/python3
"""Independent float64 forward pass of a Whisper model from model.safetensors.

  reference.py MODEL_DIR OUT.json --tokens 1,2,3 [--greedy-prompt 1,2] [--steps N] [--seed N]
               [--int8 [--half-cross] [--half-self]] [--int8-file]

Writes the random mel window it used, the encoder output, the decoder logits
at every position of --tokens, and greedy tokens (plain argmax, recomputing
the whole sequence each step) with the top-1/top-2 margin of each step.

--int8 emulates the engine's int8 compute: every linear layer but the two
convolutions (and the token embedding, looked up dequantised) holds its weight
as int8 per output row, scale 127 / max|row| in float32, values rint(w * scale)
clipped to +-127; each activation row is quantised the same way as it enters
a product, and the exact integer sums are scaled back by both inverses.
--half-cross also rounds the cross-attention keys and values to float16, as
the engine does where it has the kernels for them, and --half-self the
decoder's self-attention keys and values (its cache). Everything else stays in
float64, so what is left between the engine and this is float32 rounding;
tie_margin in the output says how far that rounding is from moving an
activation to the next int8 value (the emulation is exact only well above it).

--int8-file computes with the weights an int8 model.bin of the same model
holds (make_model.py --dtype int8) instead of the float ones.
"""
import argparse
import json
import math
import struct
import sys

import numpy as np

DT = {"F32": np.float32, "F16": np.float16}


def load_safetensors(path):
    with open(path, "rb") as f:
        raw = f.read()
    n = struct.unpack("<Q", raw[:8])[0]
    header = json.loads(raw[8:8 + n])
    base = 8 + n
    out = {}
    for name, e in header.items():
        if name == "__metadata__":
            continue
        b, end = e["data_offsets"]
        if e["dtype"] == "BF16":
            u = np.frombuffer(raw[base + b:base + end], np.uint16).astype(np.uint32) << 16
            a = u.view(np.float32)
        else:
            a = np.frombuffer(raw[base + b:base + end], DT[e["dtype"]])
        out[name] = a.reshape(e["shape"]).astype(np.float64)
    return Net(out)


_erf = np.vectorize(math.erf)


def gelu(x):
    return 0.5 * x * (1.0 + _erf(x / math.sqrt(2.0)))


def layer_norm(x, g, b, eps=1e-5):
    m = x.mean(-1, keepdims=True)
    v = ((x - m) ** 2).mean(-1, keepdims=True)
    return (x - m) / np.sqrt(v + eps) * g + b


def conv1d(x, w, b, stride):
    # x [C_in, T], w [C_out, C_in, 3], padding 1
    cin, t = x.shape
    xp = np.concatenate([np.zeros((cin, 1)), x, np.zeros((cin, 1))], axis=1)
    tout = (t - 1) // stride + 1
    y = np.zeros((w.shape[0], tout))
    for k in range(3):
        cols = xp[:, k: k + stride * (tout - 1) + 1: stride]
        y += w[:, :, k] @ cols
    return y + b[:, None]


def quantize(a):
    """Per-row int8 values and scales, in float32 arithmetic as the engine
    does it: scale 127 / max|row| (1 for a row of zeros), rint(a * scale)."""
    a = a.astype(np.float32)
    amax = np.abs(a).max(-1)
    with np.errstate(divide="ignore"):
        sc = np.float32(127.0) / amax
    sc = np.where((amax > 0) & np.isfinite(sc), sc, np.float32(1.0)).astype(np.float32)
    return np.clip(np.rint(a * sc[:, None]), -127, 127).astype(np.float64), sc


def as_int8_file(tensors):
    """The weights as an int8 model.bin holds them (make_model.py --dtype int8):
    every linear, convolution and embedding weight per output row, scale
    127 / max|row| rounded to float32, values rint(w * scale); read back as
    value / scale."""
    out = dict(tensors)
    for name, a in tensors.items():
        if not name.endswith(".weight") or "layer_norm" in name or "embed_positions" in name:
            continue
        rows = a.astype(np.float32).reshape(a.shape[0], -1)
        amax = np.abs(rows).max(axis=1)
        scale = np.where(amax > 0, 127.0 / np.where(amax > 0, amax, 1), 1.0).astype(np.float32)
        q = np.rint(rows * scale[:, None])
        out[name] = (q / scale[:, None].astype(np.float64)).reshape(a.shape)
    return out


def inverse(sc):
    return (np.float32(1.0) / sc).astype(np.float64)


class Net(dict):
    """The tensors by name, with linear layers in float64 or int8 emulation."""

    def __init__(self, tensors, int8=False, half_cross=False, half_self=False):
        super().__init__(tensors)
        self.int8, self.half_cross, self.half_self, self.q = int8, half_cross, half_self, {}
        # The smallest distance of a quantised activation from a rounding
        # boundary, as a fraction of its row's largest value: the engine's
        # float32 activations differ from these float64 ones by about 1e-7 of
        # that, so below a few times this an activation may round the other way.
        self.tie_margin = math.inf

    def quantized(self, name):
        if name not in self.q:
            qw, sw = quantize(self[name])
            self.q[name] = qw, inverse(sw)
        return self.q[name]

    def lin(self, x, name):
        """x @ w.T + b for the layer `name`."""
        w, b = self[name + ".weight"], self.get(name + ".bias", 0.0)
        if not self.int8:
            return x @ w.T + b
        qw, inv_w = self.quantized(name + ".weight")
        qx, sx = quantize(x)
        v = x.astype(np.float32) * sx[:, None]
        self.tie_margin = min(self.tie_margin, float(np.abs(np.abs(v - np.floor(v)) - 0.5).min()) / 127.0)
        return (qx @ qw.T) * inverse(sx)[:, None] * inv_w[None, :] + b

    def embedding(self, name):
        if not self.int8:
            return self[name]
        qw, inv_w = self.quantized(name)
        return qw * inv_w[:, None]


def mha(x, kv, W, p, heads, causal, half_kv=False):
    q = W.lin(x, p + "q_proj")
    k = W.lin(kv, p + "k_proj")
    v = W.lin(kv, p + "v_proj")
    if half_kv:
        k, v = k.astype(np.float16).astype(np.float64), v.astype(np.float16).astype(np.float64)
    n, d = q.shape
    hd = d // heads
    out = np.zeros_like(q)
    for h in range(heads):
        sl = slice(h * hd, (h + 1) * hd)
        s = q[:, sl] @ k[:, sl].T / math.sqrt(hd)
        if causal:
            s = s + np.triu(np.full((n, kv.shape[0]), -np.inf), 1)
        s = np.exp(s - s.max(-1, keepdims=True))
        s /= s.sum(-1, keepdims=True)
        out[:, sl] = s @ v[:, sl]
    return W.lin(out, p + "out_proj")


def ffn(x, W, p):
    return W.lin(gelu(W.lin(x, p + "fc1")), p + "fc2")


def encoder(mel, W, heads, n_layers):
    e = "model.encoder."
    x = gelu(conv1d(mel, W[e + "conv1.weight"], W[e + "conv1.bias"], 1))
    x = gelu(conv1d(x, W[e + "conv2.weight"], W[e + "conv2.bias"], 2)).T
    x = x + W[e + "embed_positions.weight"]
    for i in range(n_layers):
        p = e + "layers.%d." % i
        h = layer_norm(x, W[p + "self_attn_layer_norm.weight"], W[p + "self_attn_layer_norm.bias"])
        x = x + mha(h, h, W, p + "self_attn.", heads, False)
        x = x + ffn(layer_norm(x, W[p + "final_layer_norm.weight"], W[p + "final_layer_norm.bias"]), W, p)
    return layer_norm(x, W[e + "layer_norm.weight"], W[e + "layer_norm.bias"])


def decoder(tokens, enc, W, heads, n_layers):
    d = "model.decoder."
    x = W.embedding(d + "embed_tokens.weight")[tokens] + W[d + "embed_positions.weight"][: len(tokens)]
    for i in range(n_layers):
        p = d + "layers.%d." % i
        h = layer_norm(x, W[p + "self_attn_layer_norm.weight"], W[p + "self_attn_layer_norm.bias"])
        x = x + mha(h, h, W, p + "self_attn.", heads, True, W.half_self)
        h = layer_norm(x, W[p + "encoder_attn_layer_norm.weight"], W[p + "encoder_attn_layer_norm.bias"])
        x = x + mha(h, enc, W, p + "encoder_attn.", heads, False, W.half_cross)
        x = x + ffn(layer_norm(x, W[p + "final_layer_norm.weight"], W[p + "final_layer_norm.bias"]), W, p)
    x = layer_norm(x, W[d + "layer_norm.weight"], W[d + "layer_norm.bias"])
    return W.lin(x, "proj_out" if "proj_out.weight" in W else d + "embed_tokens")


def main():
    ap = argparse.ArgumentParser()
    ap.add_argument("model")
    ap.add_argument("out")
    ap.add_argument("--tokens", default="1,2,3,4")
    ap.add_argument("--greedy-prompt", default="1,2")
    ap.add_argument("--steps", type=int, default=8)
    ap.add_argument("--seed", type=int, default=99)
    ap.add_argument("--int8", action="store_true")
    ap.add_argument("--half-cross", action="store_true")
    ap.add_argument("--half-self", action="store_true")
    ap.add_argument("--int8-file", action="store_true")
    a = ap.parse_args()

    W = load_safetensors(a.model + "/model.safetensors")
    W = Net(as_int8_file(W) if a.int8_file else W, a.int8, a.half_cross, a.half_self)
    with open(a.model + "/config.json") as f:
        cfg = json.load(f)
    heads = cfg["encoder_attention_heads"]
    n_mels = W["model.encoder.conv1.weight"].shape[1]
    frames = 2 * W["model.encoder.embed_positions.weight"].shape[0]
    rng = np.random.default_rng(a.seed)
    mel = rng.standard_normal((n_mels, frames)).astype(np.float32)
    enc = encoder(mel.astype(np.float64), W, heads, cfg["encoder_layers"])
    tokens = [int(t) for t in a.tokens.split(",")]
    logits = decoder(tokens, enc, W, heads, cfg["decoder_layers"])
    tie_margin = W.tie_margin
    seq = [int(t) for t in a.greedy_prompt.split(",")]
    greedy, margins = [], []
    for _ in range(a.steps):
        row = decoder(seq, enc, W, heads, cfg["decoder_layers"])[-1]
        order = np.argsort(-row)
        greedy.append(int(order[0]))
        margins.append(float(row[order[0]] - row[order[1]]))
        seq.append(int(order[0]))
    json.dump({"n_mels": n_mels, "n_frames": frames, "mel": mel.ravel().tolist(),
               "encoder": enc.ravel().tolist(), "tokens": tokens, "logits": logits.ravel().tolist(),
               "greedy_prompt": [int(t) for t in a.greedy_prompt.split(",")], "greedy": greedy,
               "margins": margins, "tie_margin": tie_margin if a.int8 else None}, open(a.out, "w"))
    return 0


if __name__ == "__main__":
    sys.exit(main())
