"""Reads DXF files with ezdxf and prints, per file, one JSON line: the audit's errors and what
the drawing holds (entities per layout and block, table records, dictionaries and extension
records, extended data, texts, angles), in a form that does not depend on handles or group order.
Run as: /usr/bin/python3 ezdxf_summary.py FILE...
"""
import json
import re
import sys

import ezdxf


ESCAPE = re.compile(r"\\U\+([0-9A-Fa-f]{4})")


def txt(s):
    """A text as it reads: \\U+XXXX escapes (which ezdxf.readfile leaves as they are, in
    whatever case of hex digits the writer chose) decoded."""
    return ESCAPE.sub(lambda m: chr(int(m.group(1), 16)), s)


def rnd(v):
    return round(float(v), 9)


def tag_value(value):
    if isinstance(value, (bytes, bytearray)):
        return value.hex()
    if isinstance(value, float):
        return rnd(value)
    if isinstance(value, (tuple, list)) or hasattr(value, "x"):
        return [rnd(c) for c in value]
    return value


# The angles of each kind that files keep in degrees, as ezdxf names them.
ANGLES = {
    "ARC": ("start_angle", "end_angle"),
    "TEXT": ("rotation", "oblique"),
    "ATTRIB": ("rotation", "oblique"),
    "ATTDEF": ("rotation", "oblique"),
    "MTEXT": ("rotation",),
    "INSERT": ("rotation",),
    "POINT": ("angle",),
    "SHAPE": ("rotation", "oblique"),
}


def entity_summary(e, handles):
    s = {"type": e.dxftype(), "layer": e.dxf.get("layer", "")}
    if e.dxftype() in ("TEXT", "ATTRIB", "ATTDEF"):
        s["text"] = txt(e.dxf.get("text", ""))
    if e.dxftype() == "MTEXT":
        s["text"] = txt(e.text)
    if e.dxftype() == "INSERT":
        s["name"] = e.dxf.name
        s["attribs"] = sorted((a.dxf.tag, txt(a.dxf.text)) for a in e.attribs)
    if e.dxftype() in ("LINE",):
        s["geom"] = [tag_value(e.dxf.start), tag_value(e.dxf.end)]
    if e.dxftype() in ("CIRCLE", "ARC"):
        s["geom"] = [tag_value(e.dxf.center), rnd(e.dxf.radius)]
    if e.dxftype() == "LWPOLYLINE":
        s["geom"] = [[rnd(c) for c in p] for p in e.get_points()]
    if e.dxftype() == "POLYLINE":
        s["geom"] = [tag_value(v.dxf.location) for v in e.vertices]
    angles = ANGLES.get(e.dxftype())
    if angles:
        s["angles"] = [rnd(e.dxf.get(a, 0)) for a in angles]
    if e.xdata:
        s["xdata"] = {app: [[t.code, tag_value(t.value) if t.code != 1005 else handles.get(t.value, "?")]
                            for t in e.xdata.get(app)]
                      for app in e.xdata.data}
    if e.has_extension_dict:
        s["xdict"] = dict_summary(e.get_extension_dict().dictionary, handles)
    return s


def dict_summary(d, handles):
    out = {}
    for key, value in d.items():
        if isinstance(value, str):
            out[key] = "handle"
        elif value.dxftype() == "DICTIONARY":
            out[key] = dict_summary(value, handles)
        elif value.dxftype() == "XRECORD":
            out[key] = [[t.code, tag_value(t.value) if t.code < 320 or t.code > 369 else handles.get(t.value, "?")]
                        for t in value.tags]
        else:
            out[key] = value.dxftype()
    return out


