"""Writes the drawing of the transform table test, tests/data/dxf/transform_kinds.dxf, with
ezdxf: one entity of every kind the host reads, each on a layer of its own ("K_" and its name),
and the same entity in a block of its own ("B_" and the name, the entity on layer "E_" and the
name) referenced once on layer "R_" and the name, turned and scaled (the hatches' references
stretched). Kinds the host keeps as groups are among them: those it places (MLINE, SHAPE, IMAGE,
WIPEOUT) and those it cannot (a body, another program's solid and region, a mesh, a helix, a
multileader...). And the kinds as other programs file them: solids, traces and 2D polylines
upside down (points in their own coordinate system, bulges and widths), a multiline text whose
angle is group 50, a hatch bound to its outline (associative), a reference of Z scale 0, texts
justified. The references of the kinds the host keeps as groups stand inside the others' extents,
so that the drawing's extents are those of what ezdxf measures. A viewport on the sheet, and a
point on layer "ANCHOR" at the lower left of everything (a clipboard's base point).
Run as: /usr/bin/python3 make_transform_kinds.py OUT.dxf
"""
import sys

import ezdxf
from ezdxf.enums import TextEntityAlignment
from ezdxf.math import Vec2
from ezdxf.render import mleader

doc = ezdxf.new("R2010", setup=True)
doc.header["$MIRRTEXT"] = 0  # the host's own default: mirrored texts read as before
msp = doc.modelspace()
ACIS = ["400 26 1 0", "16Autodesk AutoCAD 19 ASM 221.0.0.0 NT 0", "1 9.9999999999999995e-07 1e-10", "End-of-ACIS-data"]


def hatch_edges(l, a):
    """A named pattern in a loop of lines and clockwise arcs, an island of bulged segments."""
    h = l.add_hatch(color=1, dxfattribs=a)
    h.set_pattern_fill("ANSI31", scale=2.0, angle=30.0)
    e = h.paths.add_edge_path(flags=1)
    e.add_line((0, 0), (0, 10))
    e.add_arc((5, 10), 5, 180, 0, ccw=False)
    e.add_line((10, 10), (10, 0))
    e.add_ellipse((5, 0), major_axis=(5, 0), ratio=0.5, start_angle=0, end_angle=180, ccw=False)
    h.paths.add_polyline_path([(3, 3, 1.0), (7, 3, 0), (7, 7, -0.3), (3, 7, 0)], is_closed=True, flags=16)
    h.set_seed_points([(1, 1), (5, 12)])


def hatch_user(l, a):
    h = l.add_hatch(color=3, dxfattribs=a)
    h.set_pattern_fill("_USER", pattern_type=0, angle=15.0, scale=1.0, double=True)
    p = h.paths.add_edge_path()
    p.add_line((0, 0), (10, 0))
    p.add_spline(control_points=[(10, 0), (15, 5), (10, 10), (5, 10)], knot_values=[0, 0, 0, 0, 1, 1, 1, 1], degree=3)
    p.add_line((5, 10), (0, 0))
    h.set_seed_points([(4, 2)])


def hatch_tilted(l, a):
    h = l.add_hatch(color=5, dxfattribs=dict(a, elevation=(0, 0, 4), extrusion=(0, 0.6, 0.8)))
    h.paths.add_polyline_path([(0, 0), (10, 0), (10, 10), (0, 10)], is_closed=True)
    h.paths.add_edge_path().add_arc((5, 5), 2, 0, 360)
    h.set_gradient((255, 0, 0), (0, 0, 255), rotation=45)


def dimension(l, a):
    d = l.add_linear_dim(base=(0, -10), p1=(0, 0), p2=(30, 0), dxfattribs=a)
    d.render()


def image(l, a):
    d = doc.add_image_def("part.png", size_in_pixel=(64, 32))
    l.add_image(d, insert=(0, 0), size_in_units=(8, 4), rotation=10, dxfattribs=a)


def tolerance(l, a):
    l.new_entity("TOLERANCE", dict(a, dimstyle="Standard", insert=(0, 0), content="{\\Fgdt;j}%%c0.1", extrusion=(0, 0, 1),
                                   x_axis_vector=(1, 0, 0)))


def mesh(l, a):
    with l.add_mesh(dxfattribs=a).edit_data() as data:
        data.add_face([(0, 0, 0), (5, 0, 0), (5, 5, 0)])


def multileader(l, a):
    m = l.add_multileader_mtext("Standard", dxfattribs=a)
    m.set_content("M")
    m.add_leader_line(mleader.ConnectionSide.left, [Vec2(-5, -5)])
    m.build(insert=Vec2(0, 0))


