"""Checks with ezdxf the drawing that object_save.lsp saved: each complex object's carrier is a
live invisible POINT on layer "0" with its definition, member list and own reference, the member
list naming the object's lines, and each member refers back to its object.
Run as: /usr/bin/python3 object_save_check.py DRAWING
"""
import sys

from dxf_check import DrawingCheck

run = DrawingCheck(sys.argv[1])
doc, check = run.doc, run.check
run.audit()

msp = doc.modelspace()
lines = [e for e in msp if e.dxftype() == "LINE"]
carriers = [e for e in msp if e.dxftype() == "POINT"]
check("carriers", len(carriers), 2)
members_of = {}
for p in carriers:
    apps = {app for app in ("MAVREN_MVLODEF_13", "MAVREN_MVLOLIS_13", "MAVREN_MVLOENT_13") if p.has_xdata(app)}
    check("carrier data", sorted(apps), ["MAVREN_MVLODEF_13", "MAVREN_MVLOENT_13", "MAVREN_MVLOLIS_13"])
    check("carrier invisible on 0", (p.dxf.invisible, p.dxf.layer), (1, "0"))
    listed = [tag.value for tag in p.get_xdata("MAVREN_MVLOLIS_13") if tag.code == 1005]
    myref = [tag.value for tag in p.get_xdata("MAVREN_MVLOENT_13") if tag.code == 1005]
    check("own reference", myref[0], p.dxf.handle)
    members_of[p.dxf.handle] = listed
check("members", sorted(members_of.values()), [[lines[0].dxf.handle, lines[1].dxf.handle],
                                               [lines[2].dxf.handle, lines[3].dxf.handle]])
for handle, listed in members_of.items():
    for member in listed:
        refs = [tag.value for tag in doc.entitydb[member].get_xdata("MAVREN_MVLOREF_13") if tag.code == 1005]
        check("back reference of " + member, handle in refs, True)
run.finish()
