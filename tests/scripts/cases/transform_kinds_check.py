"""The transforming commands over every kind the host reads, as one table. korv opens the drawing
of make_transform_kinds.py, adds a hatch, a dimension and a leader of its own (BHATCH, DIMLINEAR,
LEADER), each also in a block referenced once, and saves it; then, for each row, it runs one
command on every entity of the "K_" layers (EXPLODE and INSERT * on the "R_" references) and
saves again. ezdxf reads both drawings: every entity is where the row's transform puts it (its
box as ezdxf measures it, a dimension's by its picture; a hatch's seed points and pattern lines,
a 2D polyline's widths as well), its copy there for the commands that copy, or else the command
named its kind ("Cannot transform") and it is as it was. The drawing's extents after the command
(EXTMIN, EXTMAX) are the box ezdxf measures of the result. The same command followed by U gives
back the drawing as it was: every entity's groups, and what it shows (a dimension's picture, a
reference's block).
Run as: /usr/bin/python3 transform_kinds_check.py KORV DRAWING WORK [korv options...]
"""
import math
import os
import re
import sys

import ezdxf
from ezdxf import bbox, path
from ezdxf.math import Matrix44, Vec3
from dxf_check import korv_saved
from reference_matrix import reference_matrix

korv, source, work, options = sys.argv[1], sys.argv[2], sys.argv[3], sys.argv[4:]
os.makedirs(work, exist_ok=True)
problems = []

# Kinds the host keeps without knowing their geometry: every command names and leaves them.
REFUSED = {"BODY", "3DSOLID", "REGION", "MESH", "HELIX", "MULTILEADER"}


def keeps_axes(m):
    """Whether the transform only moves and scales evenly: all a viewport on its sheet can take."""
    x, y = m.transform_direction((1, 0, 0)), m.transform_direction((0, 1, 0))
    return abs(x.y) < 1e-12 and abs(y.x) < 1e-12 and x.x > 0 and abs(x.x - y.y) < 1e-12


def keeps_lengths(m):
    """Whether the transform moves, turns or mirrors only: a dimension measures what it did."""
    axes = [m.transform_direction(a) for a in ((1, 0, 0), (0, 1, 0), (0, 0, 1))]
    return all(abs(a.magnitude - 1) < 1e-9 for a in axes) and all(
        abs(axes[i].dot(axes[j])) < 1e-9 for i, j in ((0, 1), (1, 2), (0, 2)))


def about(point, m):
    return Matrix44.chain(Matrix44.translate(-point[0], -point[1], 0), m, Matrix44.translate(point[0], point[1], 0))


def mirror(p, q):
    """The reflection in the line through p and q."""
    a = math.atan2(q[1] - p[1], q[0] - p[0])
    return about(p, Matrix44.chain(Matrix44.z_rotate(-a), Matrix44.scale(1, -1, 1), Matrix44.z_rotate(a)))


