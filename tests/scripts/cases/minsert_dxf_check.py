"""Checks with ezdxf the drawing that minsert_dxf.lsp saved: one reference of block CELL in
model space with 3 columns and 2 rows, 4.0 and 6.5 apart, and nothing the audit has to mend.
Run as: /usr/bin/python3 minsert_dxf_check.py DRAWING
"""
import sys

from dxf_check import DrawingCheck

run = DrawingCheck(sys.argv[1])
doc, check = run.doc, run.check
run.audit()

msp = doc.modelspace()
check("model space", [e.dxftype() for e in msp], ["INSERT"])
grid = msp[0]
check("block", grid.dxf.name, "CELL")
check("insertion point", tuple(grid.dxf.insert), (5.0, 5.0, 0.0))
check("columns and rows", (grid.dxf.column_count, grid.dxf.row_count), (3, 2))
check("spacings", (grid.dxf.column_spacing, grid.dxf.row_spacing), (4.0, 6.5))
check("a grid for ezdxf", grid.mcount, 6)

run.finish()
