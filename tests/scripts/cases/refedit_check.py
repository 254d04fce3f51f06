"""Checks with ezdxf the drawings refedit_save.txt and refedit_discard.txt saved: the circle drawn
while the block HOLE was edited in place went into the block, at its place in the block (the
reference is at 70,50), when the edit was saved, and nowhere when it was discarded; model space
holds the reference alone either way. refedit_whole.lsp's drawing: B1, edited through a
reference scaled unequally, keeps its arc, circle and text exactly and has its changed line
through the inverse of the reference's transform; HOLE holds no reference of itself; the edits
taken back by U left nothing behind.
Run as: /usr/bin/python3 refedit_check.py SAVED DISCARDED WHOLE
"""
import sys

from ezdxf.math import Vec3

from dxf_check import DrawingCheck


def hole(run):
    doc, check = run.doc, run.check
    run.audit()
    msp = doc.modelspace()
    check("model space", [e.dxftype() for e in msp], ["INSERT"])
    check("reference", (msp[0].dxf.name, tuple(msp[0].dxf.insert)), ("HOLE", (70.0, 50.0, 0.0)))
    block = doc.blocks.get("HOLE")
    check("block exists", block is not None, True)
    return [] if block is None else list(block)


def circles(entities):
    return sorted((tuple(round(c, 9) for c in e.dxf.center), round(e.dxf.radius, 9))
                  for e in entities if e.dxftype() == "CIRCLE")


saved = DrawingCheck(sys.argv[1])
entities = hole(saved)
saved.check("saved: in the block", sorted(e.dxftype() for e in entities), ["ATTDEF", "CIRCLE", "CIRCLE"])
saved.check("saved: circles", circles(entities), [((0.0, 0.0, 0.0), 1.0), ((0.0, 0.0, 0.0), 3.0)])
saved.finish("saved ok")

discarded = DrawingCheck(sys.argv[2])
entities = hole(discarded)
discarded.check("discarded: in the block", sorted(e.dxftype() for e in entities), ["ATTDEF", "CIRCLE"])
discarded.check("discarded: circles", circles(entities), [((0.0, 0.0, 0.0), 3.0)])
discarded.finish("discarded ok")

whole = DrawingCheck(sys.argv[3])
whole.audit()
doc, check = whole.doc, whole.check
msp = doc.modelspace()
check("whole: model space", sorted((e.dxftype(), e.dxf.name if e.dxftype() == "INSERT" else "") for e in msp), [("INSERT", "B1"), ("INSERT", "HOLE")])
b1 = {e.dxftype(): e for e in doc.blocks.get("B1")}
check("B1", sorted(b1), ["ARC", "CIRCLE", "LINE", "TEXT"])
check("B1 arc", (tuple(b1["ARC"].dxf.center), b1["ARC"].dxf.radius, b1["ARC"].dxf.start_angle, b1["ARC"].dxf.end_angle),
      ((20.0, 0.0, 0.0), 5.0, 0.0, 90.0))
check("B1 circle", (tuple(b1["CIRCLE"].dxf.center), b1["CIRCLE"].dxf.radius), ((30.0, 0.0, 0.0), 2.0))
check("B1 text", (tuple(b1["TEXT"].dxf.insert), b1["TEXT"].dxf.height, b1["TEXT"].dxf.rotation), ((40.0, 0.0, 0.0), 2.0, 0.0))
ref = next(e for e in msp.query("INSERT") if e.dxf.name == "B1")
to_block = ref.matrix44()
to_block.inverse()
end = to_block.transform(Vec3(150, 120, 0))
line = b1["LINE"]
check("B1 line", (Vec3(line.dxf.start).isclose((0, 0, 0), abs_tol=1e-9), Vec3(line.dxf.end).isclose(end, abs_tol=1e-9)),
      (True, True))
hole = sorted(e.dxftype() for e in doc.blocks.get("HOLE"))
check("HOLE", hole, ["CIRCLE", "LINE"])
whole.finish("whole ok")
