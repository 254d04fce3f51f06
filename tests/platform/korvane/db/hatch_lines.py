"""Reads a DXF file with ezdxf and prints, per HATCH in model space, one line: the number of
pattern lines ezdxf's own hatch-line generator makes, and their total length.
Run as: /usr/bin/python3 hatch_lines.py FILE
"""
import sys

import ezdxf
from ezdxf.render import hatching

doc = ezdxf.readfile(sys.argv[1])
errors = doc.audit().errors
if errors:
    print("audit:", [str(e.message) for e in errors])
for e in doc.modelspace():
    if e.dxftype() == "HATCH":
        lines = list(hatching.hatch_entity(e))
        print(len(lines), repr(sum((b - a).magnitude for a, b in lines)))
