"""The converted drawing of the conversion test and its backup, read with ezdxf: each line on the
layer, linetype and colour its rules give (the write-out run renamed WALLS to WALLS2), the
dimension changed through CHPROP, the layer made from the template layer, and the backup as the
drawing was before the first conversion."""
import sys
import ezdxf

folder = sys.argv[1]
failures = []


def check(what, got, want):
    if got != want:
        failures.append(f"{what}: {got!r}, expected {want!r}")


def lines_by_y(doc):
    return {round(e.dxf.start.y): e for e in doc.modelspace().query("LINE")}


def props(e):
    return (e.dxf.layer, e.dxf.get("linetype", "BYLAYER").upper(), e.dxf.get("color", 256))


doc = ezdxf.readfile(f"{folder}/cvt_drawing.dxf")
auditor = doc.audit()
check("audit errors", len(auditor.errors), 0)
lines = lines_by_y(doc)
want = {
    0: ("WALLS2", "CONTINUOUS", 256),
    1: ("NEW_A", "BYLAYER", 5),
    2: ("RED", "DASHED", 1),
    3: ("X", "BYLAYER", 256),
    4: ("WALLS2", "BYLAYER", 256),
}
for y, p in want.items():
    check(f"line {y}", props(lines[y]) if y in lines else None, p)
dims = doc.modelspace().query("DIMENSION")
check("dimensions", len(dims), 1)
if dims:
    check("dimension", props(dims[0]), ("RED", "DASHED", 1))
layer = doc.layers.get("NEW_A") if doc.layers.has_entry("NEW_A") else None
check("layer NEW_A", (layer.color, layer.dxf.linetype.upper()) if layer else None, (3, "DASHED"))
check("template inserted", len(doc.modelspace().query("INSERT[name=='conv']")), 1)
block = doc.blocks.get("B")
check("line in block B", [props(e) for e in block.query("LINE")], [("0", "CONTINUOUS", 256)])

old = ezdxf.readfile(f"{folder}/cvt_drawing.old")
check("backup line 0", props(lines_by_y(old)[0]), ("0", "CONTINUOUS", 7))
check("backup layers", sorted(l.dxf.name for l in old.layers if l.dxf.name.startswith("NEW")), [])

if failures:
    print("\n".join(failures))
    sys.exit(1)
print("conversion checked")
