# The drawing with settings objects, read by ezdxf: the objects of the module class are there
# with their class entry, in the settings dictionary under the product's base dictionary.
import sys

import ezdxf

doc = ezdxf.readfile(sys.argv[1])
classes = {c.dxf.name for c in doc.classes}
assert "KNVSETTINGSOBJ" in classes, classes
objects = [o for o in doc.objects if o.dxftype() == "KNVSETTINGSOBJ"]
assert len(objects) == 2, len(objects)
knv = doc.rootdict["KNV"]
settings = knv["KvNvSettings"]
assert sorted(settings.keys()) == ["DWGSETTINGS", "TRANSSETTINGS"], list(settings.keys())
print("ok")
