"""Renders a drawing with LibreCAD's dxf2pdf, headless, and checks that the PDF shows more than
the one of an empty drawing. Answers 77 (the test is skipped) when LibreCAD is not installed.
Run as: /usr/bin/python3 librecad_render.py DRAWING WORKFOLDER
"""
import os
import re
import shutil
import subprocess
import sys
import tempfile
import zlib

import ezdxf

librecad = shutil.which("librecad")
if not librecad:
    print("librecad is not installed: skipped")
    sys.exit(77)

drawing = sys.argv[1]
work = tempfile.mkdtemp(prefix="librecad-", dir=sys.argv[2])
env = dict(os.environ, QT_QPA_PLATFORM="offscreen", XDG_RUNTIME_DIR=work)


# dxf2pdf writes NAME.pdf beside NAME.dxf.
def render(dxf):
    pdf = os.path.splitext(dxf)[0] + ".pdf"
    run = subprocess.run([librecad, "dxf2pdf", "-a", dxf], env=env, capture_output=True, text=True, timeout=120)
    if run.returncode != 0 or not os.path.exists(pdf):
        print(f"librecad failed on {dxf} ({run.returncode}):\n{run.stdout}{run.stderr}")
        sys.exit(1)
    with open(pdf, "rb") as f:
        data = f.read()
    if not data.startswith(b"%PDF"):
        print(f"{pdf} is no PDF")
        sys.exit(1)
    # The drawing operators of the page's content streams.
    ops = 0
    for stream in re.findall(rb"stream\r?\n(.*?)\r?\nendstream", data, re.S):
        try:
            text = zlib.decompress(stream)
        except zlib.error:
            text = stream
        ops += len(re.findall(rb"\s[lcm]\s", text))
    return ops


empty = os.path.join(work, "empty.dxf")
ezdxf.new().saveas(empty)
copy = os.path.join(work, "drawing.dxf")
shutil.copyfile(drawing, copy)
base = render(empty)
drawn = render(copy)
shutil.rmtree(work)
if drawn <= base + 50:
    print(f"the drawing rendered {drawn} path operators, an empty one {base}")
    sys.exit(1)
print("ok")