def hatch_associative(l, a):
    """A hatch whose loop names its outline, a polyline beside it on the same layer."""
    outline = l.add_lwpolyline([(0, 0), (12, 0), (12, 8), (0, 8)], close=True, dxfattribs=a)
    h = l.add_hatch(dxfattribs=a)
    h.set_pattern_fill("ANSI31", scale=1.0, angle=0.0)
    h.dxf.associative = 1
    h.paths.add_polyline_path([(0, 0), (12, 0), (12, 8), (0, 8)], is_closed=True, flags=1).source_boundary_objects = [
        outline.dxf.handle]


DOWN = (0, 0, -1)
# Corners at world x 2..12 seen from below (their x negated in their own system).
CORNERS_DOWN = [(-2, 0), (-12, 0), (-2, 6), (-12, 7)]


def polyline_down(l, a):
    """Upside down at an elevation: a bulged first segment, widths of its own and by default."""
    l.add_polyline2d([(-1, 0, 0.5, 1, 0.4), (-10, 0, 0, 0, 0), (-10, 8, 0, 0, 0)], format="xyseb",
                     dxfattribs=dict(a, extrusion=DOWN, elevation=(0, 0, 2), default_start_width=0.3,
                                     default_end_width=0.2))


def insert_z0(l, a):
    """A reference of Z scale 0, as some programs' library parts are (ezdxf refuses it as an
    attribute)."""
    r = l.add_blockref("FLAT", (2, 1), dxfattribs=dict(a, rotation=20, xscale=1.5, yscale=1.5))
    r.dxf.unprotected_set("zscale", 0.0)


def justified(l, a):
    """Texts placed by their alignment point (11), their insertion point (10) where the host's
    text metric puts it (a character as wide as it is high in the style's font "txt"), as
    programs that measure texts file it: centred on the base line, and at the top right."""
    for text, at, rotation, align, shift in (("ABCD", (8, 2), 0, TextEntityAlignment.CENTER, (-0.5, 0)),
                                             ("AB", (8, 6), 15, TextEntityAlignment.TOP_RIGHT, (-1, -1))):
        t = l.add_text(text, dxfattribs=dict(a, height=1.5, rotation=rotation)).set_placement(at, align=align)
        along, up = Vec2.from_deg_angle(rotation), Vec2.from_deg_angle(rotation + 90)
        t.dxf.insert = Vec2(at) + along * (shift[0] * 1.5 * len(text)) + up * (shift[1] * 1.5)


def reference(l, a):
    r = l.add_blockref("TAG", (0, 0), dxfattribs=dict(a, rotation=15))
    r.add_auto_attribs({"NR": "42"})


