// Part descriptions as XML documents fed to the framework's XML functions (not to the kernel):
// any input loads or is refused with the one exception type, and every element of a loaded
// document, taken as each kind the functions decode, gives a value, null or a status, never a
// crash. The test switch makes one node access of the walk fail, chosen by the input's length.
#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>

#include "mavren/mv_xml_cast.h"

namespace {

// Every decoder on the node, then on its children (depth bounded: documents may nest deeply).
void decodeAll(const XmlNodePtr& node, int depth) {
  MvVariant v;
  MvXMLCast::getAttribute(node, "id", v);
  double d;
  MvXMLCast::getDoubleChild(node, "Length", "l", d);
  MvXMLCast::getDoubleChild(node, "Angle", "a", d);
  MvArray<MvPlane> planes;
  MvXMLCast::getPlaneChildren(node, planes);
  MvPoint p;
  MvXMLCast::getPointChild(node, p);
  MvVector n;
  MvXMLCast::getVectorChild(node, n);
  std::unique_ptr<MvDbRegion> region(MvXMLCast::toRegion(node));
  if (region) {
    MvExtents ext;
    region->getGeomExtents(ext);
  }
  std::unique_ptr<MvDbXLine> line(MvXMLCast::toXLine(node));
  if (depth < 32)
    for (const XmlNodePtr& c : node->childNodes()) decodeAll(c, depth + 1);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string text(reinterpret_cast<const char*>(data), size);
  XmlNode::failAccessAt(0);
  try {
    XmlNodePtr root = XmlNode::loadString(text);
    decodeAll(root, 0);
    XmlNode::failAccessAt(static_cast<int>(size % 64) + 1);
    decodeAll(root, 0);
  } catch (const KvComError&) {
  }
  XmlNode::failAccessAt(0);
  return 0;
}
