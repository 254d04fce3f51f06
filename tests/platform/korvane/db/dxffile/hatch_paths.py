"""Reads a DXF file with ezdxf and prints one JSON object: the audit's errors, and per HATCH its
pattern (name, solid, type, angle, scale, double, style, definition lines), seed points, gradient
and boundary paths as ezdxf reads them
(polyline paths: vertices with bulges; edge paths: each edge's type and defining values), and
per REGION whether ezdxf reads it.
Run as: /usr/bin/python3 hatch_paths.py FILE
"""
import json
import sys

import ezdxf


def rnd(v):
    return round(float(v), 6)


def pt(p):
    return [rnd(p[0]), rnd(p[1])]


def edge(e):
    t = type(e).__name__
    if t == "LineEdge":
        return {"type": "line", "start": pt(e.start), "end": pt(e.end)}
    if t == "ArcEdge":
        return {"type": "arc", "center": pt(e.center), "radius": rnd(e.radius), "start": rnd(e.start_angle),
                "end": rnd(e.end_angle), "ccw": bool(e.ccw)}
    if t == "EllipseEdge":
        return {"type": "ellipse", "center": pt(e.center), "major": pt(e.major_axis), "ratio": rnd(e.ratio),
                "start": rnd(e.start_angle), "end": rnd(e.end_angle), "ccw": bool(e.ccw)}
    return {"type": "spline", "degree": e.degree, "control": [pt(p) for p in e.control_points],
            "knots": [rnd(k) for k in e.knot_values]}


def path(p):
    if hasattr(p, "vertices"):
        return {"flags": p.path_type_flags, "closed": bool(p.is_closed),
                "vertices": [[rnd(v[0]), rnd(v[1]), rnd(v[2])] for v in p.vertices]}
    return {"flags": p.path_type_flags, "edges": [edge(e) for e in p.edges]}


def main():
    doc = ezdxf.readfile(sys.argv[1])
    auditor = doc.audit()
    out = {"errors": [str(e.message) for e in auditor.errors], "hatches": [], "regions": 0}
    for e in doc.modelspace():
        if e.dxftype() == "HATCH":
            out["hatches"].append({
                "pattern": e.dxf.pattern_name, "solid": e.dxf.solid_fill, "type": e.dxf.pattern_type,
                "angle": rnd(e.dxf.get("pattern_angle", 0)), "scale": rnd(e.dxf.get("pattern_scale", 1)),
                "double": e.dxf.get("pattern_double", 0), "style": e.dxf.hatch_style,
                "elevation": rnd(e.dxf.elevation[2]), "normal": [rnd(c) for c in e.dxf.extrusion],
                "paths": [path(p) for p in e.paths], "seeds": [pt(p) for p in e.seeds],
                "pattern_lines": [[rnd(line.angle), pt(line.base_point), pt(line.offset), [rnd(d) for d in line.dash_length_items]]
                                  for line in (e.pattern.lines if e.pattern else [])],
                "gradient": [list(e.gradient.color1), list(e.gradient.color2), rnd(e.gradient.rotation)] if e.gradient else None})
        elif e.dxftype() == "REGION":
            out["regions"] += 1
    print(json.dumps(out, sort_keys=True))


main()
