// Solids from part descriptions: the export, the walk over bodies and containers, and what the
// builders share in reading the description.
#include "mv_korv_xml_solids.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstdlib>
#include <exception>
#include <iterator>
#include <string>
#include <vector>

#include "mavren/mv_variant.h"
#include "mavren/mv_xml_cast.h"
#include "mv_korv_xml_read.h"
#include "win/kvwin_system.h"

namespace mvxml {

bool attribute(const XmlNodePtr& node, const char* name, std::string& text) {
  MvVariant value;
  if (MvXMLCast::getAttribute(node, name, value) != 0) return false;
  text = value.asString().str();
  return true;
}

long leadingInteger(const std::string& text) { return std::strtol(text.c_str(), nullptr, 10); }

// Read in the C locale, whatever the process's is.
double leadingReal(const std::string& text) {
  const char* p = text.c_str();
  const char* end = p + text.size();
  while (p < end && (*p == ' ' || *p == '\t' || *p == '\n' || *p == '\r')) ++p;
  if (p < end && *p == '+') ++p;
  double value = 0;
  if (std::from_chars(p, end, value).ec != std::errc()) return 0;
  return value;
}

int checkName(const XmlNodePtr& node, const char* name) {
  try {
    return node->nodeName() == name ? 0 : 1;
  } catch (const KvComError& e) {
    // A feature whose name cannot be read is not known to be harmless: it fails.
    mvKorvReportComError(e);
    return 1;
  }
}

int booleanCode(const std::string& op) {
  if (op == "cut") return KvDb3dSolid::kBoolSubtract;
  if (op == "intersect") return KvDb3dSolid::kBoolIntersect;
  return KvDb3dSolid::kBoolUnite;
}

int combine(KvDb3dSolid& body, KvDb3dSolid& feature, int code, const KvDbExtents* box) {
  if (!Places::admit(body, feature, box)) return 1;
  return body.booleanOper(code, &feature) == Kv::eOk ? 0 : 1;
}

KvDbExtents aroundAxis(const MvPoint& origin, const MvVector& direction, double radius, double from, double to) {
  const MvPoint a = origin + direction * from, b = origin + direction * to;
  const double d[3] = {direction.x, direction.y, direction.z}, p[3] = {a.x, a.y, a.z}, q[3] = {b.x, b.y, b.z};
  double lo[3], hi[3];
  for (int i = 0; i < 3; ++i) {
    const double spread = std::fabs(radius) * std::sqrt(std::max(0.0, 1 - d[i] * d[i]));
    lo[i] = std::min(p[i], q[i]) - spread;
    hi[i] = std::max(p[i], q[i]) + spread;
  }
  return KvDbExtents(KvGePoint3d(lo[0], lo[1], lo[2]), KvGePoint3d(hi[0], hi[1], hi[2]));
}

bool featuresWithinBound(int features) {
  if (features <= kMaxBodyFeatures) return true;
  mvKorvReportRefusal("a body of " + std::to_string(features) + " features (at most " +
                      std::to_string(kMaxBodyFeatures) + ")");
  return false;
}

namespace {
thread_local Places* t_places = nullptr;  // the innermost
}  // namespace

Places::Places(const KvDb3dSolid& target, const char* what) : m_target(target), m_what(what), m_outer(t_places) {
  t_places = this;
}
Places::~Places() { t_places = m_outer; }

bool Places::admit(const KvDb3dSolid& target, const KvDb3dSolid& solid, const KvDbExtents* box) {
  for (Places* p = t_places; p; p = p->m_outer) {
    if (&p->m_target != &target) continue;
    KvDbExtents ext;
    if (solid.isNull() || (!box && solid.getGeomExtents(ext) != Kv::eOk)) return true;
    return p->add(box ? *box : ext);
  }
  return true;
}

bool Places::add(const KvDbExtents& ext) {
  const auto holds = [](const Box& b, const KvGePoint3d& p) {
    return b.min.x <= p.x && p.x <= b.max.x && b.min.y <= p.y && p.y <= b.max.y && b.min.z <= p.z && p.z <= b.max.z;
  };
  const auto middle = [](const Box& b) { return b.min + (b.max - b.min) * 0.5; };
  Box box{ext.minPoint(), ext.maxPoint(), 1};
  const KvGePoint3d at = middle(box);
  int most = 1;
  std::vector<size_t> raised;
  for (size_t i = 0; i < m_boxes.size(); ++i) {
    if (holds(m_boxes[i], at)) ++box.count;
    if (holds(box, middle(m_boxes[i]))) {
      raised.push_back(i);
      most = std::max(most, m_boxes[i].count + 1);
    }
  }
  most = std::max(most, box.count);
  if (most > kMaxAtOnePlace) {
    mvKorvReportRefusal(std::to_string(most) + " " + m_what + " lie at one place (at most " +
                        std::to_string(kMaxAtOnePlace) + ")");
    return false;
  }
  for (size_t i : raised) ++m_boxes[i].count;
  m_boxes.push_back(box);
  return true;
}

}  // namespace mvxml

