# Reads the intersection pairs a test wrote (kind, the two curves, our points) and answers how
# many of them ezdxf's construction tools see otherwise: another count, or a point more than
# 1e-9 away. Angles are radians in the file, degrees for ezdxf.
import math
import sys

from ezdxf.math import ConstructionArc, ConstructionCircle, ConstructionLine


def line(v):
    return ConstructionLine((v[0], v[1]), (v[2], v[3]))


def circle(v):
    return ConstructionCircle((v[0], v[1]), v[2])


def arc(v):
    return ConstructionArc((v[0], v[1]), v[2], math.degrees(v[3]), math.degrees(v[4]))


def theirs(kind, v):
    if kind == "ll":
        p = line(v[:4]).intersect(line(v[4:8]))
        return [p] if p is not None else []
    if kind == "lc":
        return circle(v[4:7]).intersect_line(line(v[:4]))
    if kind == "cc":
        return circle(v[:3]).intersect_circle(circle(v[3:6]))
    if kind == "aa":
        return arc(v[:5]).intersect_arc(arc(v[5:10]))
    if kind == "al":
        return arc(v[:5]).intersect_line(line(v[5:9]))
    if kind == "ac":
        return arc(v[:5]).intersect_circle(circle(v[5:8]))
    raise ValueError(kind)


pairs = 0
bad = []
for text in open(sys.argv[1]):
    curves, ours = text.split(";")
    fields = curves.split()
    kind, v = fields[0], [float(x) for x in fields[1:]]
    o = [float(x) for x in ours.split()]
    mine = sorted((o[1 + 2 * i], o[2 + 2 * i]) for i in range(int(o[0])))
    other = sorted((p.x, p.y) for p in theirs(kind, v))
    pairs += 1
    if len(mine) != len(other) or any(
        abs(a[0] - b[0]) > 1e-9 or abs(a[1] - b[1]) > 1e-9 for a, b in zip(mine, other)
    ):
        bad.append(f"{kind} {v}: ours {mine}, ezdxf {other}")
print(f"pairs {pairs} differ {len(bad)}")
for b in bad[:5]:
    print(b)
