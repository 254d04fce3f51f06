"""Dimensions and the pictures they show by (their anonymous "*D" blocks) through the edits.
korv draws a line, a circle and a dimension of each kind the host makes, in model space and in a
block referenced turned; then each row edits them and takes the edit back (U, REFCLOSE Discard,
KNREFCLOSE under a new name): ezdxf reads every dimension, picture included, as it was before. A
dimension scaled, or exploded out of a reference scaled unequally, measures again from its new
definition points: its measurement, its text (the user's where given) in the style's height.
Run as: /usr/bin/python3 dimension_pictures_check.py KORV WORK [korv options...]
"""
import os
import sys

import ezdxf
from ezdxf.math import Vec3
from dxf_check import korv_saved

korv, work, options = sys.argv[1], sys.argv[2], sys.argv[3:]
modules = "--no-modules" not in options
os.makedirs(work, exist_ok=True)
problems = []

SETUP = [
    '(setvar "CMDECHO" 0)',
    '(setvar "OSMODE" 0)',
    '(defun dims (layer x y / c) (command "_.LAYER" "_N" layer "") (setvar "CLAYER" layer)'
    ' (command "_.LINE" (list x y) (list (+ x 80) y) "")'
    ' (command "_.DIMLINEAR" (list x y) (list (+ x 80) y) (list (+ x 40) (- y 10)))'
    ' (command "_.DIMALIGNED" (list x y) (list (+ x 30) (+ y 40)) (list (+ x 10) (+ y 30)))'
    ' (command "_.DIMANGULAR" "" (list x y) (list (+ x 80) y) (list (+ x 30) (+ y 40)) (list (+ x 30) (+ y 15)))'
    ' (command "_.CIRCLE" (list (+ x 130) y) 20) (setq c (entlast))'
    ' (command "_.DIMRADIUS" c (list (+ x 160) (+ y 10)))'
    ' (command "_.DIMDIAMETER" c (list (+ x 130) (+ y 5))))',
    '(dims "M" 0 0)',
    '(dims "P" 0 300)',
    '(command "_.BLOCK" "PART" \'(0 300) (ssget "X" \'((8 . "P"))) "")',
    '(command "_.LAYER" "_N" "R" "")',
    '(setvar "CLAYER" "R")',
    '(command "_.INSERT" "PART" \'(300 100) 1 1 30)',
    '(setq edited (entlast))',
    '(command "_.INSERT" "PART" \'(300 400) 1 1 0)',
    '(setvar "CLAYER" "0")',
]
SELECT = '(setq ss (ssget "X" \'((8 . "M"))))'
EDIT = '(sssetfirst nil (ssadd (handent "{ref}")))'
# Name and what korv runs on the drawing of SETUP: each leaves it as it was.
ROWS = [
    ("MOVE, U", [SELECT, '(command "_.MOVE" ss "" \'(0 0) \'(200 100))', '(command "_.U")']),
    ("ROTATE, U", [SELECT, '(command "_.ROTATE" ss "" \'(10 20) 30)', '(command "_.U")']),
    ("SCALE, U", [SELECT, '(command "_.SCALE" ss "" \'(10 20) 2)', '(command "_.U")']),
    ("MIRROR erasing, U", [SELECT, '(command "_.MIRROR" ss "" \'(0 -50) \'(100 0) "_Y")', '(command "_.U")']),
    ("COPY, U", [SELECT, '(command "_.COPY" ss "" \'(0 0) \'(200 100))', '(command "_.U")']),
    ("ARRAY, U", [SELECT, '(command "_.ARRAY" ss "" "_R" 1 2 300)', '(command "_.U")']),
    ("REFEDIT, REFCLOSE Discard", [EDIT, '(command "_.REFEDIT" "_A")', '(command "_.REFCLOSE" "_D")']),
    ("REFEDIT, U", [EDIT, '(command "_.REFEDIT" "_A")', '(command "_.U")']),
    ("REFEDIT, REFCLOSE Save", [EDIT, '(command "_.REFEDIT" "_A")', '(command "_.REFCLOSE" "_S")']),
]
if modules:
    # The edited reference shows the edit under the new name, the other one the old block.
    ROWS.append(("REFEDIT, KNREFCLOSE renamed",
                 [EDIT, '(command "_.REFEDIT" "_A")', '(korv_dialog_answers \'("890" "PART2") \'("1"))',
                  '(c:knrefclose)']))


def run(name, expressions, drawing=None):
    """The drawing korv saves after the expressions (on the drawing, else on a new one), as ezdxf
    reads it; None when korv failed."""
    out = os.path.join(work, "dimension_pictures_" + name.replace(" ", "_").replace(",", "") + ".dxf")
    if not korv_saved(problems, name, [korv] + options + ([drawing] if drawing else []), expressions, out):
        return None
    return ezdxf.readfile(out)


def rounded(value):
    if isinstance(value, float):
        return round(value, 6) + 0.0
    if isinstance(value, (Vec3, tuple, list)):
        return tuple(rounded(v) for v in value)
    return value


