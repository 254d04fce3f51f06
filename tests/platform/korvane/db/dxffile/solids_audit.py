"""Reads a DXF file with ezdxf and prints one JSON object: the audit's errors and the number of
3DSOLID entities in model space; with a second file, ezdxf writes the drawing there again.
Run as: /usr/bin/python3 solids_audit.py FILE [REWRITTEN]
"""
import json
import sys

import ezdxf


def main():
    doc = ezdxf.readfile(sys.argv[1])
    auditor = doc.audit()
    out = {"errors": [str(e.message) for e in auditor.errors],
           "solids": len(doc.modelspace().query("3DSOLID"))}
    if len(sys.argv) > 2:
        doc.saveas(sys.argv[2])
    print(json.dumps(out, sort_keys=True))


main()
