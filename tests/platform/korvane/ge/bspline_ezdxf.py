"""Evaluates B-spline curves with ezdxf's BSpline, as an outside check of the host's own.

Reads a JSON list of curves ({"degree", "knots", "points", "weights", "params"}) from the file
named first and writes, for each curve and each of its parameters, one line: the point and
its derivatives up to the second (up to the degree, when lower) as x y z numbers.
"""
import json
import sys

from ezdxf.math import BSpline


def main() -> None:
    with open(sys.argv[1], encoding="utf-8") as f:
        curves = json.load(f)
    for c in curves:
        spline = BSpline(
            c["points"], order=c["degree"] + 1, knots=c["knots"], weights=c["weights"] or None
        )
        n = min(2, c["degree"])
        for t in c["params"]:
            print(" ".join(repr(x) for v in spline.derivative(t, n) for x in v))


if __name__ == "__main__":
    main()
