#!/usr/bin/env python3
"""Writes tests/data/text/colr-test.ttf: a tiny font, family "Navo Colr Test", whose glyph for "A"
is drawn as two colour layers (a red square, then a blue rectangle over its right half, from a
COLR version 0 table and a CPAL palette). The text engine tests use it for colour glyphs.

    /usr/bin/python3 tools/make_colr_font.py [output]

Needs Debian's python3-fonttools (hence the system interpreter).
"""
import os
import sys

from fontTools.fontBuilder import FontBuilder
from fontTools.pens.ttGlyphPen import TTGlyphPen
from fontTools.colorLib.builder import buildCOLR, buildCPAL


def rect(x0, y0, x1, y1):
    pen = TTGlyphPen(None)
    pen.moveTo((x0, y0))
    pen.lineTo((x0, y1))
    pen.lineTo((x1, y1))
    pen.lineTo((x1, y0))
    pen.closePath()
    return pen.glyph()


def main():
    root = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))
    out = sys.argv[1] if len(sys.argv) > 1 else os.path.join(root, "tests", "data", "text", "colr-test.ttf")
    upem = 1000
    order = [".notdef", "A", "space", "layer.red", "layer.blue"]
    fb = FontBuilder(upem, isTTF=True)
    fb.setupGlyphOrder(order)
    fb.setupCharacterMap({0x41: "A", 0x20: "space"})
    glyphs = {
        ".notdef": rect(50, 0, 450, 700),
        "A": rect(100, 0, 700, 700),
        "space": TTGlyphPen(None).glyph(),
        "layer.red": rect(100, 0, 700, 700),
        "layer.blue": rect(400, 0, 700, 700),
    }
    fb.setupGlyf(glyphs)
    fb.setupHorizontalMetrics({g: (800, glyphs[g].xMin if hasattr(glyphs[g], "xMin") else 0) for g in order})
    fb.setupHorizontalHeader(ascent=800, descent=-200)
    fb.setupNameTable({"familyName": "Navo Colr Test", "styleName": "Regular"})
    fb.setupOS2(sTypoAscender=800, sTypoDescender=-200, usWinAscent=800, usWinDescent=200)
    fb.setupPost()
    fb.font["COLR"] = buildCOLR({"A": [("layer.red", 0), ("layer.blue", 1)]}, version=0)
    fb.font["CPAL"] = buildCPAL([[(1.0, 0.0, 0.0, 1.0), (0.0, 0.0, 1.0, 1.0)]])
    fb.save(out)


if __name__ == "__main__":
    main()