MIRROR = mirror((0, -50), (100, 0))
SELECT = '(setq ss (ssget "X" \'((8 . "K_*"))))'
REFS = '(setq ss (ssget "X" \'((8 . "R_*"))))'
# Name, the expressions korv runs, the transform, and how: "place" in place, "copy" a moved copy
# beside each original, "explode" the references' blocks placed (the transform then unused).
ROWS = [
    ("MOVE", [SELECT, '(command "_.MOVE" ss "" \'(0 0) \'(200 100))'], Matrix44.translate(200, 100, 0), "place"),
    ("COPY", [SELECT, '(command "_.COPY" ss "" \'(0 0) \'(200 100))'], Matrix44.translate(200, 100, 0), "copy"),
    ("ROTATE", [SELECT, '(command "_.ROTATE" ss "" \'(10 20) 30)'], about((10, 20), Matrix44.z_rotate(math.radians(30))),
     "place"),
    ("SCALE", [SELECT, '(command "_.SCALE" ss "" \'(10 20) 2)'], about((10, 20), Matrix44.scale(2)), "place"),
    ("MIRROR", [SELECT, '(command "_.MIRROR" ss "" \'(0 -50) \'(100 0) "_N")'], MIRROR, "copy"),
    ("MIRROR erasing", [SELECT, '(command "_.MIRROR" ss "" \'(0 -50) \'(100 0) "_Y")'], MIRROR, "place"),
    ("ARRAY", [SELECT, '(command "_.ARRAY" ss "" "_R" 1 2 300)'], Matrix44.translate(300, 0, 0), "copy"),
    ("ARRAY polar", [SELECT, '(command "_.ARRAY" ss "" "_P" \'(0 0) 2 360 "_Y")'], Matrix44.z_rotate(math.pi), "copy"),
    ("GRIP_ROTATE", [SELECT, '(command "GRIP_ROTATE" ss "" \'(5 5) 45)'], about((5, 5), Matrix44.z_rotate(math.pi / 4)),
     "copy"),
    ("GRIP_MIRROR", [SELECT, '(command "GRIP_MIRROR" ss "" \'(0 -50) \'(100 0))'], MIRROR, "copy"),
    ("DROPGEOM", [SELECT, '(command "DROPGEOM" ss "" \'(0 0) \'(-50 250))'], Matrix44.translate(-50, 250, 0), "copy"),
    # The clipboard's base point is the lower left of the selection's extents: the anchor's, at the
    # height of the polyline upside down at elevation 2 (z -2). (An image is left out: the
    # clipboard's write-out loses its definition, a fault of its own.)
    ("PASTECLIP", ['(setq ss (ssget "X" \'((67 . 0) (8 . "K_*,ANCHOR") (-4 . "<not") (0 . "IMAGE") (-4 . "not>"))))', '(command "_.COPYCLIP" ss "")',
                   '(command "_.PASTECLIP" \'(1000 1000))'], Matrix44.translate(1100, 1100, 2), "copy"),
    ("EXPLODE", [REFS, '(command "_.EXPLODE" ss "")'], None, "explode"),
    # One undo group: U takes back every block placed.
    ("INSERT *", ['(command "_.UNDO" "_BE")',
                  '(foreach b (mapcar \'(lambda (e) (cdr (assoc 2 (entget e)))) (ss->list (ssget "X" \'((0 . "INSERT") '
                  '(8 . "R_*"))))) (command "_.INSERT" (strcat "*" b) \'(500 500) 2 30))', '(command "_.UNDO" "_E")'],
     None, "insert"),
]
# Where INSERT * places each block: at (500, 500), twice the size, turned 30 degrees.
PLACED = Matrix44.chain(Matrix44.scale(2), Matrix44.z_rotate(math.radians(30)), Matrix44.translate(500, 500, 0))

# What every run starts with: a list of a selection set's entities, quiet commands, points as given.
START = [
    '(defun ss->list (s / i out) (setq i 0) (repeat (sslength s) (setq out (cons (ssname s i) out) i (1+ i))) out)',
    '(setvar "CMDECHO" 0)',
    '(setvar "OSMODE" 0)',
]
SETUP = START + [
    '(defun host-kinds (layer at / x y) (setq x (car at) y (cadr at))'
    ' (command "_.LAYER" "_N" layer "") (setvar "CLAYER" layer)'
    ' (command "_.LINE" (list x y) (list (+ x 80) y) (list (+ x 80) (+ y 60)) (list x (+ y 60)) "_C")'
    ' (command "_.BHATCH" "_P" "GRID" 5 20 (list (+ x 40) (+ y 30)) "")'
    ' (command "_.DIMLINEAR" (list x y) (list (+ x 80) y) (list (+ x 40) (- y 10)))'
    ' (command "_.LEADER" (list (+ x 70) (+ y 50)) (list (+ x 90) (+ y 70)) (list (+ x 100) (+ y 70)) "" "Note" ""))',
    '(host-kinds "K_HOST" \'(500 0))',
    '(host-kinds "E_HOST" \'(500 200))',
    '(command "_.BLOCK" "B_HOST" \'(500 200) (ssget "X" \'((8 . "E_HOST"))) "")',
    '(command "_.LAYER" "_N" "R_HOST" "")',
    '(setvar "CLAYER" "R_HOST")',
    '(command "_.INSERT" "B_HOST" \'(700 300) 2 2 30)',
    '(setvar "CLAYER" "0")',
]


