"""Compares a drawing of converted entities with the drawing they came from, as ezdxf reads
both: the converted drawing audits clean, and each entity has the geometry of its original
(in order, kinds allowed to differ where the conversion changes them: a 2D polyline stays one,
an elliptical arc whose ends meet becomes an ellipse). Prints "ok", or one line per fault.
With --eval, prints instead the points ezdxf computes on each SPLINE of the drawing that has
control points that fit:
"handle t x y z" lines at eleven parameters over its range.
HANDLES: the originals of the converted entities, in their order, joined by commas.
Run as: /usr/bin/python3 check_converted_kinds.py ORIGINAL CONVERTED HANDLES | --eval DRAWING
"""
import sys

import ezdxf
from ezdxf import path
from ezdxf.math import Vec3


def spline_points(e):
    tool = e.construction_tool()
    t0, t1 = tool.knots()[tool.order - 1], tool.knots()[tool.count]
    return [(t0 + (t1 - t0) * i / 10, tool.point(t0 + (t1 - t0) * i / 10)) for i in range(11)]


def geometry(e):
    kind = e.dxftype()
    if kind in ("XLINE", "RAY"):
        d = e.dxf.unit_vector.normalize()
        return [e.dxf.start, d]
    if kind == "POINT":
        return [e.dxf.location]
    if kind == "SPLINE":
        return list(e.fit_points) if e.fit_point_count() else [p for _, p in spline_points(e)]
    if kind == "INSERT":
        m = e.matrix44()
        return [m.transform(v) for v in ((0, 0, 0), (1, 0, 0), (0, 1, 0), (0, 0, 1))]
    return list(path.make_path(e).flattening(0.001, segments=8))


def main():
    if sys.argv[1] == "--eval":
        doc = ezdxf.readfile(sys.argv[2])
        for e in doc.modelspace().query("SPLINE"):
            try:
                points = spline_points(e) if e.control_point_count() else []
            except ValueError:  # data that do not fit: no curve
                points = []
            for t, p in points:
                print(e.dxf.handle, repr(t), repr(p.x), repr(p.y), repr(p.z))
        return
    original = ezdxf.readfile(sys.argv[1])
    converted = ezdxf.readfile(sys.argv[2])
    faults = []
    auditor = converted.audit()
    for err in auditor.errors:
        faults.append("audit: %s" % err.message)
    a = [original.entitydb[h] for h in sys.argv[3].split(",")]
    b = list(converted.modelspace())
    if len(a) != len(b):
        faults.append("%d entities, %d converted" % (len(a), len(b)))
    for ea, eb in zip(a, b):
        ga, gb = [Vec3(p) for p in geometry(ea)], [Vec3(p) for p in geometry(eb)]
        if len(ga) != len(gb):
            faults.append("%s %s: %d points, %d converted" % (ea.dxftype(), ea.dxf.handle, len(ga), len(gb)))
            continue
        worst = max((pa - pb).magnitude for pa, pb in zip(ga, gb)) if ga else 0
        if worst > 1e-6:
            faults.append("%s %s: off by %g" % (ea.dxftype(), ea.dxf.handle, worst))
    print("\n".join(faults) if faults else "ok")


main()
