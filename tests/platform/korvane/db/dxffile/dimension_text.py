"""Prints, for each DIMENSION of a DXF file, where ezdxf puts its text: the text's middle (group
11, in the dimension's plane) in the world, and the insertion point of the MTEXT of its block,
as "x y z | x y z" with six decimals. Run as: /usr/bin/python3 dimension_text.py FILE
"""
import sys

import ezdxf
from ezdxf.math import OCS

doc = ezdxf.readfile(sys.argv[1])
for dim in doc.modelspace().query("DIMENSION"):
    middle = OCS(dim.dxf.get("extrusion", (0, 0, 1))).to_wcs(dim.dxf.text_midpoint)
    texts = [e for e in doc.blocks.get(dim.dxf.geometry) if e.dxftype() == "MTEXT"]
    shown = texts[0].dxf.insert if texts else (float("nan"),) * 3
    print(" ".join("%.6f" % c for c in middle), "|", " ".join("%.6f" % c for c in shown))
