"""Checks with ezdxf the drawing that host_drawing_commands.lsp saved: every kind the host's
drawing commands make, as many as it made, and nothing the audit has to mend.
Run as: /usr/bin/python3 host_drawing_commands_check.py DRAWING
"""
import sys
from collections import Counter

from dxf_check import DrawingCheck

run = DrawingCheck(sys.argv[1])
doc, check = run.doc, run.check
run.audit()
msp = doc.modelspace()
check("kinds", dict(Counter(e.dxftype() for e in msp)),
      {"LINE": 4, "LWPOLYLINE": 1, "POLYLINE": 1, "ARC": 1, "CIRCLE": 2, "ELLIPSE": 1, "SPLINE": 1,
       "POINT": 1, "RAY": 1, "XLINE": 1, "TRACE": 2, "TEXT": 3, "MTEXT": 1, "ATTDEF": 1})
poly = msp.query("POLYLINE").first
check("3D polyline", (poly.is_3d_polyline, len(poly.vertices)), (True, 3))
pline = msp.query("LWPOLYLINE").first
check("polyline closed with an arc", (pline.closed, [round(p[0], 6) for p in pline.get_points("b")]),
      (True, [0.0, 1.0, 0.0, 0.0]))
spline = msp.query("SPLINE").first
check("spline", (spline.dxf.degree, spline.control_point_count(), spline.fit_point_count()), (3, 6, 4))
# The curve passes through its fit points.
curve = spline.construction_tool()
for p in spline.fit_points:
    nearest = min((curve.point(t) for t in [i / 2000 for i in range(2001)]), key=lambda q: (q - p).magnitude)
    check(f"spline through {tuple(p)}", round((nearest - p).magnitude, 2), 0.0)
circle = [c for c in msp.query("CIRCLE") if abs(c.dxf.radius - 1) < 1e-9][0]
check("tangent circle", (round(circle.dxf.center.x, 9), round(circle.dxf.center.y, 9)), (9.0, 1.0))
attdef = msp.query("ATTDEF").first
check("attribute definition", (attdef.dxf.tag, attdef.dxf.prompt, attdef.dxf.text), ("PART", "Part number?", "P-1"))
check("multiline text", msp.query("MTEXT").first.text, "Line one\\PLine two")

run.finish()