def looks(e):
    """An entity's groups as ezdxf reads them, without those that name it or its picture."""
    return tuple(sorted((k, rounded(v)) for k, v in e.dxf.all_existing_dxf_attribs().items()
                        if k not in ("handle", "owner", "geometry")))


def dimensions(doc, entities):
    """Each dimension among the entities with its picture, as a sorted list."""
    out = []
    for e in entities:
        if e.dxftype() == "DIMENSION":
            picture = doc.blocks.get(e.dxf.geometry)
            out.append((looks(e), sorted(looks(p) for p in picture) if picture else None))
    return sorted(out)


def shown(doc):
    """What a change must leave alone: the dimensions of model space and of the block PART."""
    return {"model space": dimensions(doc, [e for e in doc.modelspace() if e.dxf.layer == "M"]),
            "PART": dimensions(doc, doc.blocks.get("PART") or [])}


def compare(name, got, wanted):
    for where in wanted:
        if got.get(where) != wanted[where]:
            g, w = got.get(where) or [], wanted[where]
            changed = [d for d in g if d not in w]
            problems.append(f"{name}: {where}: {len(changed)} of {len(w)} dimensions changed: {changed[:1]!r}"
                            f" {len(g)} found")


before = run("setup", SETUP)
if before is not None:
    wanted = shown(before)
    if [len(wanted[w]) for w in wanted] != [5, 5]:
        problems.append(f"setup: five dimensions in model space and in PART: {wanted!r}")
    ref = next(e for e in before.modelspace() if e.dxftype() == "INSERT" and e.dxf.rotation == 30).dxf.handle
    for name, expressions in ROWS:
        doc = run(name, SETUP[:2] + [e.replace("{ref}", ref) for e in expressions], before.filename)
        if doc is None:
            continue
        compare(name, shown(doc), wanted)
        if "PART2" in name:
            compare(name, {"PART": dimensions(doc, doc.blocks.get("PART2") or [])}, {"PART": wanted["PART"]})

# Measured again: (name, what korv runs on an empty drawing, the measurement and text wanted).
LINE = ['(setvar "OSMODE" 0)', '(command "_.LINE" \'(0 0) \'(80 0) "")']
SCALE_ALL = '(command "_.SCALE" (ssget "X") "" \'(0 0) 2)'
MEASURED = [
    ("SCALE", LINE + ['(command "_.DIMLINEAR" \'(0 0) \'(80 0) \'(40 -10))', SCALE_ALL], 160, "160.00"),
    ("SCALE, text around the measurement",
     LINE + ['(command "_.DIMLINEAR" \'(0 0) \'(80 0) "_T" "<> mm" \'(40 -10))', SCALE_ALL], 160, "160.00 mm"),
    ("SCALE, text overridden", LINE + ['(command "_.DIMLINEAR" \'(0 0) \'(80 0) "_T" "ABC" \'(40 -10))', SCALE_ALL],
     160, "ABC"),
    ("SCALE by a half", LINE + ['(command "_.DIMLINEAR" \'(0 0) \'(80 0) \'(40 -10))',
                                '(command "_.SCALE" (ssget "X") "" \'(0 0) 0.5)'], 40, "40.00"),
    ("EXPLODE of a reference scaled 2,1",
     LINE + ['(command "_.DIMLINEAR" \'(0 0) \'(80 0) \'(40 -10))',
             '(command "_.BLOCK" "B" \'(0 0) (ssget "X") "")', '(command "_.INSERT" "B" \'(0 100) 2 1 0)',
             '(command "_.EXPLODE" (entlast) "")'], 160, "160.00"),
]
for name, expressions, measurement, text in MEASURED:
    doc = run(name, expressions)
    if doc is None:
        continue
    dims = doc.modelspace().query("DIMENSION")
    if len(dims) != 1:
        problems.append(f"{name}: {len(dims)} dimensions in model space")
        continue
    dim = dims[0]
    picture = list(doc.blocks.get(dim.dxf.geometry) or [])
    texts = [(t.text, round(t.dxf.char_height, 6)) for t in picture if t.dxftype() == "MTEXT"]
    p1, p2 = Vec3(dim.dxf.defpoint2), Vec3(dim.dxf.defpoint3)
    got = (round(dim.dxf.get("actual_measurement", 0), 6), round(abs(p2.x - p1.x), 6), texts)
    if got != (measurement, measurement, [(text, 2.5)]):
        problems.append(f"{name}: measurement, span of the points, texts {got!r},"
                        f" expected {(measurement, measurement, [(text, 2.5)])!r}")
    # The dimension line spans the points it measures.
    lines = [(min(e.dxf.start.x, e.dxf.end.x), max(e.dxf.start.x, e.dxf.end.x)) for e in picture
             if e.dxftype() == "LINE" and abs(e.dxf.start.y - e.dxf.end.y) < 1e-9]
    if (round(min(p1.x, p2.x), 6), round(max(p1.x, p2.x), 6)) not in [(round(a, 6), round(b, 6)) for a, b in lines]:
        problems.append(f"{name}: no dimension line from {p1} to {p2} among {lines}")

if problems:
    print("\n".join(problems))
    sys.exit(1)
print(f"ok: {len(ROWS)} edits taken back, {len(MEASURED)} measured again")
