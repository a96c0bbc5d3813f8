#!/usr/bin/python3
"""Builds the application fonts the caption templates name.

Each family is taken from its npm font package (web/node_modules/@fontsource),
its WOFF2 subsets are decoded and merged into one TrueType file, and the name
table is rewritten so the file's family name is exactly the template's family
name (a static face: name ID 1 is the family, the style is Regular). Each font's
licence is copied beside it.

usage: build_fonts.py NODE_MODULES OUT_DIR
"""
import os
import shutil
import sys
import tempfile

from fontTools.merge import Merger
from fontTools.ttLib import TTFont

# family -> (package, weight, style, subsets in merge order)
LATIN = ("latin", "latin-ext")
FAMILIES = {
    "Abril Fatface": ("abril-fatface", 400, "normal", LATIN),
    "Alfa Slab One": ("alfa-slab-one", 400, "normal", LATIN),
    "Anton": ("anton", 400, "normal", LATIN),
    "Archivo Black": ("archivo-black", 400, "normal", LATIN),
    "Bangers": ("bangers", 400, "normal", LATIN),
    "Bebas Neue": ("bebas-neue", 400, "normal", LATIN),
    "Black Ops One": ("black-ops-one", 400, "normal", LATIN),
    "Bowlby One": ("bowlby-one", 400, "normal", LATIN),
    "Bungee Inline": ("bungee-inline", 400, "normal", LATIN),
    "Caveat": ("caveat", 400, "normal", LATIN),
    "Chakra Petch Bold": ("chakra-petch", 700, "normal", LATIN),
    "Concert One": ("concert-one", 400, "normal", LATIN),
    "Courier Prime": ("courier-prime", 400, "normal", LATIN),
    "DM Serif Display": ("dm-serif-display", 400, "normal", LATIN),
    "Fjalla One": ("fjalla-one", 400, "normal", LATIN),
    "Francois One": ("francois-one", 400, "normal", LATIN),
    "Fugaz One": ("fugaz-one", 400, "normal", ("latin",)),
    "Great Vibes": ("great-vibes", 400, "normal", LATIN),
    "Instrument Sans SemiBold": ("instrument-sans", 600, "normal", LATIN),
    "Instrument Serif Italic": ("instrument-serif", 400, "italic", LATIN),
    "Inter": ("inter", 400, "normal", LATIN),
    "Inter ExtraBold": ("inter", 800, "normal", LATIN),
    "Inter Medium": ("inter", 500, "normal", LATIN),
    "Inter SemiBold": ("inter", 600, "normal", LATIN),
    "Jost Black": ("jost", 900, "normal", LATIN),
    "Kanit Black": ("kanit", 900, "normal", LATIN),
    "Kaushan Script": ("kaushan-script", 400, "normal", LATIN),
    "Lilita One": ("lilita-one", 400, "normal", LATIN),
    "Lobster": ("lobster", 400, "normal", LATIN),
    "Luckiest Guy": ("luckiest-guy", 400, "normal", ("latin",)),
    "Michroma": ("michroma", 400, "normal", LATIN),
    "Mona Sans": ("mona-sans", 400, "normal", LATIN),
    "Mona Sans SemiBold": ("mona-sans", 600, "normal", LATIN),
    "Montserrat": ("montserrat", 400, "normal", LATIN),
    "Montserrat Black": ("montserrat", 900, "normal", LATIN),
    "Montserrat ExtraBold": ("montserrat", 800, "normal", LATIN),
    "Montserrat Light": ("montserrat", 300, "normal", LATIN),
    "Montserrat SemiBold": ("montserrat", 600, "normal", LATIN),
    "Noto Sans": ("noto-sans", 400, "normal", ("latin", "latin-ext", "devanagari")),
    "Onest Bold": ("onest", 700, "normal", LATIN),
    "Oswald": ("oswald", 400, "normal", LATIN),
    "Parisienne": ("parisienne", 400, "normal", LATIN),
    "Permanent Marker": ("permanent-marker", 400, "normal", ("latin",)),
    "Playfair Display": ("playfair-display", 400, "normal", LATIN),
    "Poppins": ("poppins", 400, "normal", LATIN),
    "Poppins ExtraBold": ("poppins", 800, "normal", LATIN),
    "Poppins Italic": ("poppins", 400, "italic", LATIN),
    "Poppins Medium": ("poppins", 500, "normal", LATIN),
    "Poppins SemiBold": ("poppins", 600, "normal", LATIN),
    "Raleway": ("raleway", 400, "normal", LATIN),
    "Roboto Light": ("roboto", 300, "normal", LATIN),
    "Roboto Medium": ("roboto", 500, "normal", LATIN),
    "Rubik Black": ("rubik", 900, "normal", LATIN),
    "Satisfy": ("satisfy", 400, "normal", ("latin",)),
    "Shrikhand": ("shrikhand", 400, "normal", LATIN),
    "Sigmar One": ("sigmar-one", 400, "normal", LATIN),
    "Silkscreen": ("silkscreen", 400, "normal", LATIN),
    "Squada One": ("squada-one", 400, "normal", ("latin",)),
    "Staatliches": ("staatliches", 400, "normal", LATIN),
    "Titan One": ("titan-one", 400, "normal", LATIN),
    "Ultra": ("ultra", 400, "normal", ("latin",)),
    "Unbounded Black": ("unbounded", 900, "normal", LATIN),
    "Vina Sans": ("vina-sans", 400, "normal", LATIN),
    "Yeseva One": ("yeseva-one", 400, "normal", LATIN),
    "Noto Nastaliq Urdu": ("noto-nastaliq-urdu", 400, "normal", ("arabic", "latin")),
}


