"""Checks with ezdxf the drawings that command_wrappers.lsp wrote through mvlwblock (files named
".dwg" that hold DXF): each passes the audit and holds what was written.
Run as: /usr/bin/python3 command_wrappers_check.py FOLDER
"""
import os
import sys

from dxf_check import DrawingCheck

folder = sys.argv[1]


def drawing(name):
    run = DrawingCheck(os.path.join(folder, name))
    run.audit()
    return run


def kinds(run):
    return sorted(e.dxftype() for e in run.doc.modelspace())


whole = drawing("cw_whole.dwg")
whole.check("blocks", all(b in whole.doc.blocks for b in ("PAIR", "WB1", "WB2")), True)
whole.check("application", "KORVTEST" in whole.doc.appids, True)
whole.finish()

block = drawing("cw_block.dwg")
block.check("replaced by WB2", kinds(block), ["LINE"])
block.finish()

named = drawing("WB2.dwg")
named.check("block of the file's name", kinds(named), ["LINE"])
named.finish()

objects = drawing("cw_objects.dwg")
objects.check("objects", kinds(objects), ["LINE"])
line = objects.doc.modelspace().query("LINE")[0]
objects.check("line", (tuple(line.dxf.start), tuple(line.dxf.end)), ((700.0, 0.0, 0.0), (705.0, 0.0, 0.0)))
objects.check("base point", tuple(objects.doc.header["$INSBASE"]), (700.0, 0.0, 0.0))
objects.finish()
