"""Writes tests/data/dxf/conversion_kinds.dxf with ezdxf: one entity of every kind the bridge
converts between the host and the neutral model, each with its own common data (layer,
linetype and its scale, visibility, lineweight, colour, true colour) and the extended data of
several applications; and a SPLINE whose knots do not fit its control points.
Run as: /usr/bin/python3 make_conversion_kinds_drawing.py OUT
"""
import math
import sys

import ezdxf
from ezdxf.math import Matrix44

out = sys.argv[1]
doc = ezdxf.new("R2010", setup=True)
msp = doc.modelspace()
doc.layers.add("PARTS", color=3)
doc.layers.add("HIDDEN_EDGES", color=5)
for app in ("MAVREN_B_13", "a_app"):
    doc.appids.add(app)

block = doc.blocks.new("BOLT")
block.add_circle((0, 0), 2)
block.add_line((-3, 0), (3, 0))

made = []
made.append(msp.add_point((1, 2, 3)))
made.append(msp.add_line((0, 0, 0), (10, 5, 2)))
made.append(msp.add_ray((1, 1, 0), (1, 2, 0)))
made.append(msp.add_xline((-2, 3, 1), (0, 1, 1)))
made.append(msp.add_circle((5, 5, 0), 3))
tilted = msp.add_circle((0, 0, 4), 2.5)
tilted.dxf.extrusion = (0, 1, 1)
made.append(tilted)
made.append(msp.add_arc((20, 0), 4, 30, 200))
flipped = msp.add_arc((0, 0, 2), 3, 10, 100)
flipped.dxf.extrusion = (0, 0, -1)
made.append(flipped)
made.append(msp.add_ellipse((30, 0, 0), major_axis=(6, 2, 0), ratio=0.5))
made.append(msp.add_ellipse((40, 0, 1), major_axis=(0, 5, 0), ratio=0.3, start_param=0.5, end_param=4.0))
made.append(msp.add_ellipse((0, 40, 0), major_axis=(3, 0, 4), ratio=0.6, start_param=1.0, end_param=2.5,
                            dxfattribs={"extrusion": (0.8, 0, -0.6)}))
made.append(msp.add_open_spline([(0, 0, 0), (2, 4, 0), (5, -1, 1), (8, 3, 0), (10, 0, 2)], degree=3))
made.append(msp.add_rational_spline([(0, 0), (3, 5), (6, 5), (9, 0)], [1, 2.5, 0.7, 1], degree=2))
made.append(msp.add_spline([(0, 10), (3, 14), (6, 11), (10, 15)]))
fit_t = msp.add_spline([(0, 20), (4, 24), (8, 21)], degree=3)
fit_t.dxf.start_tangent = (1, 0, 0)
fit_t.dxf.end_tangent = (0, -1, 0)
made.append(fit_t)
lw = msp.add_lwpolyline([(0, 0, 0.5, 0.5, 0.4), (5, 0, 1, 0.5, 0), (5, 5, 0, 0, -1), (0, 5, 0.2, 0.3, 0)],
                        format="xyseb", close=True)
made.append(lw)
lwc = msp.add_lwpolyline([(10, 0), (15, 0), (15, 4)], dxfattribs={"const_width": 0.8, "elevation": 2.5})
made.append(lwc)
p2 = msp.add_polyline2d([(0, 30), (6, 30), (6, 36)], close=False)
p2.vertices[0].dxf.bulge = 0.5
p2.vertices[1].dxf.start_width = 0.4
p2.vertices[1].dxf.end_width = 0.2
made.append(p2)
p2e = msp.add_polyline2d([(1, 1), (4, 1), (4, 3)], close=True, dxfattribs={"extrusion": (0, 0, -1),
                                                                           "elevation": (0, 0, 3)})
made.append(p2e)
ins = msp.add_blockref("BOLT", (50, 50, 1), dxfattribs={"xscale": 2, "yscale": 2, "zscale": 2, "rotation": 30})
made.append(ins)
ins2 = msp.add_blockref("BOLT", (60, 10, 0), dxfattribs={"xscale": 1.5, "yscale": -1, "rotation": 120,
                                                         "extrusion": (0, 0, -1)})
made.append(ins2)

# The common data, a different mix on each entity.
linetypes = ["DASHED", "CONTINUOUS", "BYBLOCK", "CENTER", "BYLAYER"]
for i, e in enumerate(made):
    e.dxf.layer = ("PARTS", "HIDDEN_EDGES", "0")[i % 3]
    e.dxf.linetype = linetypes[i % len(linetypes)]
    e.dxf.ltscale = 0.5 + i * 0.25
    e.dxf.lineweight = (-1, -2, 0, 25, 50, 211)[i % 6]
    if i % 4 == 0:
        e.dxf.color = 1 + i
    elif i % 4 == 1:
        e.rgb = (255, 128, i)
    elif i % 4 == 2:
        e.dxf.color = 0  # by block
    if i % 5 == 3:
        e.dxf.invisible = 1
    e.set_xdata("MAVREN_B_13", [(1000, "kind %d" % i), (1070, i), (1040, i * 0.5)])
    if i % 2 == 0:
        e.set_xdata("a_app", [(1010, (i, 1, 2)), (1071, 100000 + i)])

# Counts that do not fit: the reader keeps the spline as its groups.
bad = msp.add_open_spline([(0, 0), (1, 1), (2, 0), (3, 1)], degree=3)
bad.dxf.handle  # noqa: B018 (the handle is given on creation)
bad.knots = [0, 0, 0, 0, 1, 1, 1]

doc.saveas(out)
print(bad.dxf.handle)
