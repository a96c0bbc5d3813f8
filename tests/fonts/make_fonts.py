#!/usr/bin/python3
"""Writes small TrueType fixture fonts for the font library tests.

Usage: make_fonts.py SPEC.json, where SPEC is a list of
  {"path": "...", "names": [[platformID, encodingID, languageID, nameID, text], ...],
   "variable": false}
A text given as {"hex": "d800"} is stored as those raw bytes (for undecodable entries).
Records are stored in the name table's sorted order (platform, encoding, language, ID).
"""
import json
import sys

from fontTools.fontBuilder import FontBuilder
from fontTools.pens.ttGlyphPen import TTGlyphPen
from fontTools.ttLib.tables._n_a_m_e import NameRecord


def build(spec):
    fb = FontBuilder(1000, isTTF=True)
    fb.setupGlyphOrder([".notdef", "A"])
    fb.setupCharacterMap({0x41: "A"})
    pen = TTGlyphPen(None)
    pen.moveTo((0, 0))
    pen.lineTo((0, 700))
    pen.lineTo((500, 0))
    pen.closePath()
    glyph = pen.glyph()
    fb.setupGlyf({".notdef": glyph, "A": glyph})
    fb.setupHorizontalMetrics({".notdef": (500, 0), "A": (500, 0)})
    fb.setupHorizontalHeader(ascent=800, descent=-200)
    fb.setupNameTable({"familyName": "Placeholder", "styleName": "Regular"}, mac=False)
    fb.setupOS2()
    fb.setupPost()
    if spec.get("variable"):
        fb.setupFvar(axes=[("wght", 100, 400, 900, "Weight")], instances=[])
    table = fb.font["name"]
    table.names = []
    for pid, eid, lid, nid, text in spec["names"]:
        rec = NameRecord()
        rec.platformID, rec.platEncID, rec.langID, rec.nameID = pid, eid, lid, nid
        if isinstance(text, dict):
            rec.string = bytes.fromhex(text["hex"])
        elif pid == 1:
            rec.string = text.encode("mac_roman")
        else:
            rec.string = text.encode("utf_16_be")
        table.names.append(rec)
    fb.save(spec["path"])


def main():
    with open(sys.argv[1], encoding="utf-8") as f:
        for spec in json.load(f):
            build(spec)


if __name__ == "__main__":
    main()
