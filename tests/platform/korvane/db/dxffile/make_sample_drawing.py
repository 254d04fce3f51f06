"""Writes the sample drawing tests/data/dxf/sample_kinds.dxf with ezdxf: the entity kinds,
tables, blocks with attributes, dictionaries, extension records and extended data that the
part drawings of the round-trip tests lack. Run as: /usr/bin/python3 make_sample_drawing.py OUT
"""
import sys

import ezdxf
from ezdxf.math import Vec3

out = sys.argv[1]
doc = ezdxf.new("R2000", setup=True)
msp = doc.modelspace()
doc.layers.add("Walls", color=3, linetype="DASHED")
doc.layers.add("Grüße", color=5)
doc.appids.add("KORVTEST")
doc.styles.add("Mono", font="romans.shx")

msp.add_line((0, 0, 0), (10.125, 1e-7, -3), dxfattribs={"layer": "Walls"})
msp.add_circle((1, 2), 0.1 + 0.2)
msp.add_arc((5, 5), 2.5, 15, 270.5)
msp.add_ellipse((0, 0), major_axis=(3, 0), ratio=0.5, start_param=0.1, end_param=3.0)
msp.add_point((1.0 / 3.0, 2.0 / 3.0, 0))
msp.add_lwpolyline([(0, 0, 0.1, 0.2, 0.5), (4, 0), (4, 3, 0, 0, -1)], format="xyseb", close=True)
msp.add_polyline2d([(0, 0), (1, 1), (2, 0)])
msp.add_polyline3d([(0, 0, 0), (1, 1, 1), (2, 0, 2)])
msp.add_text("Grüße € 😀", dxfattribs={"height": 2.5, "style": "Mono"}).set_placement((1, 1))
msp.add_mtext("first line\\Psecond ^ line", dxfattribs={"char_height": 1.5}).set_location((3, 3))
msp.add_solid([(0, 0), (1, 0), (0, 1), (1, 1)])
msp.add_3dface([(0, 0, 0), (1, 0, 0), (1, 1, 1), (0, 1, 1)])
msp.add_spline([(0, 0), (1, 2), (3, 1), (4, 4)])
msp.add_xline((0, 0), (1, 1))
msp.add_ray((0, 0), (1, 0))
hatch = msp.add_hatch(color=2)
hatch.paths.add_polyline_path([(0, 0), (10, 0), (10, 10), (0, 10)], is_closed=True)
msp.add_linear_dim(base=(3, 2), p1=(0, 0), p2=(3, 0)).render()
msp.add_leader([(0, 0), (2, 2), (4, 2)])

block = doc.blocks.new("TAG_BLOCK", base_point=(0.5, 0.5))
block.add_circle((0, 0), 1)
block.add_attdef("NUMBER", (0, -2), dxfattribs={"height": 0.5})
ref = msp.add_blockref("TAG_BLOCK", (20, 20), dxfattribs={"rotation": 30, "xscale": 2})
ref.add_auto_attribs({"NUMBER": "A-17"})

line = msp.add_line((0, 0), (1, 0))
line.set_xdata("KORVTEST", [
    (1000, "text ^J with control"), (1002, "{"), (1070, -5), (1071, 123456789),
    (1040, 0.1), (1041, 2.5), (1042, 0.75), (1010, (1, 2, 3)), (1011, (4, 5, 6)),
    (1012, (7, 8, 9)), (1013, (0, 0, 1)), (1005, line.dxf.handle), (1004, b"\x00\xff\x10"),
    (1003, "0"), (1002, "}"),
])
xdict = line.new_extension_dict()
xrec = xdict.add_xrecord("KORV_NOTES")
xrec.extend([(1, "note"), (40, 1.25), (70, 7), (10, (1, 2, 3)), (330, line.dxf.handle)])

root = doc.rootdict
custom = root.add_new_dict("KORVTEST_DATA")
rec = custom.add_xrecord("SETTINGS")
rec.extend([(1, "Ünïcode"), (90, 42), (290, 1)])
group = doc.groups.new("PAIR")
group.extend([line, ref])

psp = doc.layout("Layout1")
psp.add_text("on paper")
doc.saveas(out)
