// Host 3D solids from XML part descriptions, which other modules of the product hand over as
// document nodes (win/kvwin_xml.h) and call by name.
//
// A description is a tree: the element handed over (unless it is a "Body") and every "Part3d"
// under it are containers of "Body" and "Part3d" elements. A "Body" (attributes "id" and
// "assembleOp": "join", "cut", "intersect" combine it with the solid that contains it,
// "assemble" makes it a part of its own) builds its solid from its features in document order:
//   "Extrude"  a "Region" swept along its normal: "TaperAngle"/"Angle" a; the extent is the
//              first of "Height"/"Length" l (signed), "MidHeight"/"Length" l (half each side),
//              "ToPlane" (one plane), "FromTo" (two planes); none adds nothing
//   "Revolve"  a "Region" turned about a "Line": "RotAngle"/"Angle" a, "MidRotAngle"/"Angle" a,
//              "ToPlane" (one plane holding the axis), "FromTo" (two); none fails
//   "Thread"   type "angular", isOuter, pitch; "Length" l, "Angle" a (flank angle), "Radius" r,
//              "OriginPoint", "Normal": cut into the body as the drafting standard in force
//              says (nothing, a ring at the start, one groove per pitch, or for inner threads a
//              cylinder at the major radius)
// A feature's "booleanOp" ("join", "cut", "intersect"; anything else joins) says how its solid
// goes into the body's; threads always cut. The geometry elements are the framework's
// (mavren/mv_xml_cast.h).
//
// Answers of the members: 0 done; 3 unusable input (a null node, a part without exactly one
// solid, a thread type other than "angular", ...); 1 a failed step.
#pragma once

#include <memory>
#include <string>

#include "korvane/db/kvdb_other_entities.h"
#include "korvane/kv/kv_array.h"
#include "mavren/mv_containers.h"
#include "mavren/mv_db_curves.h"
#include "mavren/mv_db_region.h"
#include "mavren/mv_matrix.h"
#include "win/kvwin_xml.h"

class KvDbRegion;
class KvGePlane;

// One part of a result: its solid (exactly one when handed back) and the "id" values of the
// bodies whose material went into it. Copies share the solids.
struct RscPart {
  KvArray<KvDb3dSolid*> solids;
  KvArray<std::string> ids;
};

extern "C" {
// The solids of a part description, appended to parts: the main part (the bodies combined into
// the description's container) first, inserted in front of what parts held, unless its solid
// stays empty; then one part per "assemble" body with material, in document order, a body
// before the bodies nested in it. The solids are new, in no database, and the caller's. 0; 1 for
// a null node or any failure, which is shown (errors of the document in a message box) and
// leaves parts as it was and no solid behind.
int rscGenerateSolids(XmlNodePtr node, KvArray<RscPart>& parts);
}

// Shows a document error: "CATCHED ERROR: " and its description, in a message box with OK.
void mvKorvReportComError(const KvComError& error);

class MvKorvXMLCast {
 public:
  // Where two planes lie along a region's normal: s1, s2 the signed distances from a point of
  // the region to the first and the second plane, measured along the normal.
  enum RelPos {
    kUndetermined = 0,
    kNotProduced = 1,
    kInFirst = 2,          // the region lies in the first plane
    kInSecondAhead = 3,    // in the second plane, s1 > 0
    kInSecondBehind = 4,   // in the second plane, s1 <= 0
    kBehindSecondFar = 5,  // s2 < s1 < 0
    kBehindFirstFar = 6,   // s1 <= s2 < 0
    kAround = 7,           // s1 < 0 <= s2
    kAheadSecondFar = 8,   // 0 <= s1 < s2
    kAheadFirstFar = 9,    // 0 < s2 <= s1
    kAroundReversed = 10,  // s2 <= 0 <= s1
  };

  // The bodies under node combined into part's one solid, or, for "assemble" bodies, appended
  // to list as parts of their own. 0, 3 (null node, a part without exactly one 3D solid) or 1.
  static int createBodies(const XmlNodePtr& node, RscPart& part, KvArray<RscPart>& list);
  // A new solid of a "Body" element's features, or null.
  static KvDb3dSolid* fromBody(const XmlNodePtr& node);

  // The features, each combined into the body's solid (which a failure leaves as it was).
  static int extrude(const XmlNodePtr& node, KvDb3dSolid& body);
  static int revolve(const XmlNodePtr& node, KvDb3dSolid& body);
  static int thread(const XmlNodePtr& node, KvDb3dSolid& body);

  // A point of the loop (the middle of one of its curves) on neither plane: 0, 1 none, 3 an
  // empty loop or two equal planes.
  static int getLoopPtinGeneralPos(const MvPlane& first, const MvPlane& second, const MvDbLoop& loop,
                                   MvPoint& point, const MvTol& tol);
  static int extrPlanesRelToReg(const MvPlane& first, const MvPlane& second, const MvDbRegion& region,
                                RelPos& relPos, const MvTol& tol);
  // The sweep height that carries the whole region past the plane with the taper (negative when
  // the plane lies behind): 0 or 1.
  static int getExtHeight(const MvDbRegion& region, const MvPlane& plane, double taper, double& height, bool behind);
  // Height and cut plane of a sweep up to the plane; the cut plane's normal points to the
  // region. 0, 1, or 3 for a plane along the sweep or a region without loops.
  static int toPlaneExtrudeData(const MvPlane& plane, const MvDbRegion& region, double taper, double& height,
                                KvGePlane& cut, const MvTol& tol);
  // The builders hand their new solid out at once; the caller deletes it, after a failure too.
  static int toPlaneExtrude(std::unique_ptr<KvDb3dSolid>& solid, const MvPlane& plane, const MvDbRegion& region,
                            double taper, const MvTol& tol);
  static int fromToExtrude(std::unique_ptr<KvDb3dSolid>& solid, const MvPlane& first, const MvPlane& second,
                           const MvDbRegion& region, double taper, const MvTol& tol);
  static int toPlaneRevolve(std::unique_ptr<KvDb3dSolid>& solid, const MvPlane& plane, const MvDbXLine& axis,
                            const MvDbRegion& region, const MvTol& tol);
  static int fromToRevolve(std::unique_ptr<KvDb3dSolid>& solid, const MvPlane& first, const MvPlane& second,
                           const MvDbXLine& axis, const MvDbRegion& region, const MvTol& tol);

  // The thread representation the drafting standard in force gives (the framework's
  // MvStandardMgr::ThreadType values).
  static int getThreadType(bool outer);
  // The profiles of a thread in its local frame (X the axis, Y radial): a new host region, the
  // caller's. 0 or 1.
  static int createThreadRegion(KvDbRegion*& region, bool outer, double pitch, double angle, double radius);
  static int createDetailedThreadRegion(KvDbRegion*& region, bool outer, double pitch, double angle, double radius);
  static int createCollisionThreadRegion(KvDbRegion*& region, double radius);
};
