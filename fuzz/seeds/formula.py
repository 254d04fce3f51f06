#!/usr/bin/env python3
"""Seeds of the formula fuzz target (fuzz/formula_fuzz.cpp): the formulas of the evaluator's
tests and the field texts (names, values, formulas, templates) and headings of the formula-block
drawing of the tests, in the target's input format.

    formula.py TOP OUT_DIR
"""
import codecs
import hashlib
import pathlib
import re
import sys

HEADINGS = ['(MVLMSG \\"MVLCALCU\\" 15)', '(mvlmsg "mvlform" 21)', "(MVXMSG cat num)", "Area", ""]


def test_formulas(top):
    text = (top / "tests/korvm/texts/formula_eval_test.cpp").read_text(encoding="utf-8")
    for m in re.finditer(r'^\s*\{"((?:[^"\\]|\\.)*)", \d+,', text, re.M):
        yield codecs.decode(m.group(1), "unicode_escape").encode("latin-1")


def pairs(path):
    lines = path.read_text(encoding="utf-8", errors="replace").splitlines()
    for i in range(0, len(lines) - 1, 2):
        yield lines[i].strip(), lines[i + 1]


def drawing_fields(path):
    """Fields (name, value, texts of 1000) and marker headings of the drawing's entities."""
    fields, headings, entity = [], [], None
    for code, value in pairs(path):
        if code == "0":
            if entity:
                (fields if entity["type"] == "ATTDEF" else headings).append(entity)
            entity = {"type": value, "texts": []}
        elif entity is not None:
            if code in ("1", "2"):
                entity[code] = value
            elif code == "1000":
                entity["texts"].append(value)
    return [f for f in fields if f["texts"]], [h["texts"][0] for h in headings if h["type"] == "INSERT" and h["texts"]]


def main():
    top, out = pathlib.Path(sys.argv[1]), pathlib.Path(sys.argv[2])
    out.mkdir(parents=True, exist_ok=True)
    fields, headings = drawing_fields(top / "tests/data/dxf/formula_block.dxf")
    variables = b"".join(f.get("2", "").encode() + b"\0" + f.get("1", "").encode() + b"\0" for f in fields)
    formulas = list(test_formulas(top)) + [f["texts"][1].encode() for f in fields if len(f["texts"]) > 1]
    templates = [t.encode() for f in fields for t in f["texts"][2:] if t] or [b""]
    heads = [h.encode() for h in headings + HEADINGS]
    seeds = []
    for i, formula in enumerate(formulas):
        flag = bytes([(i * 37) & 0xFF])
        seeds.append(flag + formula + b"\0" + templates[i % len(templates)] + b"\0" + heads[i % len(heads)] + b"\0"
                     + variables)
    for data in seeds:
        (out / hashlib.md5(data).hexdigest()[:16]).write_bytes(data)


main()
