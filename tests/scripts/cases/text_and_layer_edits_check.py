"""Justified texts, locked layers and other programs' drawings, through korv at its command line
and ezdxf reading what it saved.
- TEXT takes a justification at its first prompt; MIRROR keeps a justified text's alignment
  point where its justification puts it (for every justification).
- MOVE, COPY and ERASE of ALL leave an entity on a locked layer, and say so.
- A drawing of another program opens with a layer named as this host would not name one (its
  entities move with the rest, the name as written), an ellipse of ratio above 1 (its end
  parameter within a turn), and an entity refused for one group's value (the warning names it).
Run as: /usr/bin/python3 text_and_layer_edits_check.py KORV WORK
"""
import math
import os
import re
import subprocess
import sys

import ezdxf
from ezdxf.math import Vec3

korv, work = sys.argv[1], sys.argv[2]
os.makedirs(work, exist_ok=True)
problems = []


def run(name, lines, out, drawing=None):
    args = [korv, "--no-modules"] + ([drawing] if drawing else []) + ["-o", out]
    done = subprocess.run(args, input="\n".join(lines) + "\n", capture_output=True, text=True, timeout=300)
    if done.returncode != 0 or not os.path.exists(out):
        problems.append(f"{name}: korv failed ({done.returncode}): {done.stdout[-2000:]} {done.stderr[-2000:]}")
        return None, done.stdout + done.stderr
    return ezdxf.readfile(out), done.stdout + done.stderr


def near(a, b, tolerance=1e-6):
    return (Vec3(a) - Vec3(b)).magnitude <= tolerance


# ---- Justified texts: each typed at TEXT's first prompt, then mirrored about x = 0 (kept).
# Keyword, the answers after it, and (halign, valign) the text is to have.
JUSTIFIED = [
    ("C", ["50,10", "3", "0"], (1, 0)),
    ("R", ["50,20", "3", "0"], (2, 0)),
    ("M", ["50,30", "3", "15"], (4, 0)),
    ("TL", ["50,40", "3", "0"], (0, 3)),
    ("MC", ["50,50", "3", "-20"], (1, 2)),
    ("BR", ["50,60", "3", "0"], (2, 1)),
    ("A", ["50,70", "90,75"], (3, 0)),
    ("F", ["50,80", "90,80", "3"], (5, 0)),
]
lines = ["(setvar \"OSMODE\" 0)"]
for keyword, answers, _ in JUSTIFIED:
    lines += ["TEXT", keyword] + answers + ["ABCDEFGH", ""]
lines += ["MIRROR", "ALL", "", "0,0", "0,10", "N"]
doc, said = run("texts", lines, os.path.join(work, "justified_texts.dxf"))
if "required" in said or "Invalid" in said:
    problems.append(f"texts: a justification refused at the first prompt: {said[-1500:]}")
if doc:
    texts = list(doc.modelspace().query("TEXT"))
    for keyword, _, (h, v) in JUSTIFIED:
        mine = [t for t in texts if (t.dxf.halign, t.dxf.valign) == (h, v)]
        if len(mine) != 2:
            problems.append(f"texts: {keyword}: {len(mine)} texts of that justification, not the source and its copy")
            continue
        source, copy = sorted(mine, key=lambda t: -t.dxf.insert.x)

        def offset(t):
            """Where the alignment point stands from the insertion point, in the text's frame."""
            a = math.radians(t.dxf.rotation)
            d = Vec3(t.dxf.align_point) - Vec3(t.dxf.insert)
            return Vec3(d.x * math.cos(a) + d.y * math.sin(a), -d.x * math.sin(a) + d.y * math.cos(a))

        if not near(offset(source), offset(copy), 1e-6):
            problems.append(f"texts: {keyword}: the copy's alignment point stands at {offset(copy)} from its "
                            f"insertion point, the source's at {offset(source)}")
    centred = [t for t in texts if (t.dxf.halign, t.dxf.valign) == (1, 0)]
    if not any(near(t.dxf.align_point, (-50, 10, 0)) for t in centred):
        problems.append(f"texts: the centred copy's centre is not (-50,10): {[t.dxf.align_point for t in centred]}")

# ---- Locked layers: a line on "0", one on the locked "L1".
SETUP = ["(setvar \"OSMODE\" 0)", "LINE", "0,0", "10,0", "", "LAYER", "N", "L1", "", "(setvar \"CLAYER\" \"L1\")",
         "LINE", "0,5", "10,5", "", "LAYER", "LO", "L1", "", "(setvar \"CLAYER\" \"0\")"]
