// The framework's XML geometry (see mv_xml_cast.h).
#include "mavren/mv_xml_cast.h"

#include <charconv>
#include <cmath>
#include <cstring>
#include <memory>
#include <string>

#include "mavren/mv_math.h"

namespace {

// An element named in a reason: "an Arc element", "a Circle element".
std::string element(const std::string& name) {
  // strchr also finds the terminating zero, so an empty name has to be ruled out first.
  const bool vowel = !name.empty() && std::strchr("AEIOUaeiou", name[0]);
  return (vowel ? "an " : "a ") + name + " element";
}

// The tolerance of the format: points that meet, and points on the plane.
const MvTol kTol(1e-6, 1e-6);
// Loops nested deeper than this are refused (a document cannot make the decoder recurse
// without bound).
constexpr int kMaxLoopDepth = 64;

// The whole text as a finite number, blanks around it allowed.
bool parseNumber(const std::string& text, double& value) {
  const char* blanks = " \t\r\n";
  const size_t b = text.find_first_not_of(blanks);
  // A text of blanks alone is no number; past this test the search for the last character is sure
  // to find one.
  if (b == std::string::npos) return false;
  const size_t e = text.find_last_not_of(blanks) + 1;
  const char* first = text.data() + b;
  const char* last = text.data() + e;
  if (*first == '+') ++first;  // the C library's reading takes a sign either way
  double v = 0;
  const auto [end, ec] = std::from_chars(first, last, v);
  // from_chars stops at the first character it cannot use, so "12mm" leaves end short of last and
  // is refused. It also reads "inf" and "nan", which the finite test turns away. The result is
  // stored only after this, so a failed read leaves value as it was.
  if (ec != std::errc() || end != last || !std::isfinite(v)) return false;
  value = v;
  return true;
}

// A missing attribute answers optional and leaves value alone, so the caller of an optional one
// sets its default first. An attribute that is present but unreadable fails either way.
bool number(const XmlNodePtr& node, const char* name, double& value, bool optional = false) {
  std::string text;
  if (!node->getAttribute(name, text)) return optional;
  return parseNumber(text, value);
}

// x, y and z (z optional) of a Point or Vector element.
bool coordinates(const XmlNodePtr& node, double (&c)[3]) {
  // The default for a missing z, which number() does not write.
  c[2] = 0;
  return number(node, "x", c[0]) && number(node, "y", c[1]) && number(node, "z", c[2], true);
}

// The first child of the kind (Point or Vector) as that value.
template <class T>
bool valueChild(const XmlNodePtr& node, const char* kind, T& out) {
  // Only the first child of the kind counts: when it cannot be read, a later one is not tried and
  // out stays unchanged.
  XmlNodePtr child = MvXMLCast::namedChild(node, kind);
  double c[3];
  if (!child || !coordinates(child, c)) return false;
  out = T(c[0], c[1], c[2]);
  return true;
}

bool pointChild(const XmlNodePtr& node, MvPoint& p) { return valueChild(node, "Point", p); }
bool vectorChild(const XmlNodePtr& node, MvVector& v) { return valueChild(node, "Vector", v); }

// A Plane element: its origin and its (non-zero) normal.
bool planeOf(const XmlNodePtr& node, MvPoint& origin, MvVector& normal) {
  // The normal is handed on with the length it was read with. One of (0, 0, 1e-7) is below the
  // 1e-6 limit and refused; by then origin has already been written.
  return pointChild(node, origin) && vectorChild(node, normal) && normal.length() > kTol.equalVector();
}

// The region decoder: one plane, loops nested as the elements nest.
class RegionReader {
 public:
  // The frame gives arcs the x axis their angles start from, and arcs and circles the z axis they
  // turn about. The region fills up through addLoop() and stays the reader's until release().
  RegionReader(const MvPoint& origin, const MvVector& normal)
      : m_plane(origin, normal), m_frame(MvCoSystem::ofNormal(origin, normal)), m_region(std::make_unique<MvDbRegion>(m_plane)) {}

