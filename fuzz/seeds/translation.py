#!/usr/bin/env python3
"""Seeds of the translation fuzz target (fuzz/translation_text_fuzz.cpp): the texts and extended
data of the drawings in the tree, the texts of the framework's message catalogues, and texts
with every kind of marker, placeholder and reference, in the target's input format.

    translation.py TOP OUT_DIR
"""
import hashlib
import pathlib
import struct
import sys

TEXT_CODES = {"1", "3"}
HANDMADE = [
    "MVLTRATX{12},Hallo",
    "MVLTRATX,Maß: %d mm,20",
    "MVLTRATX,a/, %s,b/,c",
    "MVLTRAPR,Enter %s,size",
    "MVLTRATX,%s,x,,y",
    "(mvlmsg mvlbasc 85){8}  ",
    'Language: (MvLmSg "mvlbasc" 085 ), %d',
    "(m3vmsg mvlbasc 81) and (mvlmsg mvltrans 5)",
    "MVLTRACO,ENU,0,Bolt M8,MVLTRATX,Bolt M%d,8",
    "MVLTRACO,DEU,1,Enter size,MVLTRAPR,Enter %s,size",
    "100%% of %d, %g and %f of %s",
    "\tTabs\nand line feeds\t",
]


def pairs(path):
    lines = path.read_text(encoding="utf-8", errors="replace").splitlines()
    for i in range(0, len(lines) - 1, 2):
        yield lines[i].strip(), lines[i + 1]


def drawing(path):
    """The texts of a drawing and the extended data of its entities, each as a list of items."""
    texts, datas, data, kind = [], [], None, ""
    for code, value in pairs(path):
        if code == "0":
            kind = value.strip()
            if data:
                datas.append(data)
            data = None
        elif code == "1001":
            if data:
                datas.append(data)
            data = []
        elif data is not None and code in ("1000", "1002", "1070", "1040"):
            data.append((code, value))
        elif code in TEXT_CODES and kind in ("TEXT", "MTEXT", "ATTDEF", "ATTRIB"):
            texts.append(value)
    if data:
        datas.append(data)
    return texts, datas


def encode_data(items):
    out = bytearray()
    for code, value in items[:64]:
        if code == "1002":
            out.append(0 if value.strip() == "{" else 1)
        elif code == "1070":
            try:
                n = int(value.strip())
            except ValueError:
                n = 0
            out.append(2)
            out += struct.pack("<h", max(-32768, min(32767, n)))
        elif code == "1040":
            try:
                r = float(value.strip())
            except ValueError:
                r = 0.0
            out.append(3)
            out.append(max(0, min(255, int(r * 8))))
        else:
            raw = value.encode("utf-8")[:255]
            out.append(4)
            out.append(len(raw))
            out += raw
    return bytes(out)


def seed(text, data=b"", flags=0, fit=0, current="", args=("b,c", "20")):
    parts = [text, current, args[0], args[1]]
    return bytes([flags, fit]) + b"".join(p.encode("utf-8") + b"\0" for p in parts) + data


def main():
    top, out = pathlib.Path(sys.argv[1]), pathlib.Path(sys.argv[2])
    out.mkdir(parents=True, exist_ok=True)
    seeds = []
    texts, datas = list(HANDMADE), []
    for path in sorted(list(top.glob("tests/data/**/*.dxf")) + list(top.glob("examples/*.dxf"))):
        t, d = drawing(path)
        texts += t
        datas += d
    for path in sorted(top.glob("platform/mavren/msg/*/*.msg")):
        for line in path.read_text(encoding="utf-8", errors="replace").splitlines():
            if line and not line.startswith("#"):
                texts.append(line.split(" ", 1)[-1])
    record = [("1002", "{"), ("1070", "1"), ("1000", "MVLTRATX,%d,5"), ("1000", "5"), ("1000", "ENU"),
              ("1070", "0"), ("1040", "1.0"), ("1070", "0"), ("1002", "}"), ("1002", "{"), ("1070", "3"),
              ("1000", "(MVLMSG mvlbasc 85)"), ("1000", "English"), ("1000", "DEU"), ("1070", "1"),
              ("1070", "0"), ("1002", "}")]
    datas.append(record)
    for i, text in enumerate(dict.fromkeys(texts)):
        data = encode_data(datas[i % len(datas)]) if datas else b""
        seeds.append(seed(text, data, flags=(i * 37) % 256, fit=(i * 5) % 64))
    for data in datas:
        seeds.append(seed("5", encode_data(data), flags=0x10))
    for s in seeds:
        (out / hashlib.md5(s).hexdigest()[:16]).write_bytes(s)


if __name__ == "__main__":
    main()
