#!/usr/bin/python3
"""Writes a tiny Whisper model that hears one chosen sentence in any audio.

  say_model.py CACHE MODEL_ID --say "Patienten har ont i magen." [--end SECONDS]

The snapshot (config.json, preprocessor_config.json, tokenizer.json,
vocabulary.json, model.bin) goes into the Hugging Face cache CACHE under
MODEL_ID (refs/main and snapshots/<commit>/), as a runtime download leaves it.

How it decides: every attention and MLP block is zero, so the decoder's output
at a position is the final layer norm of the current token's embedding alone.
Each token the model uses gets its own embedding axis, and the (untied) output
projection row of a token points along the axis of the token that must come
before it. So the model follows one fixed chain whatever the audio and
whatever prompt precedes the task token:

  <|transcribe|> -> <|0.00|> -> piece 1 -> ... -> piece n -> <|end|> -> <|endoftext|>
  <|notimestamps|> -> piece 1, and without timestamps piece n -> <|endoftext|>

The sentence is cut at spaces into pieces (a repeated piece is joined to the
one before, so each token has exactly one successor), and the tokenizer written
beside the model gives each piece its own id. The chosen token's logit is ~32
against ~0 for the rest of the 51865, so the average log-probability is about
0, and <|nospeech|> is pushed to about -32 (probability ~0) at every position.
"""
import argparse
import hashlib
import json
import os
import sys

import numpy as np

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from make_model import ct2_convert, ct2_variables, write_model_bin  # noqa: E402

VOCAB = 51865
EOT = 50257
SOT = 50258
LANGUAGES = [
    "en", "zh", "de", "es", "ru", "ko", "fr", "ja", "pt", "tr", "pl", "ca", "nl", "ar", "sv", "it", "id", "hi",
    "fi", "vi", "he", "uk", "el", "ms", "cs", "ro", "da", "hu", "ta", "no", "th", "ur", "hr", "bg", "lt", "la",
    "mi", "ml", "cy", "sk", "te", "fa", "lv", "bn", "sr", "az", "sl", "kn", "et", "mk", "br", "eu", "is", "hy",
    "ne", "mn", "bs", "kk", "sq", "sw", "gl", "mr", "pa", "si", "km", "sn", "yo", "so", "af", "oc", "ka", "be",
    "tg", "sd", "gu", "am", "yi", "lo", "uz", "fo", "ht", "ps", "tk", "nn", "mt", "sa", "lb", "my", "bo", "tl",
    "mg", "as", "tt", "haw", "ln", "ha", "ba", "jw", "su"]
SPECIALS = ["<|endoftext|>", "<|startoftranscript|>"] + ["<|%s|>" % c for c in LANGUAGES] + [
    "<|translate|>", "<|transcribe|>", "<|startoflm|>", "<|startofprev|>", "<|nospeech|>", "<|notimestamps|>"]
ID = {s: EOT + i for i, s in enumerate(SPECIALS)}
TIMESTAMP_BEGIN = ID["<|notimestamps|>"] + 1
FIRST_PIECE = 1000
SCALE = 4.0  # output weight: logit ~ SCALE * sqrt(d_model - 1)


def byte_alphabet():
    """The byte-level pre-tokenizer's printable stand-in for each byte."""
    printable = [b for b in range(256) if 33 <= b <= 126 or 161 <= b <= 172 or b >= 174]
    table, extra = {}, 0
    for b in range(256):
        if b in printable:
            table[b] = chr(b)
        else:
            table[b] = chr(256 + extra)
            extra += 1
    return printable + [b for b in range(256) if b not in printable], table


def spell(text, table):
    return "".join(table[b] for b in text.encode("utf-8"))


def pieces_of(sentence):
    """Word pieces (a space belongs to the word after it), each spelled once."""
    words = sentence.split(" ")
    pieces = [words[0]] + [" " + w for w in words[1:]]
    pieces = [p for p in pieces if p]
    changed = True
    while changed:
        changed = False
        seen = set()
        for i, p in enumerate(pieces):
            if p in seen:
                pieces[i - 1:i + 1] = [pieces[i - 1] + p]
                changed = True
                break
            seen.add(p)
    return pieces


