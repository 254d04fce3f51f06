// MvXMLCast: the framework's geometry in XML documents, decoded from document nodes
// (XmlNodePtr, win/kvwin_xml.h). The format (docs/xml-geometry.md gives it whole):
//
//   <Point x="1" y="2" z="0"/>   <Vector x="0" y="0" z="1"/>     z may be left out (0)
//   <Plane> <Point .../> <Vector .../> </Plane>                   origin and normal
//   <Line> <Point .../> <Vector .../> </Line>                     an endless line
//   <Region> <Plane>...</Plane> <Loop>...</Loop> ... </Region>
//   <Loop>  a closed chain of
//     <Segment> <Point/> <Point/> </Segment>
//     <Arc r="2" a0="0" a1="1.57"> <Point/> </Arc>     centre; angles in radians about the
//                                                      plane's normal from its x axis
//                                                      (arbitrary-axis rule), counter-clockwise
//     <Circle r="2"> <Point/> </Circle>                 centre
//   and <Loop> elements inside it, each a hole of it (a loop inside a hole adds area again)
//   </Loop>
//
// Numbers are read in the C locale, the whole attribute text (blanks around it allowed); a
// number that is not finite is refused. The curves of a loop may run either way round; their
// ends, and every point of a region, must lie within 1e-6 of one another and of the plane.
// Elements a format does not name are ignored, except inside a loop, where only curves and
// loops may stand.
//
// Answers: 0 done, 1 missing or undecodable, 3 a null node. Decoders of whole elements answer a
// new object (the caller's) or null. A failure of the document itself (a node that cannot be
// read) is not caught here: its KvComError reaches the caller.
#pragma once

#include <string>

#include "mavren/mv_containers.h"
#include "mavren/mv_db_curves.h"
#include "mavren/mv_db_region.h"
#include "mavren/mv_matrix.h"
#include "mavren/mv_variant.h"
#include "mavren/mv_vector.h"
#include "win/kvwin_xml.h"

class MvXMLCast {
 public:
  // The attribute's text in value: 0, or 1 when the node has no such attribute.
  static int getAttribute(const XmlNodePtr& node, const char* name, MvVariant& value);
  // The first child element of that name, or null.
  static XmlNodePtr namedChild(const XmlNodePtr& node, const char* name);
  // The named child's attribute as a number: 0, or 1 when the child or the attribute is missing
  // or the attribute is no number.
  static int getDoubleChild(const XmlNodePtr& node, const char* child, const char* attribute, double& value);
  // Every "Plane" child, in document order (out emptied first; no plane is not a failure). 1
  // when one of them does not decode (out then empty).
  static int getPlaneChildren(const XmlNodePtr& node, MvArray<MvPlane>& planes);
  // The first "Point" / "Vector" child. 1 when there is none or it does not decode.
  static int getPointChild(const XmlNodePtr& node, MvPoint& point);
  static int getVectorChild(const XmlNodePtr& node, MvVector& vector);
  // A "Region" element as a new region (loops under the root, holes under their loops), or
  // null: another element, no plane or a zero normal, no loop, a loop that is not one closed
  // chain, a point off the plane, a bad number or radius, loops nested more than 64 deep.
  // refusal (when given) receives the reason of a null ("a loop is an open chain", "loops are
  // nested more than 64 deep", ...).
  static MvDbRegion* toRegion(const XmlNodePtr& node, std::string* refusal = nullptr);
  // A "Line" element as a new endless line, or null (another element, a missing point, a
  // missing or zero vector).
  static MvDbXLine* toXLine(const XmlNodePtr& node);
};
