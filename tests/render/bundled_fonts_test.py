#!/usr/bin/python3
"""Every family the caption templates name is shipped beside the executable as a
static TrueType font whose name table gives exactly that family, with its licence.

usage: bundled_fonts_test.py TEMPLATES_TS FONTS_DIR
"""
import os
import re
import sys

from fontTools.ttLib import TTFont


def template_families(path):
    text = open(path, encoding="utf-8").read()
    block = re.search(r"TEMPLATE_FONT_FAMILIES[^=]*=\s*\[(.*?)\];", text, re.S).group(1)
    return re.findall(r'"([^"]+)"', block)


def family_name(font):
    for rec in font["name"].names:
        if rec.nameID == 1 and rec.platformID == 3 and rec.platEncID in (0, 1):
            return rec.toUnicode()
    return None


def main():
    families = template_families(sys.argv[1])
    fonts_dir = sys.argv[2]
    found = {}
    for f in sorted(os.listdir(fonts_dir)):
        if f.endswith(".ttf"):
            font = TTFont(os.path.join(fonts_dir, f))
            name = family_name(font)
            assert "fvar" not in font, f"{f} is a variable font"
            assert name not in found, f"{name} is in both {found.get(name)} and {f}"
            found[name] = f
            assert os.path.exists(os.path.join(fonts_dir, f[:-4] + ".LICENSE.txt")), f"{f} has no licence beside it"
    missing = [fam for fam in families if fam not in found]
    assert len(families) == 65, len(families)
    assert not missing, f"families without a font: {missing}"
    print(f"{len(families)} passed, 0 failed")


if __name__ == "__main__":
    main()