def run(name, expressions, drawing, out):
    done = korv_saved(problems, name, [korv] + options + [drawing], expressions, out, timeout=600)
    return done.stdout if done else None


def box(entities):
    """The box of the entities as ezdxf measures them (a multiline text by its contents, not by
    the box a program filed with it)."""
    entities = [e.copy() if e.dxftype() == "MTEXT" else e for e in entities]
    for e in entities:
        if e.dxftype() == "MTEXT":
            e.dxf.discard("rect_width")
            e.dxf.discard("rect_height")
    b = bbox.extents(entities)
    return (tuple(b.extmin), tuple(b.extmax)) if b.has_data else None


def plane_map(e, m):
    """The hatch's plane coordinates mapped into those of its image (whose normal the mapped
    normal is), as the 2D function it is."""
    ocs, mocs = e.ocs(), None
    z = e.dxf.elevation.z
    to = m.transform_direction(e.dxf.extrusion).normalize()
    mocs = ezdxf.math.OCS(to)
    return lambda p: mocs.from_wcs(m.transform(ocs.to_wcs(Vec3(p[0], p[1], z))))


def families(e, mapped=None):
    """The pattern's line families as sets of lines: their direction (modulo a half turn), their
    distance apart and where one of them lies; through the map when one is given. A map that
    mirrors turns the pattern instead (it reads as before): as if it were first mirrored in its
    own direction, then by the map."""
    out = []
    o = mapped((0, 0)) if mapped else None
    flip = mapped and (mapped((1, 0)) - o).cross(mapped((0, 1)) - o).z < 0
    along = math.radians(e.dxf.pattern_angle)
    for line in e.pattern.lines if e.pattern else []:
        a = math.radians(line.angle)
        d, base, off = Vec3(math.cos(a), math.sin(a)), Vec3(line.base_point), Vec3(line.offset)
        if flip:
            u = Vec3(math.cos(along), math.sin(along))
            d, off = 2 * d.dot(u) * u - d, 2 * off.dot(u) * u - off
        if mapped:
            d = (mapped(d) - o).normalize()
            off = mapped(off) - o
            base = mapped(base)
        n = Vec3(-d.y, d.x)
        h = abs(n.dot(off))
        angle = math.degrees(math.atan2(d.y, d.x)) % 180
        if angle > 180 - 1e-6:
            angle = 0.0
        phase = (n.dot(base) % h) / h if h > 1e-12 else 0
        out.append((round(angle, 4), round(h, 5), round(min(phase, 1 - phase), 4)))
    return out


def measured(e, m=None):
    """A dimension that a transform changing lengths measures again, drawn anew: its definition
    points where the transform puts them, and its measurement (group 42) what ezdxf measures
    between them."""
    points = {n: Vec3(e.dxf.get(n)) for n in ("defpoint", "defpoint2", "defpoint3", "defpoint4") if e.dxf.hasattr(n)}
    if not m:
        return "DIMENSION", [points[n].round(4) for n in sorted(points)], round(e.dxf.get("actual_measurement", 0), 4)
    d = ezdxf.entities.Dimension.new(dxfattribs={k: v for k, v in e.dxf.all_existing_dxf_attribs().items()
                                                 if k not in ("handle", "owner")})
    for n, p in points.items():
        d.dxf.set(n, m.transform(p))
    if e.dxf.hasattr("angle"):
        d.dxf.angle = ezdxf.math.OCSTransform(e.dxf.extrusion, m).transform_deg_angle(e.dxf.angle)
    return "DIMENSION", [Vec3(d.dxf.get(n)).round(4) for n in sorted(points)], round(d.get_measurement(), 4)