def tokenizer_json(pieces, table, order):
    vocab = {table[b]: i for i, b in enumerate(order)}
    for k, p in enumerate(pieces):
        vocab[spell(p, table)] = FIRST_PIECE + k
    vocab["<|endoftext|>"] = EOT
    added = [{"id": ID[s], "content": s, "single_word": False, "lstrip": False, "rstrip": False,
              "normalized": False, "special": True} for s in SPECIALS]
    for k in range(1501):
        added.append({"id": TIMESTAMP_BEGIN + k, "content": "<|%.2f|>" % (k * 0.02), "single_word": False,
                      "lstrip": False, "rstrip": False, "normalized": True, "special": False})
    return {"version": "1.0", "truncation": None, "padding": None, "added_tokens": added, "normalizer": None,
            "pre_tokenizer": {"type": "ByteLevel", "add_prefix_space": False, "trim_offsets": True,
                              "use_regex": True},
            "post_processor": None, "decoder": {"type": "ByteLevel"},
            "model": {"type": "BPE", "dropout": None, "unk_token": None, "continuing_subword_prefix": "",
                      "end_of_word_suffix": "", "fuse_unk": False, "byte_fallback": False, "vocab": vocab,
                      "merges": []}}


def vocabulary_list(tok):
    names = ["<|unused%d|>" % i for i in range(VOCAB)]
    for s, i in tok["model"]["vocab"].items():
        names[i] = s
    for a in tok["added_tokens"]:
        names[a["id"]] = a["content"]
    return names


def weights(pieces, end_token, d):
    """Hugging Face tensors of the scripted network (zero blocks, one chain)."""
    piece_ids = [FIRST_PIECE + k for k in range(len(pieces))]
    used = [SOT, ID["<|transcribe|>"], ID["<|notimestamps|>"], TIMESTAMP_BEGIN, end_token, EOT] + piece_ids
    axis = {t: i for i, t in enumerate(used)}
    # successor -> (predecessor, weight)
    rows = {TIMESTAMP_BEGIN: [(ID["<|transcribe|>"], 1.0)],
            piece_ids[0]: [(TIMESTAMP_BEGIN, 1.0), (ID["<|notimestamps|>"], 1.0)],
            end_token: [(piece_ids[-1], 1.0)],
            # Below the end timestamp after the last piece (where it is allowed
            # to win), first after the end timestamp.
            EOT: [(piece_ids[-1], 0.75), (end_token, 1.0)]}
    for a, b in zip(piece_ids, piece_ids[1:]):
        rows[b] = [(a, 1.0)]

    f = 64
    z = lambda *shape: np.zeros(shape, np.float32)  # noqa: E731
    one = lambda: np.ones(d, np.float32)  # noqa: E731
    w = {}
    e = "model.encoder."
    w[e + "conv1.weight"], w[e + "conv1.bias"] = z(d, 80, 3), z(d)
    w[e + "conv2.weight"], w[e + "conv2.bias"] = z(d, d, 3), z(d)
    w[e + "embed_positions.weight"] = z(1500, d)

    def block(p, attn):
        for a in attn:
            for n in ("q", "k", "v", "out"):
                w[p + a + "." + n + "_proj.weight"] = z(d, d)
                if n != "k":
                    w[p + a + "." + n + "_proj.bias"] = z(d)
            ln = "self_attn_layer_norm" if a == "self_attn" else "encoder_attn_layer_norm"
            w[p + ln + ".weight"], w[p + ln + ".bias"] = one(), z(d)
        w[p + "fc1.weight"], w[p + "fc1.bias"] = z(f, d), z(f)
        w[p + "fc2.weight"], w[p + "fc2.bias"] = z(d, f), z(d)
        w[p + "final_layer_norm.weight"], w[p + "final_layer_norm.bias"] = one(), z(d)

    block(e + "layers.0.", ["self_attn"])
    w[e + "layer_norm.weight"], w[e + "layer_norm.bias"] = one(), z(d)
    dd = "model.decoder."
    emb = z(VOCAB, d)
    for t, i in axis.items():
        emb[t, i] = 1.0
    w[dd + "embed_tokens.weight"] = emb
    w[dd + "embed_positions.weight"] = z(448, d)
    block(dd + "layers.0.", ["self_attn", "encoder_attn"])
    w[dd + "layer_norm.weight"], w[dd + "layer_norm.bias"] = one(), z(d)
    proj = z(VOCAB, d)
    for succ, preds in rows.items():
        for pred, weight in preds:
            proj[succ, axis[pred]] = SCALE * weight
    proj[ID["<|nospeech|>"], :len(used)] = -SCALE
    w["proj_out.weight"] = proj
    return w, len(used)


