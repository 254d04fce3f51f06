"""The drawing properties a client wrote, as another program reads them: the "DWGPROPS"
extension record of the named-object dictionary with its marker, texts, dates and custom entry,
and the client's data sets in "KNVPDM"."""
import sys

import ezdxf

doc = ezdxf.readfile(sys.argv[1])
root = doc.rootdict
props = root["DWGPROPS"]
assert props.dxftype() == "XRECORD", props.dxftype()
tags = [(t.code, t.value) for t in props.tags]
assert tags[0] == (1, "DWGPROPS COOKIE"), tags
values = dict(tags)
assert values[3] == "Bracket assembly", tags
assert values[9] == "C", tags
assert values[2] == "" and 5 not in values, tags
assert isinstance(values[41], float) and isinstance(values[42], float), tags
custom = [(a[1], b[1]) for a, b in zip(tags, tags[1:]) if a[0] == 300 and b[0] == 301]
assert custom == [("Owner", "Ann")], tags
pdm = root["KNVPDM"]
assert sorted(pdm.keys()) == ["Empty", "Part"], list(pdm.keys())
assert [(t.code, t.value) for t in pdm["Empty"].tags] == [(90, 0)]
assert [(t.code, t.value) for t in pdm["Part"].tags][0] == (90, 0)
print("DWGPROPS and KNVPDM read by ezdxf")