def flat_reference_box(r, m=None):
    """The box of a reference of Z scale 0 (which ezdxf cannot show): its block's curves through
    the reference's groups, then the transform."""
    to = reference_matrix(r.doc, r)
    if m:
        to = to @ m
    b = path.bbox([path.make_path(e).transform(to) for e in r.doc.blocks.get(r.dxf.name)])
    return tuple(b.extmin), tuple(b.extmax)


def signature(e, m=None, carried=True):
    """What must be where the transform puts it; with m, that of the entity transformed by ezdxf
    (a reference or a dimension by the entities it shows). carried: whether the transform keeps
    lengths, which a dimension's picture is carried along by; else it measures again."""
    kind = e.dxftype()
    if kind == "DIMENSION" and not carried:
        return measured(e, m)
    if kind in ("XLINE", "RAY"):
        s, d = Vec3(e.dxf.start), Vec3(e.dxf.unit_vector)
        if m:
            s, d = m.transform(s), m.transform_direction(d).normalize()
        return kind, s.round(5), d.round(5)
    if kind == "VIEWPORT":
        c, w, h = Vec3(e.dxf.center), e.dxf.width, e.dxf.height
        if m:
            c, w, h = m.transform(c), w * m.transform_direction((1, 0, 0)).magnitude, h * m.transform_direction((0, 1, 0)).magnitude
        return kind, c.round(5), round(w, 5), round(h, 5)
    if kind == "SHAPE":  # (ezdxf's transform of a shape fails)
        p, size = Vec3(e.dxf.insert), e.dxf.size
        if m:
            p, size = m.transform(p), size * m.transform_direction((1, 0, 0)).magnitude
        return kind, p.round(5), round(size, 5)
    if kind == "TOLERANCE":
        t = e.copy().transform(m) if m else e
        return kind, Vec3(t.dxf.insert).round(5), Vec3(t.dxf.x_axis_vector).normalize().round(5)
    if kind == "INSERT" and e.dxf.zscale == 0:
        b = flat_reference_box(e, m)
    elif kind in ("INSERT", "DIMENSION", "MLINE"):
        shown = list(e.virtual_entities())
        if m:
            shown = [v.transform(m) for v in shown]
        b = box(shown)
    else:
        b = box([e.copy().transform(m) if m else e])
    b = b and tuple(Vec3(p).round(4) for p in b)
    if kind == "TEXT" and (e.dxf.halign, e.dxf.valign) != (0, 0) and e.dxf.halign not in (3, 5):
        # A justified text: its alignment point (11) stands off its insertion point (10) as before
        # in the text's own frame (a mirrored text is turned back to read, its justification
        # kept), by the transform's scale.
        d = Vec3(e.dxf.align_point) - Vec3(e.dxf.insert)
        turn = math.radians(e.dxf.rotation)
        offset = Vec3(d.x * math.cos(turn) + d.y * math.sin(turn), -d.x * math.sin(turn) + d.y * math.cos(turn))
        return kind, b, offset.round(4) * (m.transform_direction((1, 0, 0)).magnitude if m else 1)
    if kind == "POLYLINE" and e.get_mode() == "AcDb2dPolyline":
        # Its widths, which a box does not show: scaled with it.
        t = e.copy().transform(m) if m else e
        widths = sorted(round(w, 4) for v in t.vertices for w in (v.dxf.start_width, v.dxf.end_width))
        return kind, b, widths, sorted(round(w, 4) for w in (t.dxf.default_start_width, t.dxf.default_end_width))
    if kind != "HATCH":
        return kind, b
    # Each loop's box (an island's as well as the outer loop's), the seed points, the pattern.
    loops = [(Vec3(b.extmin).round(4), Vec3(b.extmax).round(4))
             for b in (path.bbox([p]) for p in path.from_hatch(e.copy().transform(m) if m else e))]
    if not m:
        return kind, loops, [tuple(round(c, 5) for c in s) for s in e.seeds], families(e)
    to = plane_map(e, m)
    return kind, loops, [tuple(round(c, 5) for c in to(s).vec2) for s in e.seeds], families(e, to)


