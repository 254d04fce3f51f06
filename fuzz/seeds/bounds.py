#!/usr/bin/env python3
"""Seeds of inputs that ask for much work in few bytes, each within the fuzz runs' largest input
(128 KB): part descriptions for the xml targets (a long chain of segments in one loop, open and
closed; a polygon of many sides; a chain of half circles; thousands of bodies side by side; many
detailed threads on one body, and one-groove threads at one place; a body of many features)
and, for the configuration target, a table of thousands of keys.

    bounds.py xml|cfg OUT_DIR
"""
import math
import pathlib
import sys

REGION_HEAD = ('<Part3d><Body id="b" assembleOp="join"><Extrude booleanOp="join"><Region><Plane>'
               '<Point x="0" y="0" z="0"/><Vector x="0" y="0" z="1"/></Plane><Loop>')
REGION_TAIL = '</Loop></Region><Height><Length l="5"/></Height></Extrude></Body></Part3d>'
SEGMENT = '<Segment><Point x="%d" y="%d"/><Point x="%d" y="%d"/></Segment>'
THREAD = ('<Thread type="angular" isOuter="1" pitch="1"><Length l="498"/><Angle a="0.5235987755982988"/>'
          '<Radius r="5"/><OriginPoint><Point x="0" y="0" z="0"/></OriginPoint><Normal><Vector x="1" y="0" '
          'z="0"/></Normal></Thread>')
ONE_GROOVE = THREAD.replace('<Length l="498"/>', '<Length l="1"/>')
SHAFT = ('<Extrude booleanOp="join"><Region><Plane><Point x="-1" y="0" z="0"/><Vector x="1" y="0" z="0"/>'
         '</Plane><Loop><Circle r="5"><Point x="-1" y="0" z="0"/></Circle></Loop></Region><Height>'
         '<Length l="500"/></Height></Extrude>')


def chain(pieces, closed):
    segments = [SEGMENT % (i, 0, i + 1, 0) for i in range(pieces)]
    if closed:
        segments += [SEGMENT % (pieces, 0, pieces, 1), SEGMENT % (pieces, 1, 0, 1), SEGMENT % (0, 1, 0, 0)]
    return REGION_HEAD + "".join(segments) + REGION_TAIL


def polygon(sides):
    at = [(100 * math.cos(2 * math.pi * i / sides), 100 * math.sin(2 * math.pi * i / sides)) for i in range(sides)]
    segments = ['<Segment><Point x="%.9g" y="%.9g"/><Point x="%.9g" y="%.9g"/></Segment>'
                % (at[i] + at[(i + 1) % sides]) for i in range(sides)]
    return REGION_HEAD + "".join(segments) + REGION_TAIL


def half_circles(count):
    arcs = ['<Arc r="1" a0="0" a1="3.141592653589793"><Point x="%d" y="0"/></Arc>' % (2 * i + 1)
            for i in range(count)]
    closing = [SEGMENT % (2 * count, 0, 2 * count, -3), SEGMENT % (2 * count, -3, 0, -3), SEGMENT % (0, -3, 0, 0)]
    return REGION_HEAD + "".join(arcs + closing) + REGION_TAIL


def cylinders(count):
    extrude = ('<Extrude booleanOp="join"><Region><Plane><Point x="0" y="0" z="%d"/><Vector x="0" y="0" z="1"/>'
               '</Plane><Loop><Circle r="1"><Point x="0" y="0" z="%d"/></Circle></Loop></Region><Height>'
               '<Length l="2"/></Height></Extrude>')
    return '<Part3d><Body id="b" assembleOp="join">' + "".join(extrude % (i, i) for i in range(count)) + "</Body></Part3d>"


def xml(out):
    (out / "bounds_polygon.xml").write_text(polygon(1300))
    (out / "bounds_half_circles.xml").write_text(half_circles(1400))
    (out / "bounds_many_features.xml").write_text(cylinders(130))
    (out / "bounds_threads_at_one_place.xml").write_text(
        '<Part3d><Body id="shaft" assembleOp="join">' + SHAFT + ONE_GROOVE * 12 + "</Body></Part3d>")
    (out / "bounds_open_chain.xml").write_text(chain(1500, False))
    (out / "bounds_closed_chain.xml").write_text(chain(1500, True))
    (out / "bounds_many_bodies.xml").write_text("<Part3d>" + '<Body id="b" assembleOp="join"/>' * 3500 + "</Part3d>")
    (out / "bounds_many_threads.xml").write_text(
        '<Part3d><Body id="shaft" assembleOp="join">' + SHAFT + THREAD * 10 + "</Body></Part3d>")


def cfg(out):
    lines = ["[Commands]= cfg=1 edit=1 del=1"]
    lines += ["  CMD%05d [MvlCfgString]= \"-37\" flags=19" % i for i in range(2800)]
    lines += ["[]", "[]", ""]
    (out / "bounds_many_keys.txt").write_text("\n".join(lines))


if __name__ == "__main__":
    {"xml": xml, "cfg": cfg}[sys.argv[1]](pathlib.Path(sys.argv[2]))
