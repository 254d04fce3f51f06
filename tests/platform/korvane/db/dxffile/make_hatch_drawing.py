"""Writes the hatch drawing of the tests (tests/data/dxf/hatches.dxf) with ezdxf: edge paths of
every edge kind, polyline paths with bulges, a predefined pattern with its lines, a user-defined
double pattern, a solid fill with seed points and a gradient, in a tilted plane too.
Run as: /usr/bin/python3 make_hatch_drawing.py OUT.dxf
"""
import sys

import ezdxf

doc = ezdxf.new("R2010")
msp = doc.modelspace()

h = msp.add_hatch(color=1)
h.set_pattern_fill("ANSI31", scale=2.0, angle=30.0)
edges = h.paths.add_edge_path(flags=1)
edges.add_line((0, 0), (20, 0))
edges.add_arc((20, 5), 5, -90, 90, ccw=True)
edges.add_line((20, 10), (10, 10))
edges.add_ellipse((5, 10), major_axis=(5, 0), ratio=0.4, start_angle=0, end_angle=180, ccw=True)
edges.add_line((0, 10), (0, 0))
h.paths.add_polyline_path([(2, 2, 0), (12, 2, 0.4), (12, 8, 0), (2, 8, 0)], is_closed=True, flags=16)
h.dxf.hatch_style = 1
h.set_seed_points([(1, 1), (3, 3)])

u = msp.add_hatch(color=3)
u.set_pattern_fill("_USER", pattern_type=0, angle=15.0, scale=1.0, double=True)
sp = u.paths.add_edge_path()
sp.add_line((40, 0), (50, 0))
sp.add_spline(control_points=[(50, 0), (55, 5), (50, 10), (45, 10)], knot_values=[0, 0, 0, 0, 1, 1, 1, 1], degree=3)
sp.add_line((45, 10), (40, 0))

s = msp.add_hatch(color=5, dxfattribs={"elevation": (0, 0, 4), "extrusion": (0, 0.6, 0.8)})
s.paths.add_polyline_path([(0, 0), (10, 0), (10, 10), (0, 10)], is_closed=True)
s.paths.add_edge_path().add_arc((5, 5), 2, 0, 360)
s.set_gradient((255, 0, 0), (0, 0, 255), rotation=45)

doc.saveas(sys.argv[1])