def as_was(e):
    return {k: v for k, v in e.dxf.all_existing_dxf_attribs().items() if k not in ("owner",)}


def entities(doc):
    out = {}
    for layout in doc.layouts:
        for e in layout:
            out.setdefault(e.dxf.layer, []).append(e)
    return out


def numbers(value):
    """A signature's numbers in order, and what else it holds."""
    if isinstance(value, (int, float)) and not isinstance(value, bool):
        return [float(value)], []
    if isinstance(value, (tuple, list, Vec3, ezdxf.math.Vec2)):
        n, other = [], []
        for v in value:
            a, b = numbers(v)
            n += a
            other += b
        return n, other
    if isinstance(value, dict):
        n, other = numbers([value[k] for k in sorted(value)])
        return n, sorted(value) + other
    return [], [value]


def same(a, b, tolerance=2e-3):
    """Equal signatures, their numbers to within the tolerance (boxes measured on curves flattened
    to chords; a text's box by ezdxf's font, which the host's own text metric does not follow
    where a mirrored text is turned back to read as before)."""
    (na, oa), (nb, ob) = numbers(a), numbers(b)
    text = oa and oa[0] in ("TEXT", "ATTDEF")
    return oa == ob and len(na) == len(nb) and all(
        abs(x - y) <= (1.0 if text else tolerance * max(1, abs(y))) for x, y in zip(na, nb))


def match(name, layer, got, wanted):
    """Each wanted signature found once among those got."""
    left = list(got)
    for w in wanted:
        found = next((g for g in left if same(g, w)), None)
        if found is not None:
            left.remove(found)
        else:
            problems.append(f"{name}: {layer}: {w!r} not found among {left!r}")
    if left:
        problems.append(f"{name}: {layer}: left over {left!r}")


EXTENTS = '(progn (princ "\\nEXTENTS ") (prin1 (list (getvar "EXTMIN") (getvar "EXTMAX"))) (princ))'
NUMBER = r"-?\d+(?:\.\d*)?(?:e[-+]?\d+)?"


def extents(name, said, doc):
    """The extents korv printed after the command against the box ezdxf measures of the model
    space it saved (an entity ezdxf fails to measure left out: none stands at the edges)."""
    found = re.search(r"EXTENTS ([^\n]*)", said)
    got = [float(v) for v in re.findall(NUMBER, found.group(1))] if found else []
    measured = bbox.BoundingBox()
    for e in doc.modelspace():
        if e.dxftype() == "INSERT" and e.dxf.zscale == 0:
            measured.extend(flat_reference_box(e))
            continue
        try:
            measured.extend(bbox.extents([e]))
        except ezdxf.DXFError:
            pass
    wanted = list(measured.extmin) + list(measured.extmax)
    if len(got) != 6 or any(abs(g - w) > 2e-3 * max(1, abs(w)) for g, w in zip(got, wanted)):
        problems.append(f"{name}: extents {got}, not {wanted} as ezdxf measures the drawing")


def fingerprints(doc):
    """Per layer, each entity's groups (its handle included) and what it shows, where ezdxf can
    say (it cannot show a reference of a shape)."""
    def shows(e):
        try:
            return signature(e)
        except ezdxf.DXFError:
            return e.dxftype()

    return {layer: [(as_was(e), shows(e)) for e in es] for layer, es in entities(doc).items()}


