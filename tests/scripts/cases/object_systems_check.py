"""Kinds that keep their points in their own (object) coordinate system, under the transforming
commands: solids, traces and 2D polylines upside down (extrusion 0,0,-1) and upright, and
multiline texts whose angle another program gave as group 50. ezdxf writes the drawing, korv
runs one command over the "K" layer and saves, and ezdxf reads the result: each entity is where
ezdxf's own transform of the source puts it (its box, a polyline's widths, a text's angle).
EXPLODE of a reference scaled unequally gives what ezdxf's explode gives (a polyline's arcs
become elliptical arcs).
Run as: /usr/bin/python3 object_systems_check.py KORV WORK [korv options...]
"""
import math
import os
import sys

import ezdxf
from ezdxf import bbox
from ezdxf.math import Matrix44, Vec3
from dxf_check import korv_saved, match_once

korv, work, options = sys.argv[1], sys.argv[2], sys.argv[3:]
os.makedirs(work, exist_ok=True)
problems = []
DOWN = (0, 0, -1)


def make(path):
    doc = ezdxf.new("R2010")
    msp = doc.modelspace()
    k = {"layer": "K"}
    corners = [(-10, 0), (-50, 0), (-10, 20), (-50, 25)]  # world x 10..50 seen from below
    msp.add_solid(corners, dxfattribs=dict(k, extrusion=DOWN))
    msp.add_trace(corners, dxfattribs=dict(k, extrusion=DOWN))
    msp.add_solid([(60, 0), (90, 0), (60, 20), (90, 25)], dxfattribs=k)
    # A bulged first segment and widths of their own, the rest the defaults.
    points = [(-10, 0, 0.5, 1, 0.4), (-40, 0, 0, 0, 0), (-40, 30, 0, 0, 0)]
    for extrusion, shift in ((DOWN, 0), ((0, 0, 1), 70)):
        pts = [(x + shift if extrusion[2] > 0 else x, y, s, e, b) for x, y, s, e, b in points]
        msp.add_polyline2d(pts, format="xyseb", dxfattribs=dict(k, extrusion=extrusion, elevation=(0, 0, 2),
                                                                 default_start_width=0.3, default_end_width=0.2))
    # The angle as group 50 alone, and with a direction, which wins.
    msp.add_mtext("Angle 50", dxfattribs=dict(k, insert=(5, 40), char_height=2.5, rotation=30))
    both = msp.add_mtext("Both", dxfattribs=dict(k, insert=(5, 60), char_height=2.5, rotation=30))
    both.dxf.text_direction = (0, 1, 0)
    # As another program's picture holds it (a dimension's, say): in a block.
    note = doc.blocks.new("NOTE")
    note.add_mtext("In a block", dxfattribs=dict(insert=(0, 0), char_height=2.5, rotation=45))
    msp.add_blockref("NOTE", (40, 80), dxfattribs=k)
    # A block of bent polylines referenced at twice the size across, once the height.
    block = doc.blocks.new("BENT")
    block.add_lwpolyline([(0, 0, 0, 0, 1), (10, 0, 0, 0, 0), (10, 5, 0, 0, 0)], format="xyseb",
                         dxfattribs={"layer": "E"})
    block.add_polyline2d([(0, 10, 0, 0, -0.5), (10, 10, 0, 0, 0)], format="xyseb", dxfattribs={"layer": "E"})
    msp.add_blockref("BENT", (200, 0), dxfattribs={"layer": "R", "xscale": 2, "yscale": 1})
    doc.saveas(path)


def about(point, m):
    return Matrix44.chain(Matrix44.translate(-point[0], -point[1], 0), m, Matrix44.translate(point[0], point[1], 0))


