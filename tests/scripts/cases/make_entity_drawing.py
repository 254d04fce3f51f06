"""Writes the drawing of the entity and extended-data script tests,
tests/data/dxf/entity_xdata.dxf, with ezdxf: a locked layer with a line that has an extension
dictionary and extended data, a polyline, a block reference with an attribute and two circles.
Run as: /usr/bin/python3 make_entity_drawing.py OUT
"""
import sys

import ezdxf

out = sys.argv[1]
doc = ezdxf.new("R2000")
msp = doc.modelspace()
locked = doc.layers.add("LOCKED", color=1)
locked.lock()
doc.layers.add("FREE", color=3)
doc.appids.add("MAVREN_OLD_13")

line = msp.add_line((0, 0, 0), (10, 0, 0), dxfattribs={"layer": "LOCKED"})
line.set_xdata("MAVREN_OLD_13", [(1000, "old")])
xdict = line.new_extension_dict()
record = xdict.add_xrecord("DATA")
record.reset([(1, "payload"), (70, 7)])

msp.add_polyline2d([(0, 5), (5, 5), (5, 10)], dxfattribs={"layer": "FREE"})

block = doc.blocks.new("TAG")
block.add_line((0, 0), (1, 0))
block.add_attdef("NR", (0, 0.5), dxfattribs={"height": 0.25})
ref = msp.add_blockref("TAG", (20, 0), dxfattribs={"layer": "FREE"})
ref.add_auto_attribs({"NR": "42"})

msp.add_circle((0, 20), 1, dxfattribs={"layer": "FREE"})
msp.add_circle((5, 20), 1, dxfattribs={"layer": "FREE"})
doc.saveas(out)
