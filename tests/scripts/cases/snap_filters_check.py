"""Checks with ezdxf the entity filters snap_filters.lsp saved: six KVKNVFILTERDAT objects in
"KNVSNAPSETTINGS", keyed by name, with the class listed and every field.
Run as: /usr/bin/python3 snap_filters_check.py DRAWING
"""
import sys

from dxf_check import DrawingCheck

run = DrawingCheck(sys.argv[1])
doc, check = run.doc, run.check

check("class listed", [c.dxf.cpp_class_name for c in doc.classes if c.dxf.name == "KVKNVFILTERDAT"], ["KvKnvFilterDat"])
settings = doc.rootdict.get("KNVSNAPSETTINGS")
check("dictionary", settings is not None, True)
want = {
    "HATCH (1)": ("HATCH", "*", "*", "*", "*", 1),
    "HATCH (2)": ("LINE", "8,8N,*-8,*-8N,KN_8,KN_8N,*-KN_8,*-KN_8N", "*", "*", "INSERT,STDPART2D", 1),
    "SYMBOLS": ("KVMFCFRAME,KVMDATUMTARGET,KVMDATUMID,KVMWELDSYM,KVMSURFSYM,KVMFEATID,KVMPARTREF,KVMBALLOON,"
                "QRTVEDGESYM,KNVSCREWCALCTABLE", "*", "*", "*", "*", 1),
    "FEA": ("*", "KN_FEA-KN_*", "*", "*", "*", 1),
    "DIMENSION": ("DIMENSION,QRTV_*_DIM", "*", "*", "*", "*", 1),
    "SIMPLE WELD": ("ARC", "KN_5", "*", "2", "INSERT", 0),
}
if settings is not None:
    check("names", sorted(settings.keys()), sorted(want))
    for name, fields in want.items():
        obj = settings.get(name)
        if obj is None:
            continue
        check(name + " type", obj.dxftype(), "KVKNVFILTERDAT")
        tags = obj.xtags.get_subclass("KvKnvFilterDat")
        got = {t.code: t.value for t in tags}
        check(name + " version", got.get(70), 15)
        check(name + " fields", tuple(got.get(c) for c in (1, 2, 3, 4, 5, 290)), fields)
run.finish()