MIRROR = Matrix44.chain(Matrix44.scale(-1, 1, 1), Matrix44.translate(20, 0, 0))  # about x = 10
K = '(setq ss (ssget "X" \'((8 . "K"))))'
# Name, the expressions korv runs, the transform, whether the source stays beside its image.
ROWS = [
    ("MOVE", [K, '(command "_.MOVE" ss "" \'(0 0) \'(100 50))'], Matrix44.translate(100, 50, 0), False),
    ("ROTATE", [K, '(command "_.ROTATE" ss "" \'(10 20) 30)'], about((10, 20), Matrix44.z_rotate(math.radians(30))),
     False),
    ("SCALE", [K, '(command "_.SCALE" ss "" \'(10 20) 2)'], about((10, 20), Matrix44.scale(2)), False),
    ("MIRROR", [K, '(command "_.MIRROR" ss "" \'(10 0) \'(10 10) "_Y")'], MIRROR, False),
    ("ARRAY", [K, '(command "_.ARRAY" ss "" "_R" 1 2 300)'], Matrix44.translate(300, 0, 0), True),
    # The clipboard's base point is the lowest corner of what it holds: (5, 0, -2), of the first
    # text, the solids' base line and the polyline upside down at its elevation.
    ("PASTECLIP", [K, '(command "_.COPYCLIP" ss "")', '(command "_.PASTECLIP" \'(1000 1000))'],
     Matrix44.translate(995, 1000, 2), True),
]


def run(name, expressions, drawing, out):
    done = korv_saved(problems, name, [korv] + options + [drawing], ['(setvar "OSMODE" 0)'] + expressions, out)
    return ezdxf.readfile(out) if done else None


def by_contents(entities):
    """Multiline texts measured by their contents, not by the box a program filed with them."""
    for e in entities:
        if e.dxftype() == "MTEXT":
            e.dxf.discard("rect_width")
            e.dxf.discard("rect_height")
    return entities


def signature(e, m=None):
    """The entity's box (a text's by its contents, a reference's by what it shows) and what a
    box does not show: a polyline's widths, a text's angle (modulo a half turn: a mirrored text
    is turned back to read)."""
    t = by_contents([e.copy()])[0]
    if m is not None:
        t.transform(m)
    b = bbox.extents(by_contents(list(t.virtual_entities())) if t.dxftype() == "INSERT" else [t])
    out = [t.dxftype(), tuple(Vec3(b.extmin).round(3)), tuple(Vec3(b.extmax).round(3))]
    if t.dxftype() == "POLYLINE":
        out.append(sorted(round(w, 4) for v in t.vertices for w in (v.dxf.start_width, v.dxf.end_width)))
        out.append(sorted(round(w, 4) for w in (t.dxf.default_start_width, t.dxf.default_end_width)))
    if t.dxftype() == "MTEXT":
        out.append(round(t.get_rotation() % 180, 3))
    return out


def same(a, b):
    if len(a) != len(b) or a[0] != b[0]:
        return False
    flat = lambda s: [x for part in s[1:] for x in (part if isinstance(part, (tuple, list)) else [part])]
    fa, fb = flat(a), flat(b)
    # Text boxes by ezdxf's font on both sides; everything else exact to rounding.
    tolerance = 0.05 if a[0] == "MTEXT" else 2e-3
    return len(fa) == len(fb) and all(abs(x - y) <= tolerance for x, y in zip(fa, fb))


def match(name, got, wanted):
    match_once(problems, name, got, wanted, same)


source_path = os.path.join(work, "object_systems.dxf")
make(source_path)
source = ezdxf.readfile(source_path)
originals = [e for e in source.modelspace() if e.dxf.layer == "K"]

# Read as it is: the multiline texts' angles as the file gave them.
read = run("read", [], source_path, os.path.join(work, "object_systems_read.dxf"))
if read:
    match("read", [signature(e) for e in read.modelspace() if e.dxf.layer == "K"], [signature(e) for e in originals])

for name, expressions, m, copies in ROWS:
    doc = run(name, expressions, source_path, os.path.join(work, f"object_systems_{name}.dxf"))
    if doc is None:
        continue
    wanted = [signature(e, m) for e in originals] + ([signature(e) for e in originals] if copies else [])
    match(name, [signature(e) for e in doc.modelspace() if e.dxf.layer == "K"], wanted)

doc = run("EXPLODE", ['(command "_.EXPLODE" (ssget "X" \'((8 . "R"))) "")'], source_path,
          os.path.join(work, "object_systems_EXPLODE.dxf"))
if doc:
    ref = source.modelspace().query("INSERT[name=='BENT']")[0]
    match("EXPLODE", [signature(e) for e in doc.modelspace() if e.dxf.layer == "E"],
          [signature(e) for e in ref.virtual_entities()])

if problems:
    print("\n".join(problems))
    sys.exit(1)
print(f"ok: {len(ROWS)} commands, EXPLODE, over {len(originals)} entities")
