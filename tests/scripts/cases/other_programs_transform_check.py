"""Hatches and references as other programs file them, under the transforming commands: hatches
whose loops name their boundary objects (associative), hatches with spline edges filed as older
versions file them (no count of fit points: a last edge's is the loop's count of objects, its
tangents without one), and references of Z scale 0 (library parts of some programs). ezdxf
writes the drawing; korv reads it, runs one command on all of it and saves; ezdxf reads the
result: every hatch loop where the command's transform puts it and no longer associative (said
once), every reference placed with its scales (Z still 0), exploded flat where the reference
showed its block; read and saved alone, or moved and undone, the drawing is as it was, the
hatches' boundary objects named.
Run as: /usr/bin/python3 other_programs_transform_check.py KORV WORK [korv options...]
"""
import math
import os
import sys

import ezdxf
from ezdxf import bbox, path
from ezdxf.math import Matrix44, Vec3
from dxf_check import korv_saved, match_once
from reference_matrix import reference_matrix

korv, work, options = sys.argv[1], sys.argv[2], sys.argv[3:]
os.makedirs(work, exist_ok=True)
problems = []


def make(out):
    # An older version: a spline edge has no count of fit points.
    doc = ezdxf.new("R2000")
    msp = doc.modelspace()
    outline = msp.add_lwpolyline([(0, 0), (40, 0), (40, 20), (0, 20)], close=True, dxfattribs={"layer": "K_OUTLINE"})
    h = msp.add_hatch(dxfattribs={"layer": "K_ASSOCIATIVE"})
    h.set_pattern_fill("ANSI31", scale=1.0, angle=0.0)
    h.dxf.associative = 1
    h.paths.add_polyline_path([(0, 0), (40, 0), (40, 20), (0, 20)], is_closed=True, flags=1).source_boundary_objects = [
        outline.dxf.handle]
    lines = [msp.add_line(a, b, dxfattribs={"layer": "K_LINES"}) for a, b in [((50, 0), (60, 0)), ((60, 0), (60, 10)),
                                                                              ((60, 10), (50, 0))]]
    h = msp.add_hatch(dxfattribs={"layer": "K_ASSOCIATIVE_EDGES"})
    h.dxf.associative = 1
    edges = h.paths.add_edge_path(flags=1)
    for line in lines:
        edges.add_line(line.dxf.start.vec2, line.dxf.end.vec2)
    edges.source_boundary_objects = [line.dxf.handle for line in lines]
    # A spline as a loop's last edge; a rational one with end tangents and no fit points.
    h = msp.add_hatch(dxfattribs={"layer": "K_SPLINE_LAST"})
    e = h.paths.add_edge_path(flags=1)
    e.add_line((105, 10), (100, 0))
    e.add_line((100, 0), (110, 0))
    e.add_spline(control_points=[(110, 0), (115, 5), (110, 10), (105, 10)], knot_values=[0, 0, 0, 0, 1, 1, 1, 1])
    h = msp.add_hatch(dxfattribs={"layer": "K_SPLINE_TANGENTS"})
    e = h.paths.add_edge_path(flags=1)
    e.add_spline(control_points=[(130, 0), (135, 5), (130, 10), (125, 10)], knot_values=[0, 0, 0, 0, 1, 1, 1, 1],
                 weights=[1, 2, 2, 1], start_tangent=(1, 1), end_tangent=(-1, 0))
    e.add_line((125, 10), (120, 0))
    e.add_line((120, 0), (130, 0))
    # References of Z scale 0: of a block of 2D entities and a line above them, evenly scaled
    # and stretched (a polyline's arc stretched is another matter: its segments are straight).
    for name, at, yscale, bulge in (("FLAT", (100, 50), 2, 0.5), ("FLAT_STRETCHED", (200, 50), 1, 0)):
        block = doc.blocks.new(name)
        a = {"layer": "E_" + name}
        block.add_line((0, 0), (10, 0), dxfattribs=a)
        block.add_arc((5, 5), 3, 0, 90, dxfattribs=a)
        block.add_circle((2, 2), 1, dxfattribs=a)
        block.add_lwpolyline([(0, 0, 0, 0, bulge), (4, 0), (4, 3)], format="xyseb", dxfattribs=a)
        block.add_text("AB", dxfattribs=dict(a, height=2)).set_placement((1, 8))
        block.add_line((0, 0, 5), (3, 3, 5), dxfattribs=a)
        r = msp.add_blockref(name, at, dxfattribs={"layer": "K_" + name, "rotation": 30, "xscale": 2, "yscale": yscale})
        r.dxf.unprotected_set("zscale", 0.0)  # (ezdxf refuses it as an attribute)
    doc.saveas(out)