  // The Loop element under the parent node of the region's tree, and the loops inside it.
  bool addLoop(const XmlNodePtr& loop, unsigned parent, int depth) {
    if (depth > kMaxLoopDepth) return refuse("loops are nested more than " + std::to_string(kMaxLoopDepth) + " deep");
    std::vector<std::unique_ptr<MvDbCurve>> curves;
    // Inner loops wait here because they need this loop's id as their parent, and that exists only
    // once its own curves are chained and added. A Loop element may therefore stand before the
    // curves around it.
    std::vector<XmlNodePtr> inner;
    for (const XmlNodePtr& c : loop->childNodes()) {
      const std::string name = c->nodeName();
      std::unique_ptr<MvDbCurve> curve;
      if (name == "Loop") inner.push_back(c);
      else if (name == "Segment" ? !segment(c, curve) : name == "Arc" ? !arc(c, curve)
                                                       : name == "Circle" ? !circle(c, curve)
                                                                          : !refuse("a loop holds " + element(name)))
        return false;
      // A Loop child leaves curve null.
      if (curve) curves.push_back(std::move(curve));
    }
    if (curves.empty()) return refuse("a loop has no curve");
    MvArray<MvDbCurve*> in;
    // The array only borrows the curves; the vector above goes on owning them and frees them when
    // this call returns.
    for (const auto& c : curves) in.append(c.get());
    MvArray<MvDbLoop*> made;
    const int rc = MvMath::createLoops(in, m_plane, made, 0, nullptr, kTol, nullptr, nullptr);
    // One Loop element has to give exactly one closed chain. Chains made in a refused case belong
    // to no region yet, so they are deleted here.
    if (rc != 0 || made.count() != 1) {
      for (MvDbLoop* l : made) delete l;
      return refuse(rc != 0 ? "a loop is an open chain" : "a loop holds " + std::to_string(made.count()) + " closed chains");
    }
    // Depth 1 is an outer loop, 2 a hole in it, 3 an outer loop again inside the hole.
    made[0]->setOuter(depth % 2 == 1);
    const unsigned id = m_region->addLoop(parent, made[0]);
    if (id == 0) return false;
    // The first failure ends the whole decoding, and its reason stays in m_refusal for toRegion().
    for (const XmlNodePtr& c : inner)
      if (!addLoop(c, id, depth + 1)) return false;
    return true;
  }

  // Node 0 is the root that the outermost loops are added under. Without a loop there the reader
  // keeps the region and frees it. After a successful release m_region is null, so this has to be
  // the last call on the reader.
  MvDbRegion* release() { return m_region->numSubLoops(0) > 0 ? m_region.release() : nullptr; }
  // Why the region was refused.
  const std::string& refusal() const { return m_refusal; }
  // Answers false so that a check can record its reason and fail in one expression, as in "test ||
  // refuse(...)".
  bool refuse(const std::string& why) {
    m_refusal = why;
    return false;
  }

 private:
  // The point child of a curve, on the plane.
  bool onPlane(const XmlNodePtr& node, MvPoint& p) {
    if (!pointChild(node, p)) return refuse(element(node->nodeName()) + " has no point that can be read");
    return onPlane(p);
  }
  bool onPlane(const MvPoint& p) { return m_plane.isOn(p, kTol) || refuse("a point lies off the region's plane"); }

  bool segment(const XmlNodePtr& node, std::unique_ptr<MvDbCurve>& out) {
    // The points are gathered here because pointChild() would give only the first. Other elements
    // in the Segment are passed over, but a third Point makes it fail.
    std::vector<XmlNodePtr> points;
    for (const XmlNodePtr& c : node->childNodes())
      if (c->nodeName() == "Point") points.push_back(c);
    double a[3], b[3];
    if (points.size() != 2 || !coordinates(points[0], a) || !coordinates(points[1], b))
      return refuse("a Segment element is not two points that can be read");
    const MvPoint p(a[0], a[1], a[2]), q(b[0], b[1], b[2]);
    if (!onPlane(p) || !onPlane(q)) return false;
    out = std::make_unique<MvDbLine>(p, q);
    return true;
  }

  // The radius "r": a number above the tolerance.
  bool radius(const XmlNodePtr& node, double& r) {
    // The limit is 1e-6 and exclusive, so zero and negative radii are refused as well.
    return (number(node, "r", r) && r > kTol.equalPoint()) ||
           refuse(element(node->nodeName()) + " has no radius above 0 that can be read");
  }

  bool arc(const XmlNodePtr& node, std::unique_ptr<MvDbCurve>& out) {
    MvPoint c;
    double r, a0, a1;
    if (!onPlane(node, c) || !radius(node, r)) return false;
    if (!number(node, "a0", a0) || !number(node, "a1", a1)) return refuse("an Arc element has no angles that can be read");
    // Turns an angle into a direction in the region's plane: 0 gives the frame's x axis and pi / 2
    // its y axis. The arc is set from these directions, not from the angles.
    auto at = [&](double a) { return m_frame.xAxis() * std::cos(a) + m_frame.yAxis() * std::sin(a); };
    auto a = std::make_unique<MvDbArc>();
    // The arc reaches out only after set() has answered 0, so a refused one is freed here.
    if (a->set(c, r, at(a0), at(a1), m_frame.zAxis()) != 0) return refuse("an Arc element is no arc");
    out = std::move(a);
    return true;
  }