def subset_path(modules, package, subset, weight, style):
    return os.path.join(modules, "@fontsource", package, "files", f"{package}-{subset}-{weight}-{style}.woff2")


def decode(path, tmp):
    font = TTFont(path)
    font.flavor = None
    out = os.path.join(tmp, os.path.basename(path) + ".ttf")
    font.save(out)
    return out


def rename(font, family):
    name = font["name"]
    for rec in list(name.names):
        if rec.nameID in (1, 2, 3, 4, 6, 16, 17, 21, 22):
            name.removeNames(nameID=rec.nameID)
    ps = "".join(ch for ch in family if ch.isalnum())
    for nid, text in ((1, family), (2, "Regular"), (3, ps + "-Lirvane"), (4, family), (6, ps)):
        name.setName(text, nid, 3, 1, 0x409)
        name.setName(text, nid, 1, 0, 0)
    if "OS/2" in font:
        font["OS/2"].fsSelection = (font["OS/2"].fsSelection & ~0b1100001) | 0b1000000
    if "fvar" in font:
        raise SystemExit(f"{family}: variable font where a static face was expected")


def build_family(modules, out_dir, family, spec, tmp):
    package, weight, style, subsets = spec
    files = [subset_path(modules, package, s, weight, style) for s in subsets]
    files = [f for f in files if os.path.exists(f)]
    if not files:
        raise SystemExit(f"{family}: no files in @fontsource/{package} for {weight} {style}")
    ttfs = [decode(f, tmp) for f in files]
    font = None
    if len(ttfs) > 1:
        try:
            font = Merger().merge(ttfs)
        except Exception as err:  # subsets that cannot be merged: keep the first one
            print(f"{family}: kept the {subsets[0]} subset only ({err})", file=sys.stderr)
    if font is None:
        font = TTFont(ttfs[0])
    rename(font, family)
    stem = "".join(ch for ch in family if ch.isalnum())
    font.save(os.path.join(out_dir, stem + ".ttf"))
    licence = os.path.join(modules, "@fontsource", package, "LICENSE")
    if os.path.exists(licence):
        shutil.copyfile(licence, os.path.join(out_dir, stem + ".LICENSE.txt"))


def main():
    modules, out_dir = sys.argv[1], sys.argv[2]
    os.makedirs(out_dir, exist_ok=True)
    with tempfile.TemporaryDirectory() as tmp:
        for family, spec in FAMILIES.items():
            build_family(modules, out_dir, family, spec, tmp)


if __name__ == "__main__":
    main()