def about(point, m):
    return Matrix44.chain(Matrix44.translate(-point[0], -point[1], 0), m, Matrix44.translate(point[0], point[1], 0))


SELECT = '(setq ss (ssget "X" \'((8 . "K_*"))))'
REFS = '(setq ss (ssget "X" \'((0 . "INSERT"))))'
MOVE = [SELECT, '(command "_.MOVE" ss "" \'(0 0) \'(200 100))']
# The mirror in the line x = 300.
MIRROR = about((300, 0), Matrix44.scale(-1, 1, 1))
# Name, what korv runs, the transform, and how: "place" in place, "copy" beside the originals,
# "explode" the references' blocks placed, "same" the drawing as it was.
ROWS = [
    ("read and saved", [], None, "same"),
    ("MOVE", MOVE, Matrix44.translate(200, 100, 0), "place"),
    ("COPY", [SELECT, '(command "_.COPY" ss "" \'(0 0) \'(200 100))'], Matrix44.translate(200, 100, 0), "copy"),
    ("ROTATE", [SELECT, '(command "_.ROTATE" ss "" \'(10 20) 30)'], about((10, 20), Matrix44.z_rotate(math.radians(30))),
     "place"),
    ("SCALE", [SELECT, '(command "_.SCALE" ss "" \'(10 20) 2)'], about((10, 20), Matrix44.scale(2)), "place"),
    ("MIRROR", [SELECT, '(command "_.MIRROR" ss "" \'(300 0) \'(300 100) "_Y")'], MIRROR, "place"),
    # The clipboard's base point is the lower left of the selection's extents: the outline's corner
    # at the origin.
    ("PASTECLIP", [SELECT, '(command "_.COPYCLIP" ss "")', '(command "_.PASTECLIP" \'(1000 1000))'],
     Matrix44.translate(1000, 1000, 0), "copy"),
    ("EXPLODE", [REFS, '(command "_.EXPLODE" ss "")'], None, "explode"),
    ("MOVE undone", MOVE + ['(command "_.U")'], None, "same"),
]


def shape(e, m=None):
    """An entity of a block (or one exploded out of it) through the matrix: a text by its
    insertion point, a curve by its box."""
    if e.dxftype() == "TEXT":
        p = Vec3(e.dxf.insert)
        return "TEXT", (m.transform(p) if m else p).round(4)
    p = path.make_path(e)
    if m:
        p = p.transform(m)
    b = path.bbox([p])
    return "CURVE", Vec3(b.extmin).round(4), Vec3(b.extmax).round(4)


def signature(doc, e, m=None):
    """What must be where the transform puts it."""
    kind = e.dxftype()
    if kind == "HATCH":
        loops = [path.bbox([p]) for p in path.from_hatch(e.copy().transform(m) if m else e)]
        return kind, [(Vec3(b.extmin).round(4), Vec3(b.extmax).round(4)) for b in loops]
    if kind == "INSERT":
        # The block's entities where the reference shows them (its Z scale read as written).
        to = reference_matrix(doc, e)
        if m:
            to = to @ m
        return kind, round(e.dxf.zscale, 9), sorted(shape(b, to) for b in doc.blocks.get(e.dxf.name))
    b = bbox.extents([e.copy().transform(m) if m else e])
    return kind, Vec3(b.extmin).round(4), Vec3(b.extmax).round(4)


