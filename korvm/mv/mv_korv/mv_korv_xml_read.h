// What the builders of XML solids share: reading the description's attributes and names, the
// features' tolerance, and the combine step. Inside the bridge module only.
#pragma once

#include <string>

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

// The body's solid combined with the feature's (emptied): 0, or 1 for a failure of the host.
int combine(KvDb3dSolid& body, KvDb3dSolid& feature, int code);

}  // namespace mvxml
