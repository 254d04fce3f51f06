"""Checks with ezdxf the drawing that entity_xdata.lsp saved: the layer still locked, the
extended data written on it, the copies' own dictionaries gone with a deleted copy, the new
polyline with its vertices on the layer given, and nothing the audit has to mend.
Run as: /usr/bin/python3 entity_xdata_check.py DRAWING
"""
import sys

import ezdxf

doc = ezdxf.readfile(sys.argv[1])
msp = doc.modelspace()
problems = []


def check(what, got, want):
    if got != want:
        problems.append(f"{what}: {got!r}, expected {want!r}")


check("layer locked", doc.layers.get("LOCKED").is_locked(), True)
auditor = doc.audit()
check("audit", [e.message for e in auditor.errors + auditor.fixes], [])

line = msp.query('LINE[layer=="LOCKED"]').first
check("line start", tuple(line.dxf.start), (1.0, 2.0, 0.0))
check("part data", line.get_xdata("MAVREN_PART_13"), [(1000, "saved"), (1071, 100000)])
check("old data", line.get_xdata("MAVREN_OLD_13"), [(1000, "old")])
check("no second version", line.has_xdata("MAVREN_PART_14"), False)
record = line.get_extension_dict()["DATA"]
check("record", [tuple(t) for t in record.tags], [(1, "payload"), (70, 7)])
check("one line left", len(msp.query("LINE")), 1)

first, second = msp.query("POLYLINE")
check("polyline data", first.get_xdata("MAVREN_PART_13"), [(1000, "on the polyline")])
check("new polyline layer", second.dxf.layer, "LOCKED")
check("new polyline vertex layers", [v.dxf.layer for v in second.vertices], ["LOCKED", "LOCKED"])
check("new polyline invisible", second.dxf.invisible, 1)

# Extension dictionaries: the line's, and none left over from the deleted copy.
# (The framework's base dictionary keeps the drawing's configuration in a record of its own.)
framework = doc.rootdict.get("MAVREN")
owners = [doc.entitydb[x.dxf.owner].dxftype() for x in doc.objects.query("XRECORD")
          if framework is None or x.dxf.owner != framework.dxf.handle]
check("records", owners, ["DICTIONARY"])

for p in problems:
    print(p)
sys.exit(1 if problems else 0)
