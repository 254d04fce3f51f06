"""Writes one small drawing per DXF version ezdxf writes (R12 ... R2018) into a folder, as
NAME.dxf: lines, a circle, a polyline, a text with characters beyond ASCII, a block with an
attribute and a reference to it. R12 files give handles to some objects only, after others
that have none. Drawings of the 2013 format and later carry 64-bit integers (group codes 160-169):
$REQUIREDVERSIONS, and an extension record of the root dictionary, "KORV_WIDE", with values a
double cannot hold. Run as: /usr/bin/python3 make_version_drawings.py OUTDIR
"""
import os
import sys

import ezdxf

VERSIONS = ["R12", "R2000", "R2004", "R2007", "R2010", "R2013", "R2018"]

out = sys.argv[1]
for version in VERSIONS:
    doc = ezdxf.new(version)
    doc.layers.add("Walls", color=3)
    msp = doc.modelspace()
    msp.add_line((0, 0), (10, 0), dxfattribs={"layer": "Walls"})
    msp.add_line((10, 0), (10, 5))
    msp.add_circle((2, 2), 1.5)
    msp.add_polyline2d([(0, 0), (1, 1), (2, 0)])
    msp.add_text("Grüße", dxfattribs={"height": 2.5}).set_placement((1, 1))
    block = doc.blocks.new("MARK")
    block.add_circle((0, 0), 0.5)
    block.add_attdef("NO", (0, 0), dxfattribs={"height": 0.5})
    msp.add_blockref("MARK", (5, 5)).add_auto_attribs({"NO": "7"})
    if version in ("R2013", "R2018"):
        doc.header["$REQUIREDVERSIONS"] = 2**53 + 1
        wide = doc.rootdict.add_xrecord("KORV_WIDE")
        wide.extend([(160, 2**63 - 1), (161, -(2**63)), (169, -(2**53) - 3), (90, 7)])
    doc.saveas(os.path.join(out, version + ".dxf"))
