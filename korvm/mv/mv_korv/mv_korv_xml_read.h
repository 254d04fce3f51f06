// What the builders of XML solids share: reading the description's attributes and names, the
// features' tolerance, and the combine step. Inside the bridge module only.
#pragma once

#include <string>
#include <vector>

#include "korvane/db/kvdb_other_entities.h"
#include "mavren/mv_vector.h"
#include "win/kvwin_xml.h"

// Shows why a description is refused (a message box "The part description is refused: WHY.").
void mvKorvReportRefusal(const std::string& why);

namespace mvxml {

// The grooves a "Thread" element asks the kernel to cut under the drafting standard in force:
// one a pitch, at least one, for the detailed representation; none for the others, nor for a
// thread that cannot be read (building it fails). Errors of the document reach the caller.
double threadGrooves(const XmlNodePtr& node);
// Whether detailed threads of so many grooves are cut: the largest thread and all of them
// together at most 500 each. Otherwise the description is refused with the reason, shown.
bool groovesWithinBound(double largest, double total);

// The features compare points and directions within 1e-6.
inline MvTol featureTol() { return MvTol(1e-6, 1e-6); }

// The attribute's text: false when the element has none.
bool attribute(const XmlNodePtr& node, const char* name, std::string& text);
// The leading number of a text (blanks before it allowed); 0 when it starts with none.
long leadingInteger(const std::string& text);
double leadingReal(const std::string& text);

// Whether the element is named so. A document error while reading the name is shown and
// answers 1, as does another name; 0 for the name.
int checkName(const XmlNodePtr& node, const char* name);

// A feature's "booleanOp" as the host's combine code: "cut" 2, "intersect" 1, anything else 0.
int booleanCode(const std::string& op);

// The body's solid combined with the feature's (emptied): 0, or 1 for a failure of the host or a
// feature refused by the Places of the body (the reason shown). box: the box round the feature
// when the caller knows one (else the kernel's).
int combine(KvDb3dSolid& body, KvDb3dSolid& feature, int code, const KvDbExtents* box = nullptr);

// The box round what is turned about the axis through the origin along the unit direction, no
// farther from it than the radius, between from and to along it. The kernel works the boxes of
// such solids out closely and slowly; this one may be larger.
KvDbExtents aroundAxis(const MvPoint& origin, const MvVector& direction, double radius, double from, double to);

// The most features (Extrude, Revolve, Thread) a body may have: the kernel joins a body's run of
// features in one operation, whose work grows with every feature that meets another.
constexpr int kMaxBodyFeatures = 128;
// Whether a body of so many features is built; otherwise refused with the reason, shown.
bool featuresWithinBound(int features);

// The most solids of a body's features and grooves that may lie at one place. Solids that
// overlap one another, as threads cut at one place on a shaft, cost the kernel's Boolean
// operations work that grows with the square of their number (and more): each is compared with
// all the others.
constexpr int kMaxAtOnePlace = 10;

// While one lives, the solids combined into its target (a body's solid) are counted by place:
// combine refuses one that brings more than kMaxAtOnePlace of them to one place (the box round
// one holding the middle of another's box, that one counted too), before the kernel is asked to
// combine them. The innermost Places of a target counts.
class Places {
 public:
  // what: the target's solids, as the refusal names them ("features and grooves of a body").
  Places(const KvDb3dSolid& target, const char* what);
  ~Places();
  Places(const Places&) = delete;
  Places& operator=(const Places&) = delete;
  // Whether the solid may go into the target: counted then, or refused with the reason shown.
  // An empty solid goes in uncounted. box: the box round it, when known.
  static bool admit(const KvDb3dSolid& target, const KvDb3dSolid& solid, const KvDbExtents* box);

 private:
  struct Box {
    KvGePoint3d min, max;
    int count;  // the boxes holding this one's middle, this one too
  };
  bool add(const KvDbExtents& ext);
  const KvDb3dSolid& m_target;
  const char* m_what;
  std::vector<Box> m_boxes;
  Places* m_outer;
};

}  // namespace mvxml
