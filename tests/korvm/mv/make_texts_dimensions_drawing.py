"""Writes tests/data/dxf/texts_dimensions.dxf with ezdxf: single-line texts of every alignment
(with rotation, oblique angle, width factor, thickness, mirroring and a style of their own), a
multiline text, and the six dimension kinds (one with its text moved and turned, one radial
dimension with its text inside the circle).
Run as: /usr/bin/python3 make_texts_dimensions_drawing.py OUT
"""
import sys

import ezdxf
from ezdxf.enums import TextEntityAlignment

out = sys.argv[1]
doc = ezdxf.new("R2010", setup=True)
msp = doc.modelspace()
doc.styles.new("NARROW", dxfattribs={"font": "romans.shx", "width": 0.8})
doc.layers.add("NOTES", color=2)

alignments = [
    TextEntityAlignment.LEFT, TextEntityAlignment.CENTER, TextEntityAlignment.RIGHT,
    TextEntityAlignment.ALIGNED, TextEntityAlignment.MIDDLE, TextEntityAlignment.FIT,
    TextEntityAlignment.BOTTOM_LEFT, TextEntityAlignment.BOTTOM_CENTER, TextEntityAlignment.BOTTOM_RIGHT,
    TextEntityAlignment.MIDDLE_LEFT, TextEntityAlignment.MIDDLE_CENTER, TextEntityAlignment.MIDDLE_RIGHT,
    TextEntityAlignment.TOP_LEFT, TextEntityAlignment.TOP_CENTER, TextEntityAlignment.TOP_RIGHT,
]
for i, a in enumerate(alignments):
    t = msp.add_text(f"Text {a.name}", height=2.5 + i * 0.1, rotation=15 * i,
                     dxfattribs={"layer": "NOTES", "style": "NARROW" if i % 2 else "Standard"})
    if a in (TextEntityAlignment.ALIGNED, TextEntityAlignment.FIT):
        t.set_placement((10, 5 * i), (30, 5 * i + 3), align=a)
    else:
        t.set_placement((10, 5 * i), align=a)
special = msp.add_text("Slanted", height=3, rotation=90,
                       dxfattribs={"oblique": 12, "width": 0.7, "thickness": 1.5, "text_generation_flag": 6,
                                   "color": 5})
special.set_placement((60, 0))
msp.add_mtext("Line one\\PLine two", dxfattribs={"insert": (60, 20), "char_height": 2.5})

msp.add_linear_dim(base=(0, -10), p1=(0, -20), p2=(30, -20), angle=0).render()
rotated = msp.add_linear_dim(base=(40, -10), p1=(40, -20), p2=(60, -30), angle=-90)
rotated.dimension.dxf.text_rotation = 20
rotated.render()
aligned = msp.add_aligned_dim(p1=(70, -20), p2=(90, -10), distance=5)
aligned.dimension.dxf.dimtype = 1 | 32  # ezdxf files aligned dimensions as rotated ones
aligned.render()
msp.add_angular_dim_2l(base=(110, -5), line1=((100, -20), (120, -20)), line2=((100, -20), (115, -5))).render()
msp.add_angular_dim_3p(base=(140, -5), center=(130, -20), p1=(145, -20), p2=(135, -8)).render()
msp.add_radius_dim(center=(170, -20), radius=8, angle=30).render()
msp.add_radius_dim(center=(200, -20), radius=10, location=(203, -18)).render()
msp.add_diameter_dim(center=(230, -20), radius=8, angle=45).render()
doc.saveas(out)