namespace {

void deleteSolids(KvArray<RscPart>& parts) {
  for (RscPart& part : parts)
    for (KvDb3dSolid* s : part.solids) delete s;
  parts.removeAll();
}

// A list of parts whose solids go with it unless they were handed on (the list emptied).
struct OwnedParts {
  KvArray<RscPart> parts;
  OwnedParts() = default;
  OwnedParts(const OwnedParts&) = delete;
  OwnedParts& operator=(const OwnedParts&) = delete;
  ~OwnedParts() { deleteSolids(parts); }
  void handTo(KvArray<RscPart>& list) {
    list.append(parts);
    parts.removeAll();
  }
};

// The assembly operations of a body: how it goes into its container (-1: a part of its own).
struct AssembleOp {
  const char* name;
  int code;
};
constexpr AssembleOp kAssembleOps[] = {
    {"join", KvDb3dSolid::kBoolUnite},
    {"cut", KvDb3dSolid::kBoolSubtract},
    {"intersect", KvDb3dSolid::kBoolIntersect},
    {"assemble", -1},
};

// An element's name, and its child elements when asked, read as one step of the description; a
// document error is shown and fails the step. The children come all at once: fetching each by
// its index would walk the siblings from the first every time.
bool readElement(const XmlNodePtr& node, std::string& name, std::vector<XmlNodePtr>* children = nullptr) {
  try {
    name = node->nodeName();
    if (children) *children = node->childNodes();
    return true;
  } catch (const KvComError& e) {
    mvKorvReportComError(e);
    return false;
  }
}

// Bodies and containers nested deeper than this are refused: a description cannot make the
// walk recurse without bound.
constexpr int kMaxNesting = 64;
thread_local int t_nesting = 0;

struct NestingLevel {
  NestingLevel() { ++t_nesting; }
  ~NestingLevel() { --t_nesting; }
  NestingLevel(const NestingLevel&) = delete;
  NestingLevel& operator=(const NestingLevel&) = delete;
};

// The work a description asks of the kernel, counted under an element: the features of a body
// and the grooves of its detailed threads; when nested is asked, those of the bodies and
// containers under it down to the nesting bound (deeper ones the walk refuses). The most
// features of one body, the most grooves of one thread and all the grooves together.
struct Work {
  int features = 0;
  double largest = 0, total = 0;
};
void countWork(const XmlNodePtr& node, bool nested, int depth, Work& work) {
  const bool isBody = node->nodeName() == "Body";
  int features = 0;
  for (const XmlNodePtr& child : node->childNodes()) {
    const std::string name = child->nodeName();
    if (isBody && (name == "Extrude" || name == "Revolve" || name == "Thread")) ++features;
    if (isBody && name == "Thread") {
      const double n = mvxml::threadGrooves(child);
      work.largest = std::max(work.largest, n);
      work.total += n;
    } else if (nested && depth < kMaxNesting && (name == "Body" || name == "Part3d")) {
      countWork(child, true, depth + 1, work);
    }
  }
  work.features = std::max(work.features, features);
}

// Whether the features and threads a description asks for are within the bounds, counted before
// any is built: a description past them costs no work of the kernel. Refused with the reason,
// or a document error shown, otherwise.
bool workBounded(const XmlNodePtr& node, bool nested) {
  Work work;
  try {
    countWork(node, nested, 1, work);
  } catch (const KvComError& e) {
    mvKorvReportComError(e);
    return false;
  }
  return mvxml::featuresWithinBound(work.features) && mvxml::groovesWithinBound(work.largest, work.total);
}

}  // namespace

void mvKorvReportRefusal(const std::string& why) {
  const std::string text = "The part description is refused: " + why + ".";
  MessageBoxA(nullptr, text.c_str(), "mv_korv", MB_OK);
}

void mvKorvReportComError(const KvComError& error) {
  const std::string text = "CATCHED ERROR: " + error.Description();
  MessageBoxA(nullptr, text.c_str(), "mv_korv", MB_OK);
}

