"""Checks with ezdxf the drawings refedit_save.txt and refedit_discard.txt saved: the circle drawn
while the block HOLE was edited in place went into the block, at its place in the block (the
reference is at 70,50), when the edit was saved, and nowhere when it was discarded; model space
holds the reference alone either way.
Run as: /usr/bin/python3 refedit_check.py SAVED DISCARDED
"""
import sys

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
