"""Checks with ezdxf the drawing that anonymous_blocks.lsp saved: the anonymous block with the
entities it took in (a polyline with its vertices, a reference of the renamed block), one
reference of it at the base point in model space, the paper-space line where it was, the
renamed block, and nothing the audit has to mend.
Run as: /usr/bin/python3 anonymous_blocks_check.py DRAWING
"""
import sys

from dxf_check import DrawingCheck

run = DrawingCheck(sys.argv[1])
doc, check = run.doc, run.check
run.audit()

msp = doc.modelspace()
check("model space", [e.dxftype() for e in msp], ["INSERT"])
ref = msp[0]
check("reference block", ref.dxf.name, "*U1")
check("reference layer", ref.dxf.layer, "0")
check("reference point", tuple(ref.dxf.insert), (5.0, 5.0, 0.0))
check("reference scale", (ref.dxf.xscale, ref.dxf.yscale, ref.dxf.zscale, ref.dxf.rotation), (1.0, 1.0, 1.0, 0.0))

block = doc.blocks.get("*U1")
check("block exists", block is not None, True)
if block is not None:
    check("anonymous", block.block.is_anonymous, True)
    check("base point", tuple(block.block.dxf.base_point), (5.0, 5.0, 0.0))
    check("in the block", [e.dxftype() for e in block], ["LINE", "CIRCLE", "LWPOLYLINE", "POLYLINE", "INSERT"])
    check("layers", {e.dxf.layer for e in block}, {"Parts"})
    line = block[0]
    check("line kept in place", (tuple(line.dxf.start), tuple(line.dxf.end)), ((0.0, 0.0, 0.0), (10.0, 0.0, 0.0)))
    polyline = block.query("POLYLINE").first
    check("vertices", [tuple(v.dxf.location) for v in polyline.vertices],
          [(1.0, 1.0, 0.0), (2.0, 1.0, 0.0), (2.0, 2.0, 0.0)])
    check("nested reference", block.query("INSERT").first.dxf.name, "FRAMEOLD1")

check("paper space", [e.dxftype() for e in doc.blocks.get("*Paper_Space")], ["LINE"])
check("renamed", ("FRAME" in doc.blocks, "FRAMEOLD0" in doc.blocks, "FRAMEOLD1" in doc.blocks), (False, True, True))

run.finish()
