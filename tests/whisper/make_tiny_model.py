#!/usr/bin/env python3
"""Writes a small Whisper model in whisper.cpp's ggml file format with random weights.

The layout is the real one (magic, hyper-parameters, mel filters, vocabulary, named tensors),
with the real multilingual vocabulary size (51865) and tiny dimensions, so the engine's own
loader and decoder run on it. The text it produces is meaningless.

usage: make_tiny_model.py OUTPUT [--seed N]
"""
import argparse
import array
import math
import random
import struct

N_VOCAB = 51865        # multilingual vocabulary, special tokens included
N_TEXT_TOKENS = 50257  # tokens stored in the file; the loader adds the special ones
N_AUDIO_CTX = 1500     # 30 s windows
N_TEXT_CTX = 448
N_STATE = 64
N_HEAD = 2
N_LAYER = 2
N_MELS = 80
N_FFT = 201


def vocabulary():
    """256 single bytes, then made-up word pieces, with and without a leading blank."""
    tokens = [bytes([b]) for b in range(256)]
    syllables = ["ka", "lo", "mi", "ne", "su", "ta", "ri", "vo", "be", "da", "fu", "go", "hi", "ju", "pe"]
    i = 0
    while len(tokens) < N_TEXT_TOKENS:
        a = syllables[i % len(syllables)]
        b = syllables[(i // len(syllables)) % len(syllables)]
        c = str(i // (len(syllables) ** 2))
        piece = (a + b + c).encode()
        tokens.append(b" " + piece if i % 2 == 0 else piece)
        i += 1
    return tokens


def tensors():
    s, v = N_STATE, N_VOCAB
    out = [
        ("encoder.positional_embedding", (s, N_AUDIO_CTX)),
        ("encoder.conv1.weight", (3, N_MELS, s)),
        ("encoder.conv1.bias", (1, s)),
        ("encoder.conv2.weight", (3, s, s)),
        ("encoder.conv2.bias", (1, s)),
        ("encoder.ln_post.weight", (s,)),
        ("encoder.ln_post.bias", (s,)),
    ]

    def attention(prefix):
        return [
            (prefix + "_ln.weight", (s,)), (prefix + "_ln.bias", (s,)),
            (prefix + ".query.weight", (s, s)), (prefix + ".query.bias", (s,)),
            (prefix + ".key.weight", (s, s)),
            (prefix + ".value.weight", (s, s)), (prefix + ".value.bias", (s,)),
            (prefix + ".out.weight", (s, s)), (prefix + ".out.bias", (s,)),
        ]

    def mlp(prefix):
        return [
            (prefix + ".mlp_ln.weight", (s,)), (prefix + ".mlp_ln.bias", (s,)),
            (prefix + ".mlp.0.weight", (s, 4 * s)), (prefix + ".mlp.0.bias", (4 * s,)),
            (prefix + ".mlp.2.weight", (4 * s, s)), (prefix + ".mlp.2.bias", (s,)),
        ]

    for i in range(N_LAYER):
        p = "encoder.blocks.%d" % i
        out += attention(p + ".attn") + mlp(p)
    out += [
        ("decoder.positional_embedding", (s, N_TEXT_CTX)),
        ("decoder.token_embedding.weight", (s, v)),
        ("decoder.ln.weight", (s,)),
        ("decoder.ln.bias", (s,)),
    ]
    for i in range(N_LAYER):
        p = "decoder.blocks.%d" % i
        out += attention(p + ".attn") + attention(p + ".cross_attn") + mlp(p)
    return out


def main():
    ap = argparse.ArgumentParser()
    ap.add_argument("output")
    ap.add_argument("--seed", type=int, default=7)
    args = ap.parse_args()
    rng = random.Random(args.seed)

    def floats(values):
        a = array.array("f", values)
        if struct.pack("=f", 1.0) != struct.pack("<f", 1.0):
            a.byteswap()
        return a.tobytes()

    with open(args.output, "wb") as f:
        f.write(struct.pack("<I", 0x67676D6C))
        f.write(struct.pack("<11i", N_VOCAB, N_AUDIO_CTX, N_STATE, N_HEAD, N_LAYER,
                            N_TEXT_CTX, N_STATE, N_HEAD, N_LAYER, N_MELS, 1))  # ftype 1: float16 weights
        f.write(struct.pack("<2i", N_MELS, N_FFT))
        f.write(floats(rng.uniform(0.0, 0.02) for _ in range(N_MELS * N_FFT)))
        tokens = vocabulary()
        f.write(struct.pack("<i", len(tokens)))
        for t in tokens:
            f.write(struct.pack("<I", len(t)))
            f.write(t)
        for name, ne in tensors():
            raw = name.encode()
            # Matrices and convolution kernels in half precision, everything else in single.
            half = len(ne) >= 2 and not name.endswith("positional_embedding") and not name.endswith(".bias")
            f.write(struct.pack("<3i", len(ne), len(raw), 1 if half else 0))
            f.write(struct.pack("<%di" % len(ne), *ne))
            f.write(raw)
            count = math.prod(ne)
            if name.endswith("ln.weight") or name.endswith("ln_post.weight"):
                values = [1.0] * count
            else:
                values = [rng.gauss(0.0, 0.05) for _ in range(count)]
            f.write(struct.pack("<%de" % count, *values) if half else floats(values))


if __name__ == "__main__":
    main()
