// Solids from part descriptions: the export, the walk over bodies and containers, and what the
// builders share in reading the description.
#include "mv_korv_xml_solids.h"

#include <algorithm>
#include <charconv>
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

int combine(KvDb3dSolid& body, KvDb3dSolid& feature, int code) {
  return body.booleanOper(code, &feature) == Kv::eOk ? 0 : 1;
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

// The grooves of the detailed threads under an element of a description: a body's own threads
// and, when nested is asked, those of the bodies and containers under it down to the nesting
// bound (deeper ones the walk refuses). The largest of one thread, and all of them together.
struct Grooves {
  double largest = 0, total = 0;
};
void countGrooves(const XmlNodePtr& node, bool nested, int depth, Grooves& grooves) {
  const bool isBody = node->nodeName() == "Body";
  for (const XmlNodePtr& child : node->childNodes()) {
    const std::string name = child->nodeName();
    if (isBody && name == "Thread") {
      const double n = mvxml::threadGrooves(child);
      grooves.largest = std::max(grooves.largest, n);
      grooves.total += n;
    } else if (nested && depth < kMaxNesting && (name == "Body" || name == "Part3d")) {
      countGrooves(child, true, depth + 1, grooves);
    }
  }
}

// Whether the threads a description asks for are within the bound, counted before any is cut:
// a description past it costs no work of the kernel. Refused with the reason, or a document
// error shown, otherwise.
bool groovesBounded(const XmlNodePtr& node, bool nested) {
  Grooves grooves;
  try {
    countGrooves(node, nested, 1, grooves);
  } catch (const KvComError& e) {
    mvKorvReportComError(e);
    return false;
  }
  return mvxml::groovesWithinBound(grooves.largest, grooves.total);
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
  if (t_nesting == 1 && !groovesBounded(node, true)) return 1;  // a new description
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
  if (t_nesting == 0 && !groovesBounded(node, false)) return nullptr;
  // The features of a body, by element name.
  struct Feature {
    const char* name;
    int (*apply)(const XmlNodePtr&, KvDb3dSolid&);
  };
  static constexpr Feature kFeatures[] = {
      {"Extrude", &MvKorvXMLCast::extrude}, {"Revolve", &MvKorvXMLCast::revolve}, {"Thread", &MvKorvXMLCast::thread}};
  auto solid = std::make_unique<KvDb3dSolid>();
  for (const XmlNodePtr& child : children) {
    // A body read half-way is not the body described: a document error fails it.
    std::string childName;
    if (!readElement(child, childName)) return nullptr;
    for (const Feature& f : kFeatures)
      if (childName == f.name && f.apply(child, *solid) != 0) return nullptr;
  }
  return solid.release();
}