  bool circle(const XmlNodePtr& node, std::unique_ptr<MvDbCurve>& out) {
    MvPoint c;
    double r;
    if (!onPlane(node, c) || !radius(node, r)) return false;
    // Checking the centre is enough: with the plane's normal as its axis, the whole circle lies in
    // the plane.
    out = std::make_unique<MvDbCircle>(c, r, m_frame.zAxis());
    return true;
  }

  // Members are initialised in the order of declaration, and m_region is built from m_plane, so
  // m_plane must stay above it.
  MvPlane m_plane;
  MvCoSystem m_frame;
  std::unique_ptr<MvDbRegion> m_region;
  std::string m_refusal;
};

}  // namespace

int MvXMLCast::getAttribute(const XmlNodePtr& node, const char* name, MvVariant& value) {
  if (!node || !name) return 3;
  std::string text;
  // On this answer value keeps what it held before.
  if (!node->getAttribute(name, text)) return 1;
  value = MvVariant(text.c_str());
  return 0;
}

XmlNodePtr MvXMLCast::namedChild(const XmlNodePtr& node, const char* name) {
  if (!node || !name) return nullptr;
  for (const XmlNodePtr& c : node->childNodes())
    if (c->nodeName() == name) return c;
  return nullptr;
}

int MvXMLCast::getDoubleChild(const XmlNodePtr& node, const char* child, const char* attribute, double& value) {
  if (!node) return 3;
  XmlNodePtr c = namedChild(node, child);
  // A missing child, a null attribute name and an unreadable number all answer 1 and leave value
  // unchanged.
  return c && attribute && number(c, attribute, value) ? 0 : 1;
}

int MvXMLCast::getPlaneChildren(const XmlNodePtr& node, MvArray<MvPlane>& planes) {
  planes.clear();
  if (!node) return 3;
  for (const XmlNodePtr& c : node->childNodes()) {
    if (c->nodeName() != "Plane") continue;
    MvPoint origin;
    MvVector normal;
    if (!planeOf(c, origin, normal)) {
      // Planes decoded before the bad one are dropped, so the caller gets all of them or none.
      planes.clear();
      return 1;
    }
    planes.append(MvPlane(origin, normal));
  }
  return 0;
}

int MvXMLCast::getPointChild(const XmlNodePtr& node, MvPoint& point) {
  if (!node) return 3;
  return pointChild(node, point) ? 0 : 1;
}

int MvXMLCast::getVectorChild(const XmlNodePtr& node, MvVector& vector) {
  if (!node) return 3;
  return vectorChild(node, vector) ? 0 : 1;
}

MvDbRegion* MvXMLCast::toRegion(const XmlNodePtr& node, std::string* refusal) {
  // Records the reason when the caller wants one and answers the null to return. On success the
  // caller's string is not touched.
  auto refuse = [&](const std::string& why) -> MvDbRegion* {
    if (refusal) *refusal = why;
    return nullptr;
  };
  if (!node) return refuse("there is no region");
  if (node->nodeName() != "Region") return refuse(element(node->nodeName()) + " is no region");
  XmlNodePtr plane = namedChild(node, "Plane");
  MvPoint origin;
  MvVector normal;
  if (!plane || !planeOf(plane, origin, normal)) return refuse("a region has no plane that can be read");
  RegionReader reader(origin, normal);
  // The outermost loops go under the root, node 0, at depth 1. On a refusal the reader goes out of
  // scope and frees the region with the loops added so far.
  for (const XmlNodePtr& c : node->childNodes())
    if (c->nodeName() == "Loop" && !reader.addLoop(c, 0, 1)) return refuse(reader.refusal());
  MvDbRegion* region = reader.release();
  return region ? region : refuse("a region has no loop");
}

MvDbXLine* MvXMLCast::toXLine(const XmlNodePtr& node) {
  if (!node || node->nodeName() != "Line") return nullptr;
  MvPoint base;
  MvVector direction;
  // A direction of 1e-6 or shorter is refused before the line is made; a longer one is passed on
  // as read, not normalised.
  if (!pointChild(node, base) || !vectorChild(node, direction) || !(direction.length() > kTol.equalVector()))
    return nullptr;
  return new MvDbXLine(base, direction);
}
