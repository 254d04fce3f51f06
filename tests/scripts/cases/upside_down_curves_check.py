"""Measures with ezdxf the drawing that upside_down_curves.lsp saved. On each layer "I..." every
point answered lies on both curves of the row, as ezdxf places them in the world from their
normals; on each layer "B..." the line drawn from the polyline's box (lightweight, 2D or 3D) runs from the lower left
to the upper right corner of the polyline's extents as ezdxf measures them.
Run as: /usr/bin/python3 upside_down_curves_check.py DRAWING
"""
import math
import sys
from collections import defaultdict

from dxf_check import DrawingCheck
from ezdxf import bbox
from ezdxf.math import Vec3

run = DrawingCheck(sys.argv[1])
run.audit()


def segment_distance(p, a, b, unbounded=False):
    d = b - a
    t = (p - a).dot(d) / d.dot(d)
    if not unbounded:
        t = min(1.0, max(0.0, t))
    return (a + d * t - p).magnitude


def within(angle, start, end):
    """Whether the angle (radians) lies on the counter-clockwise way from start to end."""
    turn = 2 * math.pi
    return (angle - start) % turn <= (end - start) % turn + 1e-9 or abs(end - start) % turn < 1e-12


def distance(entity, p):
    """How far the point is from the curve, which ezdxf places in the world by its normal."""
    kind = entity.dxftype()
    if kind == "LINE":
        return segment_distance(p, Vec3(entity.dxf.start), Vec3(entity.dxf.end))
    if kind == "XLINE":
        start = Vec3(entity.dxf.start)
        return segment_distance(p, start, start + Vec3(entity.dxf.unit_vector), unbounded=True)
    if kind == "ELLIPSE":
        ellipse = entity.construction_tool()
        t = list(ellipse.params_from_vertices([p]))[0]
        if not within(t, ellipse.start_param, ellipse.end_param):
            return min((p - q).magnitude for q in ellipse.vertices([ellipse.start_param, ellipse.end_param]))
        return (p - list(ellipse.vertices([t]))[0]).magnitude
    # A circle or an arc: its own system's point, measured there.
    ocs = entity.ocs()
    own = ocs.from_wcs(p)
    centre = Vec3(entity.dxf.center)
    off = own - centre
    if kind == "ARC" and not within(math.atan2(off.y, off.x), math.radians(entity.dxf.start_angle),
                                    math.radians(entity.dxf.end_angle)):
        return min((p - q).magnitude for q in (entity.start_point, entity.end_point))
    return math.hypot(math.hypot(off.x, off.y) - entity.dxf.radius, off.z)


rows = defaultdict(list)
for e in run.doc.modelspace():
    rows[e.dxf.layer].append(e)

for layer, entities in sorted(rows.items()):
    if layer.startswith("I"):
        curves = [e for e in entities if e.dxftype() != "POINT"]
        points = [Vec3(e.dxf.location) for e in entities if e.dxftype() == "POINT"]
        run.check(f"{layer} answered", bool(points), True)
        for p in points:
            off = [round(distance(c, p), 6) for c in curves]
            run.check(f"{layer} {p.round(6)} off the curves", off, [0.0] * len(curves))
    elif layer.startswith("B"):
        drawn = [e for e in entities if e.dxftype() == "LINE"][0]
        polyline = [e for e in entities if e.dxftype() in ("LWPOLYLINE", "POLYLINE")][0]
        box = bbox.extents([polyline])
        ours = (Vec3(drawn.dxf.start).vec2.round(4), Vec3(drawn.dxf.end).vec2.round(4))
        theirs = (box.extmin.vec2.round(4), box.extmax.vec2.round(4))
        run.check(f"{layer} box", ours, theirs)

run.finish()