def main():
    ap = argparse.ArgumentParser()
    ap.add_argument("cache")
    ap.add_argument("model_id")
    ap.add_argument("--say", required=True)
    ap.add_argument("--end", type=float, help="end time of the sentence in a window, seconds "
                    "(default: 0.06 s per character, at most 10 s)")
    a = ap.parse_args()

    sentence = " ".join(a.say.split())
    if not sentence:
        ap.error("--say needs words")
    pieces = pieces_of(" " + sentence)
    end = a.end if a.end is not None else min(10.0, 0.06 * len(sentence))
    end_index = max(1, min(1500, int(round(end / 0.02))))
    end_token = TIMESTAMP_BEGIN + end_index

    d = 64
    while d - 1 < len(pieces) + 6:
        d += 64
    w, _ = weights(pieces, end_token, d)
    s = dict(d=d, heads=d // 64, enc=1, dec=1)
    variables, aliases = ct2_variables(w, s)

    order, table = byte_alphabet()
    tok = tokenizer_json(pieces, table, order)
    commit = hashlib.sha1(("say:%s:%d" % (sentence, end_index)).encode("utf-8")).hexdigest()
    repo = os.path.join(a.cache, "models--" + a.model_id.replace("/", "--"))
    snap = os.path.join(repo, "snapshots", commit)
    os.makedirs(snap, exist_ok=True)
    os.makedirs(os.path.join(repo, "refs"), exist_ok=True)

    write_model_bin(os.path.join(snap, "model.bin"), ct2_convert(variables, "float16"), aliases)
    config = {
        "model_type": "whisper", "d_model": d, "encoder_layers": 1, "decoder_layers": 1,
        "encoder_attention_heads": s["heads"], "decoder_attention_heads": s["heads"],
        "encoder_ffn_dim": 64, "decoder_ffn_dim": 64, "num_mel_bins": 80, "max_source_positions": 1500,
        "max_target_positions": 448, "vocab_size": VOCAB, "activation_function": "gelu",
        "scale_embedding": False, "tie_word_embeddings": False, "decoder_start_token_id": SOT,
        "eos_token_id": EOT, "pad_token_id": EOT, "bos_token_id": EOT,
        "suppress_ids": [], "suppress_ids_begin": [220, EOT],
        "lang_ids": [ID["<|%s|>" % c] for c in LANGUAGES], "alignment_heads": [[0, 0]],
    }
    files = {
        "config.json": config,
        "preprocessor_config.json": {"feature_size": 80, "sampling_rate": 16000, "hop_length": 160, "n_fft": 400,
                                     "chunk_length": 30, "feature_extractor_type": "WhisperFeatureExtractor"},
        "tokenizer.json": tok,
        "vocabulary.json": vocabulary_list(tok),
    }
    for name, doc in files.items():
        with open(os.path.join(snap, name), "w", encoding="utf-8") as f:
            json.dump(doc, f, ensure_ascii=False)
    with open(os.path.join(repo, "refs", "main"), "w") as f:
        f.write(commit)
    print(snap)
    return 0


if __name__ == "__main__":
    sys.exit(main())
