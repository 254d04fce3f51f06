"""Writes tests/data/dxf/multi_app_xdata.dxf with ezdxf: entities that carry the extended data
of several applications, with every kind of value a drawing's extended data holds (a binary
chunk among them).
Run as: /usr/bin/python3 make_multi_app_xdata_drawing.py OUT
"""
import sys

import ezdxf

out = sys.argv[1]
doc = ezdxf.new("R2000")
msp = doc.modelspace()
for app in ("MAVREN_B_13", "a_app", "SOLO"):
    doc.appids.add(app)

line = msp.add_line((0, 0, 0), (10, 0, 0))
line.set_xdata("MAVREN_B_13", [
    (1000, "type"),
    (1002, "{"),
    (1070, -7),
    (1071, 123456),
    (1002, "}"),
    (1004, b"\x01\x02\x03"),
    (1040, 2.5),
    (1041, 0.75),
    (1042, 3.0),
])
line.set_xdata("a_app", [
    (1003, "0"),
    (1005, line.dxf.handle),
    (1010, (1, 2, 3)),
    (1011, (4, 5, 6)),
    (1012, (0.5, 0, 0)),
    (1013, (0, 0, 1)),
])
circle = msp.add_circle((20, 0), 4)
circle.set_xdata("SOLO", [(1000, "only")])
msp.add_line((0, 5), (10, 5))  # no extended data

doc.saveas(out)