before_path = os.path.join(work, "transform_kinds_before.dxf")
run("setup", SETUP, source, before_path)
before = ezdxf.readfile(before_path)
old = entities(before)
as_before = fingerprints(before)
kinds = {layer[2:]: es for layer, es in old.items() if layer.startswith("K_")}
made = sorted(e.dxftype() for e in kinds.get("HOST", []) + list(before.blocks.get("B_HOST") or []))
if made != sorted(2 * ["DIMENSION", "HATCH", "LINE", "LINE", "LINE", "LINE", "LEADER", "MTEXT"]) or len(
        old.get("R_HOST", [])) != 1:
    problems.append(f"setup: the host's own hatch, dimension and leader, in a block too: {made}")

for name, expressions, m, how in ROWS:
    out = os.path.join(work, "transform_kinds_" + name.replace(" ", "_").replace("*", "star") + ".dxf")
    # Undone: the drawing as it was, layer by layer.
    undone = out.replace(".dxf", "_undone.dxf")
    if run(name + ", U", START + expressions + ['(command "_.U")'], before_path, undone) is not None:
        now = fingerprints(ezdxf.readfile(undone))
        for layer in sorted(set(now) | set(as_before)):
            match(name + ", U", layer, now.get(layer, []), as_before.get(layer, []))
    said = run(name, START + expressions + [EXTENTS], before_path, out)
    if said is None:
        continue
    result = ezdxf.readfile(out)
    extents(name, said, result)
    new = entities(result)
    refused = [line for line in said.splitlines() if "Cannot transform" in line]
    for kind, originals in kinds.items():
        layer = "K_" + kind
        now = new.get(layer, [])
        if how in ("explode", "insert"):
            # The blocks' entities come out on the "E_" layers, where the references showed them
            # (attribute definitions are the attributes' business); a reference holding what
            # cannot be transformed stays whole.
            refs = old.get("R_" + kind, [])
            made = new.get("E_" + kind, [])
            if kind in REFUSED:
                if made or (how == "explode" and len(new.get("R_" + kind, [])) != len(refs)):
                    problems.append(f"{name}: {kind}: placed {len(made)} of a block it cannot transform")
                if not any(kind in line for line in refused):
                    problems.append(f"{name}: {kind}: refused without a word ({refused})")
                continue
            blocks = [(r.dxf.name, r.matrix44() if how == "explode" else
                       Matrix44.chain(Matrix44.translate(*-Vec3(before.blocks.get(r.dxf.name).block.dxf.base_point)),
                                      PLACED)) for r in refs]
            carried = all(keeps_lengths(m) for _, m in blocks)
            wanted = [signature(e, m, carried) for block, m in blocks for e in before.blocks.get(block)
                      if e.dxftype() != "ATTDEF"]
            match(name, kind, [signature(e, carried=carried) for e in made], wanted)
            continue
        eligible = [e for e in originals
                    if not (name == "PASTECLIP" and (e.dxf.get("paperspace", 0) or e.dxftype() == "IMAGE"))]
        if kind in REFUSED or (kind == "VIEWPORT" and not keeps_axes(m)):
            # Named, left as they were, not copied.
            if not any(e.dxftype() in line for line in refused for e in originals):
                problems.append(f"{name}: {kind}: refused without a word ({refused})")
            match(name, kind, [as_was(e) for e in now], [as_was(e) for e in originals])
            continue
        carried = keeps_lengths(m)
        wanted = [signature(e, m, carried) for e in eligible]
        if how == "copy":
            wanted += [signature(e, carried=carried) for e in originals]
        elif name == "PASTECLIP":
            wanted += [signature(e, carried=carried) for e in originals if e not in eligible]
        match(name, kind, [signature(e, carried=carried) for e in now], wanted)
    named = [t for line in refused for t in ("HATCH", "DIMENSION", "INSERT", "TEXT", "MTEXT") if f" {t}" in line]
    if named:
        problems.append(f"{name}: refused kinds it transforms: {refused}")

if problems:
    print("\n".join(problems))
    sys.exit(1)
print(f"ok: {len(ROWS)} commands over {len(kinds)} kinds")