int rscGenerateSolids(XmlNodePtr node, KvArray<RscPart>& parts) {
  if (!node) return 1;
  try {
    OwnedParts main, local;
    main.parts.append(RscPart{});
    main.parts[0].solids.append(new KvDb3dSolid);
    if (MvKorvXMLCast::createBodies(node, main.parts[0], local.parts) != 0 || main.parts[0].solids.length() != 1)
      return 1;
    const bool withMain = !main.parts[0].solids[0]->isNull();
    if (!withMain) deleteSolids(main.parts);
    // Room first: past here nothing throws, so the caller's list changes whole or not at all.
    parts.reserve(parts.size() + main.parts.size() + local.parts.size());
    parts.insert(parts.begin(), std::make_move_iterator(main.parts.begin()), std::make_move_iterator(main.parts.end()));
    parts.insert(parts.end(), std::make_move_iterator(local.parts.begin()), std::make_move_iterator(local.parts.end()));
    main.parts.removeAll();
    local.parts.removeAll();
    return 0;
  } catch (const KvComError& e) {
    // Errors of the document that no member caught on its way: shown, and the request fails.
    mvKorvReportComError(e);
    return 1;
  } catch (const std::exception&) {
    return 1;
  }
}

int MvKorvXMLCast::createBodies(const XmlNodePtr& node, RscPart& part, KvArray<RscPart>& list) {
  if (!node || part.solids.length() != 1 || !KvDb3dSolid::cast(part.solids[0])) return 3;
  const NestingLevel level;
  if (t_nesting == 1 && !workBounded(node, true)) return 1;  // a new description
  if (t_nesting > kMaxNesting) {
    // Said once, by the innermost level refused; the levels around it fail quietly.
    if (t_nesting == kMaxNesting + 1)
      mvKorvReportRefusal("bodies and parts are nested more than " + std::to_string(kMaxNesting) + " deep");
    return 1;
  }
  std::string name;
  std::vector<XmlNodePtr> children;
  if (!readElement(node, name, &children)) return 1;
  OwnedParts local;
  std::unique_ptr<KvDb3dSolid> bodySolid;
  RscPart body;
  const bool isBody = name == "Body";
  RscPart* target = &part;
  if (isBody) {
    bodySolid.reset(fromBody(node));
    std::string id;
    if (!bodySolid || !mvxml::attribute(node, "id", id)) return 1;
    body.solids.append(bodySolid.get());
    body.ids.append(id);
    target = &body;
  }
  for (const XmlNodePtr& child : children) {
    std::string childName;
    if (!readElement(child, childName)) return 1;
    if ((childName == "Body" || childName == "Part3d") && createBodies(child, *target, local.parts) != 0) return 1;
  }
  if (isBody) {
    std::string opName;
    if (!mvxml::attribute(node, "assembleOp", opName)) return 1;
    const AssembleOp* op = nullptr;
    for (const AssembleOp& o : kAssembleOps)
      if (opName == o.name) op = &o;
    if (!op) return 1;
    if (op->code < 0) {
      // An empty body is dropped: it goes with bodySolid.
      if (!bodySolid->isNull()) {
        list.append(body);
        bodySolid.release();
      }
    } else {
      if (mvxml::combine(*part.solids[0], *bodySolid, op->code) != 0) return 1;
      part.ids.append(body.ids);
    }
  }
  local.handTo(list);
  return 0;
}

KvDb3dSolid* MvKorvXMLCast::fromBody(const XmlNodePtr& node) {
  if (!node) return nullptr;
  std::string name;
  std::vector<XmlNodePtr> children;
  if (!readElement(node, name, &children) || name != "Body") return nullptr;
  // A body built on its own is a description of its own.
  if (t_nesting == 0 && !workBounded(node, false)) return nullptr;
  // The features of a body, by element name.
  struct Feature {
    const char* name;
    int (*apply)(const XmlNodePtr&, KvDb3dSolid&);
  };
  static constexpr Feature kFeatures[] = {
      {"Extrude", &MvKorvXMLCast::extrude}, {"Revolve", &MvKorvXMLCast::revolve}, {"Thread", &MvKorvXMLCast::thread}};
  auto solid = std::make_unique<KvDb3dSolid>();
  const mvxml::Places places(*solid, "features and grooves of a body");
  for (const XmlNodePtr& child : children) {
    // A body read half-way is not the body described: a document error fails it.
    std::string childName;
    if (!readElement(child, childName)) return nullptr;
    for (const Feature& f : kFeatures)
      if (childName == f.name && f.apply(child, *solid) != 0) return nullptr;
  }
  return solid.release();
}
