"""Checks with ezdxf the drawing that host_drawing_kinds.lsp saved: every kind is there in the number
made, nothing the audit has to mend, a scaled grid's cells where its scale puts them, each
dimension's measurement is the one ezdxf measures from its points and its block holds its lines,
arrows and text, the leader names its annotation.
Run as: /usr/bin/python3 host_drawing_kinds_check.py DRAWING
"""
import math
import sys
from collections import Counter

from dxf_check import DrawingCheck
from ezdxf import bbox

run = DrawingCheck(sys.argv[1])
doc, check = run.doc, run.check
run.audit()

msp = doc.modelspace()
check("kinds", dict(Counter(e.dxftype() for e in msp)),
      {"INSERT": 2, "LINE": 2, "CIRCLE": 2, "TEXT": 3, "LWPOLYLINE": 1, "POLYLINE": 2, "ARC": 1,
       "DIMENSION": 5, "MTEXT": 1, "LEADER": 1})

refs = msp.query("INSERT")
check("references", [(r.dxf.name, r.dxf.get("row_count", 1), r.dxf.get("column_count", 1)) for r in refs],
      [("PART", 1, 1), ("PART", 2, 2)])
check("attributes", [[(a.dxf.tag, a.dxf.text) for a in r.attribs] for r in refs],
      [[("PN", "A-100")], [("PN", "B-200")]])
# The grid scaled twice about its first cell: its spacings scaled with its cells, as ezdxf
# places them.
grid = refs[1]
check("grid cells", sorted(tuple(round(c, 9) for c in cell.dxf.insert) for cell in grid.multi_insert()),
      [(100, 0, 0), (100, 40, 0), (140, 0, 0), (140, 40, 0)])
shown = bbox.extents(e for cell in grid.multi_insert() for e in cell.virtual_entities() if e.dxftype() != "ATTDEF")
check("grid extents", [round(c, 6) for c in (*shown.extmin, *shown.extmax)], [100, 0, 0, 160, 54, 0])
block = doc.blocks.get("PART")
check("block", [e.dxftype() for e in block], ["LINE", "CIRCLE", "ATTDEF"])

fit, spline = msp.query("POLYLINE")
check("curve fit", (fit.dxf.flags & 6, any(v.dxf.flags & 1 for v in fit.vertices)), (2, True))
check("spline fit", (spline.dxf.flags & 6, sum(1 for v in spline.vertices if v.dxf.flags & 16)), (4, 4))
wide = msp.query("LWPOLYLINE").first
check("widths", {w for p in wide.get_points("se") for w in p}, {0.5})

texts = msp.query("TEXT")
check("texts", sorted(t.dxf.text for t in texts), ["C-300", "MIRRORED", "MIRRORED"])

# The measurement from the dimension's own points: ezdxf's for the kinds it measures from points
# alone (angles in degrees), the distance of the two origins for an aligned one (which ezdxf
# measures along the angle group).
kinds = {0: "linear", 1: "aligned", 3: "diameter", 4: "radius", 5: "angular"}
for dim in msp.query("DIMENSION"):
    kind = kinds.get(dim.dimtype, dim.dimtype)
    if kind == "aligned":
        measured = (dim.dxf.defpoint3 - dim.dxf.defpoint2).magnitude
    elif kind == "angular":
        measured = math.radians(dim.get_measurement())
    else:
        measured = dim.get_measurement()
    check(f"{kind} measurement", round(dim.dxf.actual_measurement, 6), round(measured, 6))
    geometry = dim.get_geometry_block()
    contents = Counter(e.dxftype() for e in geometry) if geometry is not None else None
    check(f"{kind} block", contents is not None and contents["MTEXT"] == 1 and contents["SOLID"] >= 1, True)

leader = msp.query("LEADER").first
annotation = doc.entitydb.get(leader.dxf.annotation_handle)
check("leader", (len(leader.vertices), annotation.dxftype(), annotation.text), (3, "MTEXT", "Leader text"))

run.finish("ezdxf: the drawing reads back, every kind checked")