LOCKED = [
    ("MOVE", ["MOVE", "ALL", "", "0,0", "100,0"], [((100, 0), (110, 0)), ((0, 5), (10, 5))]),
    ("COPY", ["COPY", "ALL", "", "0,0", "0,50"], [((0, 0), (10, 0)), ((0, 50), (10, 50)), ((0, 5), (10, 5))]),
    ("ERASE", ["ERASE", "ALL", ""], [((0, 5), (10, 5))]),
]
for name, command, wanted in LOCKED:
    doc, said = run(name, SETUP + command, os.path.join(work, f"locked_{name}.dxf"))
    if "1 object(s) were on a locked layer." not in said:
        problems.append(f"{name}: nothing said of the entity on a locked layer: {said[-800:]}")
    if doc:
        got = sorted((tuple(Vec3(e.dxf.start).vec2), tuple(Vec3(e.dxf.end).vec2)) for e in doc.modelspace().query("LINE"))
        if got != sorted((tuple(map(float, s)), tuple(map(float, e))) for s, e in wanted):
            problems.append(f"{name}: lines {got}, not {sorted(wanted)}")

# ---- Another program's drawing: groups this host would not write itself.
def set_groups(text, kind, values):
    """The first entity of the kind in a drawing's text with these groups' values."""
    start = text.index(f"\n  0\n{kind}\n")
    end = text.index("\n  0\n", start + 1)
    tags = text[start:end].split("\n")
    for i in range(1, len(tags) - 1, 2):
        if tags[i].strip() in values:
            tags[i + 1] = values[tags[i].strip()]
    return text[:start] + "\n".join(tags) + text[end:]


source = ezdxf.new("R2010")
source.layers.add("AQQB")
msp = source.modelspace()
msp.add_line((0, 0), (10, 0), dxfattribs={"layer": "AQQB"})
msp.add_line((0, 5), (10, 5), dxfattribs={"layer": "ZQQZ"})  # a layer the table does not hold
msp.add_ellipse((0, 20), major_axis=(0, 4), ratio=0.5, start_param=math.pi / 2, end_param=3 * math.pi / 2)
msp.add_circle((0, 40), 5)
plain = os.path.join(work, "other_program_plain.dxf")
source.saveas(plain)
given = source.modelspace().query("ELLIPSE")[0]
ends = [given.start_point, given.end_point]
# What ezdxf would not write: names with characters a layer made here may not have, the same
# ellipse given by its other axis (ratio 2, its parameters a quarter turn back: 0 to pi), a circle
# of radius 0.
text = open(plain).read().replace("AQQB", "A<B").replace("ZQQZ", "Z*Z")
text = set_groups(text, "ELLIPSE", {"11": "-2.0", "21": "0.0", "40": "2.0", "41": "0.0", "42": repr(math.pi)})
text = set_groups(text, "CIRCLE", {"40": "0.0"})
other = os.path.join(work, "other_program.dxf")
open(other, "w").write(text)

doc, said = run("other program", ["(setvar \"OSMODE\" 0)", "MOVE", "ALL", "", "0,0", "100,0",
                                  "(princ (entmake '((0 . \"LINE\") (8 . \"A<B\") (10 0 0) (11 1 1))))",
                                  "(princ (entmake '((0 . \"LINE\") (8 . \"C<D\") (10 0 0) (11 1 1))))"],
                os.path.join(work, "other_program_moved.dxf"), other)
if "bad value of group 40" not in said:
    problems.append(f"other program: the warning does not name the group: {said[-800:]}")
if doc:
    moved = sorted((e.dxf.layer, tuple(Vec3(e.dxf.start))) for e in doc.modelspace().query("LINE")
                   if e.dxf.start.x >= 100)
    if moved != [("A<B", (100, 0, 0)), ("Z*Z", (100, 5, 0))]:
        problems.append(f"other program: the lines are not moved with the rest, their layers as named: {moved}")
    made = [e for e in doc.modelspace().query("LINE") if near(e.dxf.start, (0, 0, 0))]
    if [e.dxf.layer for e in made] != ["A<B"]:
        problems.append(f"other program: a line made on the file's layer, and none on a new layer of that name: "
                        f"{[e.dxf.layer for e in made]}")
    e = doc.modelspace().query("ELLIPSE")[0]
    if not (0 <= e.dxf.start_param <= 2 * math.pi and 0 <= e.dxf.end_param <= 2 * math.pi and e.dxf.ratio <= 1):
        problems.append(f"other program: ellipse parameters {e.dxf.start_param}, {e.dxf.end_param}, ratio {e.dxf.ratio}")
    moved = [e.start_point, e.end_point]
    if not all(near(a, b + Vec3(100, 0, 0), 1e-9) for a, b in zip(moved, ends)):
        problems.append(f"other program: the ellipse's ends {moved}, not {[p + Vec3(100, 0, 0) for p in ends]}")

if problems:
    print("\n".join(problems))
    sys.exit(1)
print(f"ok: {len(JUSTIFIED)} justifications, {len(LOCKED)} commands over a locked layer, another program's drawing")
