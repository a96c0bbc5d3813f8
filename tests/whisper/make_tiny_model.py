#!/usr/bin/env python3
"""Writes a small Whisper model in whisper.cpp's ggml file format with random weights.

The layout is the real one (magic, hyper-parameters, mel filters, vocabulary, named tensors),
with the real multilingual vocabulary size (51865) and tiny dimensions, so the engine's own
loader and decoder run on it.

Weights are random except for one planted path that keeps decoding short and predictable:
large decoder position embeddings, each aligned with the embedding of the token wanted at
that position, so every window decodes <|0.00|> " kaka0" "loka0" " mika0" <|2.00|> and then
ends (positions outside that script ask for the end of text).

With --full-size it writes instead a model with the real tiny model's dimensions and all
weights zero: a valid file as large as the real one (about 75 MB), for tests of downloads that
judge a file by its size; it is never run.

usage: make_tiny_model.py OUTPUT [--seed N] [--full-size]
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
# One decoder layer: two decoder layers would be taken for a distilled model without timestamps.
N_TEXT_LAYER = 1
N_MELS = 80
N_FFT = 201

# Special token ids of the multilingual vocabulary.
TOKEN_EOT = 50257
TOKEN_BEG = 50364  # <|0.00|>; timestamps step by 0.02 s
# Positions 0-2 hold <|startoftranscript|>, the language and the task.
SCRIPT = {3: TOKEN_BEG, 4: 256, 5: 257, 6: 258, 7: TOKEN_BEG + 100}
POSITION_NORM = 1000.0
TARGET_NORM = 50.0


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


def tensors(s=N_STATE, n_layer=N_LAYER, n_text_layer=N_TEXT_LAYER):
    v = N_VOCAB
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

    for i in range(n_layer):
        p = "encoder.blocks.%d" % i
        out += attention(p + ".attn") + mlp(p)
    out += [
        ("decoder.positional_embedding", (s, N_TEXT_CTX)),
        ("decoder.token_embedding.weight", (s, v)),
        ("decoder.ln.weight", (s,)),
        ("decoder.ln.bias", (s,)),
    ]
    for i in range(n_text_layer):
        p = "decoder.blocks.%d" % i
        out += attention(p + ".attn") + attention(p + ".cross_attn") + mlp(p)
    return out


def is_half(name, ne):
    """Matrices and convolution kernels in half precision, everything else in single."""
    return len(ne) >= 2 and not name.endswith("positional_embedding") and not name.endswith(".bias")


def write_header(f, state, heads, layers, text_layers):
    f.write(struct.pack("<I", 0x67676D6C))
    f.write(struct.pack("<11i", N_VOCAB, N_AUDIO_CTX, state, heads, layers,
                        N_TEXT_CTX, state, heads, text_layers, N_MELS, 1))  # ftype 1: float16 weights
    f.write(struct.pack("<2i", N_MELS, N_FFT))


def write_vocabulary(f):
    tokens = vocabulary()
    f.write(struct.pack("<i", len(tokens)))
    for t in tokens:
        f.write(struct.pack("<I", len(t)))
        f.write(t)


def write_tensor_head(f, name, ne):
    raw = name.encode()
    f.write(struct.pack("<3i", len(ne), len(raw), 1 if is_half(name, ne) else 0))
    f.write(struct.pack("<%di" % len(ne), *ne))
    f.write(raw)


def write_full_size(output):
    """The real tiny model's dimensions (width 384, 6 heads, 4 + 4 layers), zero weights."""
    state, heads, layers = 384, 6, 4
    with open(output, "wb") as f:
        write_header(f, state, heads, layers, layers)
        f.write(bytes(N_MELS * N_FFT * 4))
        write_vocabulary(f)
        for name, ne in tensors(state, layers, layers):
            write_tensor_head(f, name, ne)
            f.write(bytes(math.prod(ne) * (2 if is_half(name, ne) else 4)))


def main():
    ap = argparse.ArgumentParser()
    ap.add_argument("output")
    ap.add_argument("--seed", type=int, default=7)
    ap.add_argument("--full-size", action="store_true")
    args = ap.parse_args()
    if args.full_size:
        write_full_size(args.output)
        return
    rng = random.Random(args.seed)

    def floats(values):
        a = array.array("f", values)
        if struct.pack("=f", 1.0) != struct.pack("<f", 1.0):
            a.byteswap()
        return a.tobytes()

    with open(args.output, "wb") as f:
        write_header(f, N_STATE, N_HEAD, N_LAYER, N_TEXT_LAYER)
        f.write(floats(rng.uniform(0.0, 0.02) for _ in range(N_MELS * N_FFT)))
        write_vocabulary(f)
        # One zero-mean unit direction per scripted token (the end of text for every position
        # off the script); a position's embedding and its token's embedding row point along it.
        def direction():
            v = [rng.gauss(0.0, 1.0) for _ in range(N_STATE)]
            mean = sum(v) / N_STATE
            v = [x - mean for x in v]
            norm = math.sqrt(sum(x * x for x in v))
            return [x / norm for x in v]

        token_direction = {token: direction() for token in [TOKEN_EOT] + list(SCRIPT.values())}
        directions = [token_direction[SCRIPT.get(pos, TOKEN_EOT)] for pos in range(N_TEXT_CTX)]

        for name, ne in tensors():
            write_tensor_head(f, name, ne)
            half = is_half(name, ne)
            count = math.prod(ne)
            if name.endswith("ln.weight") or name.endswith("ln_post.weight"):
                values = [1.0] * count
            elif name == "decoder.positional_embedding":
                values = [x * POSITION_NORM for d in directions for x in d]
            elif name == "decoder.token_embedding.weight":
                values = [rng.gauss(0.0, 0.05) for _ in range(count)]
                for token, d in token_direction.items():
                    values[token * N_STATE:(token + 1) * N_STATE] = [x * TARGET_NORM for x in d]
            else:
                values = [rng.gauss(0.0, 0.05) for _ in range(count)]
            f.write(struct.pack("<%de" % count, *values) if half else floats(values))


if __name__ == "__main__":
    main()
