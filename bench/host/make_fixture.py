# Writes the documents the channel benchmarks fetch: a start page, a one-byte document and
# an 8 MiB document of incompressible bytes.
import os, random, sys
out = sys.argv[1]
os.makedirs(out, exist_ok=True)
open(os.path.join(out, "index.html"), "w").write("<!doctype html><html><head><title>bench</title></head><body></body></html>\n")
open(os.path.join(out, "one.txt"), "wb").write(b"x")
rng = random.Random(5)
open(os.path.join(out, "big.bin"), "wb").write(rng.randbytes(8 * 1024 * 1024))