# Each kind: its name and what makes it in a layout with the given attributes.
KINDS = [
    ("LINE", lambda l, a: l.add_line((0, 0), (10, 5), dxfattribs=a)),
    ("CIRCLE", lambda l, a: l.add_circle((5, 5), 4, dxfattribs=a)),
    ("ARC", lambda l, a: l.add_arc((5, 5), 4, 10, 120, dxfattribs=a)),
    ("ELLIPSE", lambda l, a: l.add_ellipse((5, 5), (6, 2), 0.5, 0.3, 4.0, dxfattribs=a)),
    ("LWPOLYLINE", lambda l, a: l.add_lwpolyline([(0, 0, 0, 0, 0.5), (10, 0), (10, 6)], format="xyseb", dxfattribs=a)),
    ("POLYLINE2D", lambda l, a: l.add_polyline2d([(0, 0), (8, 2), (8, 9)], dxfattribs=a)),
    ("POLYLINE3D", lambda l, a: l.add_polyline3d([(0, 0, 0), (8, 2, 3), (8, 9, 1)], dxfattribs=a)),
    ("POLYFACE", lambda l, a: l.add_polyface(dxfattribs=a).append_face([(0, 0, 0), (6, 0, 0), (6, 6, 2)])),
    ("POLYMESH", lambda l, a: l.add_polymesh((2, 2), dxfattribs=a).set_mesh_vertex((1, 1), (5, 5, 2))),
    ("SPLINE", lambda l, a: l.add_spline([(0, 0), (4, 6), (8, 2), (12, 7)], dxfattribs=a)),
    ("XLINE", lambda l, a: l.add_xline((2, 3), (1, 1), dxfattribs=a)),
    ("RAY", lambda l, a: l.add_ray((2, 3), (1, -1), dxfattribs=a)),
    ("POINT", lambda l, a: l.add_point((3, 4), dxfattribs=a)),
    ("SOLID", lambda l, a: l.add_solid([(0, 0), (6, 0), (0, 4), (6, 5)], dxfattribs=a)),
    ("TRACE", lambda l, a: l.add_trace([(0, 0), (6, 0), (0, 4), (6, 5)], dxfattribs=a)),
    ("3DFACE", lambda l, a: l.add_3dface([(0, 0, 0), (6, 0, 1), (6, 6, 2), (0, 6, 0)], dxfattribs=a)),
    ("TEXT", lambda l, a: l.add_text("Ab", dxfattribs=dict(a, height=2.5, rotation=20)).set_placement((1, 2))),
    ("MTEXT", lambda l, a: l.add_mtext("Ab", dxfattribs=dict(a, char_height=2.5, insert=(1, 2), attachment_point=1))),
    ("ATTDEF", lambda l, a: l.add_attdef("T", (1, 2), "v", dxfattribs=dict(a, height=2.5))),
    ("INSERT", reference),
    ("DIMENSION", dimension),
    ("LEADER", lambda l, a: l.add_leader([(0, 0), (5, 5), (10, 5)], dxfattribs=a)),
    ("TOLERANCE", tolerance),
    ("HATCH_EDGES", hatch_edges),
    ("HATCH_USER", hatch_user),
    ("HATCH_TILTED", hatch_tilted),
    ("MLINE", lambda l, a: l.add_mline([(0, 0), (10, 0), (10, 8)], dxfattribs=a)),
    ("SHAPE", lambda l, a: l.add_shape("BOX", (2, 2), 3, dxfattribs=dict(a, rotation=20))),
    ("IMAGE", image),
    ("WIPEOUT", lambda l, a: l.add_wipeout([(0, 0), (8, 0), (8, 5)]).dxf.set("layer", a["layer"])),
    ("BODY", lambda l, a: setattr(l.add_body(dxfattribs=a), "sat", ACIS)),
    ("3DSOLID", lambda l, a: setattr(l.add_3dsolid(dxfattribs=a), "sat", ACIS)),
    ("REGION", lambda l, a: setattr(l.add_region(dxfattribs=a), "sat", ACIS)),
    ("MESH", mesh),
    ("HELIX", lambda l, a: l.add_helix(3, 2, 4, dxfattribs=a)),
    ("MULTILEADER", multileader),
    ("SOLID_DOWN", lambda l, a: l.add_solid(CORNERS_DOWN, dxfattribs=dict(a, extrusion=DOWN))),
    ("TRACE_DOWN", lambda l, a: l.add_trace(CORNERS_DOWN, dxfattribs=dict(a, extrusion=DOWN))),
    ("POLYLINE2D_DOWN", polyline_down),
    ("MTEXT_ANGLE", lambda l, a: l.add_mtext("Angle", dxfattribs=dict(a, char_height=2.5, insert=(1, 2), rotation=30))),
    ("HATCH_ASSOCIATIVE", hatch_associative),
    ("INSERT_Z0", insert_z0),
    ("TEXT_JUSTIFIED", justified),
]

block = doc.blocks.new("TAG")
block.add_line((0, 0), (1, 0))
block.add_attdef("NR", (0, 0.5), dxfattribs={"height": 0.25})
block = doc.blocks.new("FLAT")
block.add_line((0, 0), (6, 0))
block.add_line((6, 0), (6, 4))

# The references of the hatches are stretched: exploded, their arcs become elliptic arcs.
STRETCHED = {"HATCH_EDGES", "HATCH_TILTED"}

# Kinds whose extents ezdxf does not measure, or measures otherwise (texts by its own fonts, kinds
# the host keeps as groups by what they draw): their references take cells in the middle of the
# grid of references (six columns 40 apart), inside the others' extents.
INSIDE = ["SHAPE", "TOLERANCE", "BODY", "3DSOLID", "REGION", "MESH", "HELIX", "MULTILEADER", "TEXT", "MTEXT",
          "ATTDEF", "MTEXT_ANGLE", "TEXT_JUSTIFIED"]
rows = (len(KINDS) + 5) // 6
middle = [(c, r) for r in range(1, rows - 1) for c in (1, 2, 3, 4)]
cells = iter([(c, r) for r in range(rows) for c in range(6) if (c, r) not in middle[:len(INSIDE)]])
placed = {name: middle[INSIDE.index(name)] if name in INSIDE else next(cells) for name, _ in KINDS}

for name, make in KINDS:
    make(msp, {"layer": "K_" + name})
    make(doc.blocks.new("B_" + name), {"layer": "E_" + name})
    column, row = placed[name]
    msp.add_blockref("B_" + name, (40 * column, 300 + 40 * row),
                     dxfattribs={"layer": "R_" + name, "rotation": 30, "xscale": 2,
                                 "yscale": 1.25 if name in STRETCHED else 2, "zscale": 2})

msp.add_point((-100, -100), dxfattribs={"layer": "ANCHOR"})
sheet = doc.layouts.get("Layout1")
sheet.add_viewport((100, 80), (80, 60), (0, 0), 200, dxfattribs={"layer": "K_VIEWPORT"})
doc.saveas(sys.argv[1])
