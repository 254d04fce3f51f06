"""A hatch's extents are its loops', curves whole: EXTMIN and EXTMAX of drawings holding one
hatch of another program each (ezdxf writes them: a loop that bulges past its vertices, arcs
and an elliptic arc, a spline edge, a hatch in a tilted plane, one in a turned and scaled
reference) are those ezdxf measures; a hatch of BHATCH far from the origin bounds ZOOM Extents
(the view's centre is the part's) and the clipboard's base point (PASTECLIP puts the copy's
lower left at the point given).
Run as: /usr/bin/python3 hatch_extents_check.py KORV WORK [korv options...]
"""
import os
import re
import subprocess
import sys

import ezdxf
from ezdxf import bbox, path

korv, work, options = sys.argv[1], sys.argv[2], sys.argv[3:]
os.makedirs(work, exist_ok=True)
problems = []


def bulging(layout):
    # From (500, 300) to (540, 300) counter-clockwise: a half circle down to y = 280.
    layout.add_hatch().paths.add_polyline_path([(500, 300, 1.0), (540, 300, 0), (540, 320, 0), (500, 320, 0)],
                                               is_closed=True)


def arcs(layout):
    h = layout.add_hatch()
    h.set_pattern_fill("ANSI31", scale=2.0)
    e = h.paths.add_edge_path()
    e.add_line((600, 300), (600, 310))
    e.add_arc((605, 310), 5, 180, 0, ccw=False)
    e.add_line((610, 310), (610, 300))
    e.add_ellipse((605, 300), major_axis=(5, 0), ratio=0.5, start_angle=0, end_angle=180, ccw=False)


def spline(layout):
    e = layout.add_hatch().paths.add_edge_path()
    e.add_line((700, 300), (710, 300))
    e.add_spline(control_points=[(710, 300), (725, 305), (710, 310), (705, 310)], knot_values=[0, 0, 0, 0, 1, 1, 1, 1])
    e.add_line((705, 310), (700, 300))


def tilted(layout):
    h = layout.add_hatch(dxfattribs={"elevation": (0, 0, 4), "extrusion": (0, 0.6, 0.8)})
    h.paths.add_polyline_path([(300, 300, 0.5), (340, 300, 0), (340, 320, 0), (300, 320, 0)], is_closed=True)


def referenced(layout):
    bulging(layout.doc.blocks.new("PART"))
    layout.add_blockref("PART", (-100, 50), dxfattribs={"xscale": 2, "yscale": 2, "rotation": 30})


CASES = [("bulging", bulging), ("arcs", arcs), ("spline", spline), ("tilted", tilted), ("referenced", referenced)]
NUMBER = r"-?\d+(?:\.\d*)?(?:e[-+]?\d+)?"


def run(name, args, stdin=None):
    done = subprocess.run([korv] + options + args, capture_output=True, text=True, timeout=300,
                          input=stdin, stdin=None if stdin is not None else subprocess.DEVNULL)
    if done.returncode != 0:
        problems.append(f"{name}: korv failed ({done.returncode}): {done.stdout[-2000:]} {done.stderr[-2000:]}")
    return done.stdout


def said(name, text, tag, count):
    """The numbers korv printed after the tag."""
    found = re.search(re.escape(tag) + r"([^\n]*)", text)
    values = [float(v) for v in re.findall(NUMBER, found.group(1))] if found else []
    if len(values) != count:
        problems.append(f"{name}: {tag} not printed: {text[-1500:]}")
        return None
    return values


def near(name, what, got, wanted, tolerance=1e-3):
    if got is not None and any(abs(g - w) > tolerance * max(1, abs(w)) for g, w in zip(got, wanted)):
        problems.append(f"{name}: {what} {got}, not {wanted}")


EXTENTS = '(progn (princ "\\nEXTENTS ") (prin1 (list (getvar "EXTMIN") (getvar "EXTMAX"))) (princ))'

for name, make in CASES:
    doc = ezdxf.new("R2010")
    make(doc.modelspace())
    drawing = os.path.join(work, "hatch_extents_" + name + ".dxf")
    doc.saveas(drawing)
    wanted = bbox.extents(ezdxf.readfile(drawing).modelspace())
    near(name, "extents", said(name, run(name, [drawing, "-e", EXTENTS]), "EXTENTS", 6),
         list(wanted.extmin) + list(wanted.extmax))

# The host's own hatch in a frame far from the origin: its extents, ZOOM Extents, the clipboard.
FRAME = "LINE\n_NON\n100,100\n_NON\n180,100\n_NON\n180,160\n_NON\n100,160\nC\nBHATCH\nP\nGRID\n5\n0\n_NON\n120,120\n\n"
text = run("BHATCH", ["-o", os.path.join(work, "hatch_extents_bhatch.dxf")],
           FRAME + "ZOOM\nE\n" + EXTENTS + "\n" + '(progn (princ "\\nCENTRE ") (prin1 (getvar "VIEWCTR")) (princ))\n')
near("BHATCH", "extents", said("BHATCH", text, "EXTENTS", 6), [100, 100, 0, 180, 160, 0])
near("BHATCH", "the view's centre after ZOOM Extents", said("BHATCH", text, "CENTRE", 3), [140, 130, 0])

pasted = os.path.join(work, "hatch_extents_pasted.dxf")
run("PASTECLIP", ["-o", pasted], FRAME + '(command "_.COPYCLIP" (entlast) "")\n(command "_.PASTECLIP" "_NON" \'(1000 1000))\n')
hatches = ezdxf.readfile(pasted).modelspace().query("HATCH")
boxes = sorted((tuple(b.extmin)[:2], tuple(b.extmax)[:2]) for b in (path.bbox(path.from_hatch(h)) for h in hatches))
if boxes != [((100, 100), (180, 160)), ((1000, 1000), (1080, 1060))]:
    problems.append(f"PASTECLIP: the hatches' boxes {boxes}: the copy's lower left not at (1000, 1000)")

if problems:
    print("\n".join(problems))
    sys.exit(1)
print(f"ok: {len(CASES)} drawings, BHATCH and PASTECLIP")
