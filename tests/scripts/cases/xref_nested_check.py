"""Checks with ezdxf the drawing xref_nested.lsp saved after attaching xn_outer.dxf and reloading
it: nothing for the audit to mend, and the nested reference's layer as its file had it then
(HIDDEN of colour 1), not as the outer drawing had stored it.
Run as: /usr/bin/python3 xref_nested_check.py SAVED
"""
import sys

from dxf_check import DrawingCheck

run = DrawingCheck(sys.argv[1])
run.audit()
layer = run.doc.layers.get("xn_ref|HIDDEN")
run.check("xn_ref|HIDDEN", layer.dxf.color if layer else None, 1)
run.check("blocks", sorted(b.name for b in run.doc.blocks if b.name.startswith("xn_")), ["xn_outer", "xn_ref", "xn_ref|INNER"])
run.finish()
