"""Checks with ezdxf the drawings that host_copy_commands.lsp wrote out: each passes the audit
and holds what was written (the objects with their base point, the block, the whole drawing
with its blocks), the copies' extended data naming them by their own handles.
Run as: /usr/bin/python3 host_copy_commands_check.py FOLDER
"""
import os
import sys

from dxf_check import DrawingCheck

folder = sys.argv[1]


def drawing(name):
    run = DrawingCheck(os.path.join(folder, name))
    run.audit()
    return run


objects = drawing("hc_objects.dxf")
msp = objects.doc.modelspace()
objects.check("objects", [e.dxftype() for e in msp], ["LINE", "CIRCLE"])
objects.check("base point", tuple(objects.doc.header["$INSBASE"]), (1.0, 1.0, 0.0))
line = msp.query("LINE")[0]
objects.check("extended data", [(t.code, t.value) for t in line.get_xdata("KORVTEST")],
              [(1005, line.dxf.handle), (1000, "part")])
objects.finish()

part = drawing("hc_part.dxf")
part.check("block", [e.dxftype() for e in part.doc.modelspace()], ["CIRCLE"])
part.finish()

whole = drawing("hc_whole.dxf")
whole.check("model space", sorted(e.dxftype() for e in whole.doc.modelspace()), ["CIRCLE", "LINE"])
whole.check("blocks", "PART" in whole.doc.blocks, True)
whole.check("application", "KORVTEST" in whole.doc.appids, True)
whole.finish()