def close(a, b, tolerance=2e-3):
    if isinstance(a, (tuple, list, Vec3)) and isinstance(b, (tuple, list, Vec3)):
        return len(a) == len(b) and all(close(x, y, tolerance) for x, y in zip(a, b))
    if isinstance(a, float) or isinstance(b, float):
        return isinstance(a, (int, float)) and isinstance(b, (int, float)) and abs(a - b) <= tolerance * max(1, abs(b))
    return a == b


def match(name, what, got, wanted):
    """Each wanted signature found once among those got."""
    match_once(problems, f"{name}: {what}", got, wanted, close)


def by_layer(doc):
    out = {}
    for e in doc.modelspace():
        out.setdefault(e.dxf.layer, []).append(e)
    return out


def associations(doc, hatches):
    """Per hatch: its flag and the kinds of the objects its loops name."""
    return sorted((h.dxf.associative, tuple(sorted(doc.entitydb[handle].dxftype() if handle in doc.entitydb else "?"
                                                   for p in h.paths for handle in p.source_boundary_objects)))
                  for h in hatches)


source_path = os.path.join(work, "other_programs.dxf")
make(source_path)
source = ezdxf.readfile(source_path)
old = by_layer(source)
ASSOCIATED = [(1, ("LINE", "LINE", "LINE")), (1, ("LWPOLYLINE",))]
PLAIN = (0, ())
DROPPED = "Cannot keep the association of 2 HATCH with their boundary objects: dropped."

for name, expressions, m, how in ROWS:
    out = os.path.join(work, "other_programs_" + name.replace(" ", "_") + ".dxf")
    done = korv_saved(problems, name, [korv] + options + [source_path],
                      ['(progn (setvar "CMDECHO" 0) (setvar "OSMODE" 0))'] + expressions, out)
    if not done:
        continue
    said = done.stdout.splitlines()
    refused = [line for line in said if "Cannot transform" in line]
    if refused:
        problems.append(f"{name}: refused: {refused}")
    dropped = [line for line in said if "association" in line]
    if dropped != ([] if how == "explode" or name == "read and saved" else [DROPPED]):
        problems.append(f"{name}: said of the associations {dropped}")
    doc = ezdxf.readfile(out)
    new = by_layer(doc)
    if how == "explode":
        # The blocks' entities where the references showed them, flat; the hatches stay.
        for r in old["K_FLAT"] + old["K_FLAT_STRETCHED"]:
            layer = "E_" + r.dxf.name
            match(name, layer, [shape(e) for e in new.get(layer, [])],
                  [shape(b, reference_matrix(source, r)) for b in source.blocks.get(r.dxf.name)])
        if new.get("K_FLAT") or new.get("K_FLAT_STRETCHED"):
            problems.append(f"{name}: references left whole")
        continue
    hatches = [e for layer, es in new.items() for e in es if e.dxftype() == "HATCH"]
    for layer, originals in old.items():
        now = new.get(layer, [])
        wanted = [signature(source, e) for e in originals] if how == "same" else [
            signature(source, e, m) for e in originals]
        if how == "copy":
            wanted += [signature(source, e) for e in originals]
        match(name, layer, [signature(doc, e) for e in now], wanted)
    # Associations: kept as read by a drawing read and saved, or moved and undone; dropped by a
    # transform (a copy's, the original keeping its own).
    kept = associations(doc, hatches)
    want = sorted(ASSOCIATED + [PLAIN] * 2 if how == "same" else [PLAIN] * 4 + (ASSOCIATED + [PLAIN] * 2 if how == "copy" else []))
    if kept != want:
        problems.append(f"{name}: associations {kept}, not {want}")

if problems:
    print("\n".join(problems))
    sys.exit(1)
print(f"ok: {len(ROWS)} rows")