def summary(path):
    doc = ezdxf.readfile(path)
    auditor = doc.audit()
    # Handles are file-specific: references are compared by what they point to.
    handles = {}
    for e in doc.entitydb.values():
        handles[e.dxf.handle] = e.dxftype()
    s = {
        "errors": [str(err.message) for err in auditor.errors],
        "layouts": {},
        "blocks": {},
        "tables": {},
        "root": dict_summary(doc.rootdict, handles),
        "requiredversions": doc.header.get("$REQUIREDVERSIONS"),
    }
    for layout in doc.layouts:
        s["layouts"][layout.name] = [entity_summary(e, handles) for e in layout]
    for block in doc.blocks:
        if block.name.lower().startswith("*model_space") or block.name.lower().startswith("*paper_space"):
            continue
        s["blocks"][block.name] = [entity_summary(e, handles) for e in block]
    for name in ("layers", "linetypes", "styles", "dimstyles", "appids", "ucs", "views"):
        s["tables"][name] = sorted(r.dxf.name for r in getattr(doc, name))
    s["groups"] = sorted((name, len(g)) for name, g in doc.groups)
    return s


def differences(a, b, path=""):
    """Paths where two summaries differ (at most a few, for the test's message)."""
    if type(a) != type(b):
        return [f"{path}: {a!r} != {b!r}"]
    if isinstance(a, dict):
        out = []
        for k in sorted(set(a) | set(b)):
            if k not in a or k not in b:
                out.append(f"{path}/{k}: only in {'second' if k not in a else 'first'}")
            else:
                out += differences(a[k], b[k], f"{path}/{k}")
        return out
    if isinstance(a, list) and len(a) == len(b):
        out = []
        for i, (x, y) in enumerate(zip(a, b)):
            out += differences(x, y, f"{path}[{i}]")
        return out
    return [] if a == b else [f"{path}: {a!r} != {b!r}"]


if len(sys.argv) > 1 and sys.argv[1] == "--audit":
    # --audit FILE...: prints what ezdxf's audit finds and the types of the model-space
    # entities; exit 0 when the audit finds no error in any file.
    failed = False
    for p in sys.argv[2:]:
        try:
            s = summary(p)
        except Exception as exc:  # noqa: BLE001 - reported to the test
            print(f"{p}: {exc!r}")
            failed = True
            continue
        failed = failed or bool(s["errors"])
        print(json.dumps({"file": p, "errors": s["errors"],
                          "model": [e["type"] for e in s["layouts"].get("Model", [])]}))
    sys.exit(1 if failed else 0)

if len(sys.argv) > 1 and sys.argv[1] == "--angles":
    # --angles FILE: the type and angles (in degrees, as ezdxf reads them) of each model-space
    # entity, one line each.
    for e in ezdxf.readfile(sys.argv[2]).modelspace():
        print(e.dxftype(), " ".join(repr(rnd(e.dxf.get(a, 0))) for a in ANGLES.get(e.dxftype(), ())))
    sys.exit(0)

if len(sys.argv) > 1 and sys.argv[1] == "--compare":
    # --compare ORIGINAL WRITTEN ...: pairs; exit 0 when every written file reads as its
    # original does and its audit finds no error the original does not have.
    failed = False
    args = sys.argv[2:]
    for original, written in zip(args[0::2], args[1::2]):
        try:
            want, got = summary(original), summary(written)
        except Exception as exc:  # noqa: BLE001 - reported to the test
            print(f"{written}: {exc!r}")
            failed = True
            continue
        # Faults the original has itself (names other programs allowed, ...) are kept as read.
        inherited = list(want["errors"])
        diff = []
        for e in got["errors"]:
            if e in inherited:
                inherited.remove(e)
            else:
                diff.append(f"audit: {e}")
        want.pop("errors")
        got.pop("errors")
        diff += differences(want, got)
        if diff:
            failed = True
            print(f"{written} (from {original}):")
            for d in diff[:10]:
                print("  " + d)
    sys.exit(1 if failed else 0)

for p in sys.argv[1:]:
    try:
        print(json.dumps({"file": p, "summary": summary(p)}, sort_keys=True, ensure_ascii=False))
    except Exception as exc:  # noqa: BLE001 - reported to the test
        print(json.dumps({"file": p, "exception": repr(exc)}))
