// The bridge module's conversions between the host's objects and the framework's neutral
// model. mvCast converts values (points, vectors, planes, matrices, colours) one to one; MvCast
// holds the conversions that can fail, as static functions answering a status (0 success, 1
// failure, 3 invalid argument).
#pragma once

#include "korvane/db/kvcm_color.h"
#include "korvane/db/kvdb_blocks.h"
#include "korvane/db/kvdb_curves.h"
#include "korvane/db/kvdb_entities.h"
#include "korvane/db/resbuf.h"
#include "korvane/ge/kvge.h"
#include "korvane/ge/kvge_curves.h"
#include "korvane/ge/kvge_curves2d.h"
#include "korvane/ge/kvge_nurb_curve3d.h"
#include "korvane/ge/kvge_plane.h"
#include "kvme/kvme_db_util.h"
#include "mavren/mv_color.h"
#include "mavren/mv_containers.h"
#include "mavren/mv_db_curves.h"
#include "mavren/mv_db_dimension.h"
#include "mavren/mv_db_entities.h"
#include "mavren/mv_db_entity.h"
#include "mavren/mv_db_polyline.h"
#include "mavren/mv_db_region.h"
#include "mavren/mv_db_spline.h"
#include "mavren/mv_matrix.h"
#include "mavren/mv_variant.h"

KvGePoint3d mvCast(const MvPoint& p);
MvPoint mvCast(const KvGePoint3d& p);
MvPoint mvCast(const KvGePoint2d& p);  // z 0
KvGeVector3d mvCast(const MvVector& v);
MvVector mvCast(const KvGeVector3d& v);
MvVector mvCast(const KvGeVector2d& v);  // z 0
KvGePlane mvCast(const MvPlane& p);
MvPlane mvCast(const KvGePlane& p);
KvGeMatrix3d mvCast(const MvMatrix& m);
MvMatrix mvCast(const KvGeMatrix3d& m);
// The plane matrix in space: its translation in the last column, z left alone.
MvMatrix mvCast(const KvGeMatrix2d& m);
// By layer (103) goes as by layer, a true colour (102) as that true colour, any other type as
// that colour index (0 by block).
KvCmColor mvCast(const MvColor& c);
// By layer and none come as by layer (103), by block as 0, a true colour as it is, an index
// colour as that index; the display methods (196 to 199) as the default colour 7.
MvColor mvCast(const KvCmColor& c);

class MvCast {
 public:
  // The matrix from world coordinates to the coordinates of the plane of that normal at that
  // elevation (the host's arbitrary-axis rule): a world point p goes to R (p - elevation n).
  // 3 for a zero-length normal, 1 for another failure (a value that is not finite); the matrix
  // is left alone unless the answer is 0.
  static int getTransfWcsToEcs(MvMatrix& out, double elevation, const MvVector& normal);
  // Its inverse, from the plane's coordinates to world: 0, or 1 on any failure (a zero-length
  // normal included), the matrix left alone.
  static int getTransfEcsToWcs(MvMatrix& out, double elevation, const MvVector& normal);

  // Adds the extended data of a host list (applications from their 1001 entries on) to the
  // dictionary. Values of the codes 1000, 1002, 1003, 1005 (texts), 1010 to 1012 (points), 1013
  // (a vector), 1040 to 1042 (reals), 1070 and 1071 (integers) are kept; others (1004 chunks)
  // are dropped. A list that does not start with a 1001 entry adds nothing. 3 for a null list,
  // else 0.
  static int resbuf2VarDict(const resbuf* list, MvXDataDict& dict);
  // Builds a new host list from the dictionary, applications in the dictionary's order, each
  // registered in the working drawing; entries that are no application's data (type code other
  // than 1001) and values of other codes are left out. 3 when out already holds a list (it is
  // left alone), 1 when nothing was built (out stays null), 0 with the new list in out, which
  // the caller releases.
  static int varDict2Resbuf(const MvXDataDict& dict, resbuf*& out);

  // ---------------------------------------------------------------- texts
  // A single-line host text (an attribute too) as a neutral text; null when its data do not
  // fit the neutral text. A host multiline text does not convert: always null.
  static MvDbEntity* from(const KvDbText* text);
  static MvDbEntity* from(const KvDbMText* text);
  // A neutral text as a new host text outside any database: a single-line text, or a
  // multiline text when the string breaks lines or its flow direction is other than left to
  // right or by style. flags 2: always single-line; 4: always multiline. db names the text
  // style (the host default without).
  static KvDbEntity* from(const MvDbText* text, KvDbDatabase* db, int flags);
  // Fills the multiline text from the single-line one: normal, rotation, style (a null style
  // takes "STANDARD", else the first style, of db or of the scratch database), height, location
  // and attachment by the text's modes, contents. 0, or 1 when a step fails (modes with no
  // attachment among them).
  static int textToMTextWorkaround(const KvDbText& text, KvDbMText& mtext, KvDbDatabase* db);
  // The module's scratch database (a new drawing without a document), made on first use; the
  // module deletes it when drawings unload.
  static KvDbDatabase* scratchDatabase();
  static void deleteScratchDatabase();
  // Whether the scratch database exists now (none is made).
  static bool hasScratchDatabase();

  // ---------------------------------------------------------------- dimensions
  // The six kinds both ways with the data all dimensions share; null for degenerate defining
  // points or data the other side refuses. Host dimensions come outside any database; db names
  // the dimension style (the host default without).
  static MvDbDimension* from(const KvDbRotatedDimension* dim);
  static MvDbDimension* from(const KvDbAlignedDimension* dim);
  static MvDbDimension* from(const KvDb2LineAngularDimension* dim);
  static MvDbDimension* from(const KvDb3PointAngularDimension* dim);
  static MvDbDimension* from(const KvDbRadialDimension* dim);
  static MvDbDimension* from(const KvDbDiametricDimension* dim);
  static MvDbDimension* from(const KvDbDimension* dim);
  // Text, text rotation (kept as a full turn less the host's), normal, text position and
  // whether it is the default, style name, and the common entity data: 0, or 1 when the
  // normal or the text position is refused.
  static int copyDimData(const KvDbDimension* from, MvDbDimension* to);
  static KvDbDimension* from(const MvDbRotatedDim* dim, KvDbDatabase* db);
  static KvDbDimension* from(const MvDbAlignedDim* dim, KvDbDatabase* db);
  static KvDbDimension* from(const MvDb2LAngularDim* dim, KvDbDatabase* db);
  static KvDbDimension* from(const MvDb3PAngularDim* dim, KvDbDatabase* db);
  static KvDbDimension* from(const MvDbRadialDim* dim, KvDbDatabase* db);
  static KvDbDimension* from(const MvDbDiametricDim* dim, KvDbDatabase* db);
  static KvDbDimension* from(const MvDbDimension* dim, KvDbDatabase* db);
  // The shared data to the host side: 0, or 1 when the host refuses a value.
  static int copyDimData(const MvDbDimension* from, KvDbDimension* to, KvDbDatabase* db);

  // ---------------------------------------------------------------- ids, names and sets
  // Entity names and selection-set names are the host's two words, (0, 0) the null name.
  // Answers are true for success.
  // The object opened through the host (erased ones with openErased); null when the open
  // fails. The caller closes it.
  static KvDbObject* from(const KvDbObjectId& id, KvDb::OpenMode mode, bool openErased);
  // The id of an entity name; the null id for the null name or a name that names nothing.
  static KvDbObjectId from(int64_t* const name);
  // The entity name of an id; the name is (0, 0) unless the answer is true.
  static bool convert(const KvDbObjectId& id, int64_t (&name)[2]);
  static bool convert(int64_t* const name, KvDbObject*& obj, KvDb::OpenMode mode, bool openErased);
  // Ids to a new selection set (an empty array: the null name and true); a set the name held
  // before is freed first. On failure the name is (0, 0).
  static bool convert(const KvArray<KvDbObjectId>& ids, int64_t (&set)[2]);
  // A selection set's ids in order (the null name: none and true); on failure (a member with no
  // id among them) the array is empty.
  static bool convert(int64_t* const set, KvArray<KvDbObjectId>& ids);
  // One object as a new neutral entity (null unless true).
  static bool convert(const KvDbObjectId& id, MvDbEntity*& entity);
  static bool convert(int64_t* const name, MvDbEntity*& entity);
  // Many objects as new neutral entities in order. deleteFirst: the array's entities are
  // deleted before it is emptied, else only emptied (they stay the caller's). On failure the
  // array's new entities are deleted and it is empty.
  static bool convert(const KvArray<KvDbObjectId>& ids, MvArray<MvDbEntity*>& entities, bool deleteFirst);
  static bool convert(int64_t* const set, MvArray<MvDbEntity*>& entities, bool deleteFirst);
  static bool convert(const KvMeIdSet& ids, MvArray<MvDbEntity*>& entities, bool deleteFirst);
  // Neutral entities as new entities of the owner block (model space of db for the null
  // owner), their ids added to the set in order. All or nothing: on failure the entities this
  // call appended are erased again and the set is empty.
  static bool convert(const MvArray<MvDbEntity*>& entities, KvMeIdSet& ids, const KvDbObjectId& owner,
                      KvDbDatabase* db);
  // Appends clones of the source's entities to the target (emptied and its entities deleted
  // first with deleteFirst); false at the first entity that does not clone.
  static bool mvEntsAppend(const MvArray<MvDbEntity*>& source, MvArray<MvDbEntity*>& target, bool deleteFirst);
  // Host entities (KvDbEntity pointers) as neutral entities appended in order: 0, or 1 at the
  // first that does not convert (those appended so far stay).
  static int from(const KvArray<void*>& entities, MvSequence<MvDbEntity*>& out);
  // Neutral entities as new host entities (KvDbEntity pointers, the caller's) appended in
  // order: 0, or 1 at the first that does not convert (those appended so far stay).
  static int from(const MvContainer<const MvDbEntity*>& entities, KvArray<void*>& out, KvDbDatabase* db, int kind);
  // Extents both ways; null for null. Neutral extents need a minimum strictly below the
  // maximum in x, y and z, else they come empty.
  static KvDbExtents* from(const MvExtents* extents, KvDbDatabase* db);
  static MvExtents* from(const KvDbExtents* extents);

 private:
  static KvDbText* simpleTextFrom(const MvDbText* text, KvDbDatabase* db);
  // True when the string breaks lines; out then holds it with each line feed as "\P".
  static bool needToAdaptForKorv(const MvString& in, MvString& out);
  // The reverse: true when a "\P" (not after a backslash) became a line feed in out.
  static bool needToAdaptForZemlo(const MvString& in, MvString& out);
  // The multiline text's location, and the lower left corner of the box its contents take.
  static int mtextPos_workaround(MvPoint& location, MvPoint& lowerLeft, const KvDbMText& mtext);

 public:

  // ---------------------------------------------------------------- splines
  // The forms a spline takes: the host's database spline, its geometry curve and the neutral
  // spline. Each answers a new object the caller owns, or null (null argument, data the other
  // side refuses). A spline with fit data goes by its fit data, else by its definition data.
  static KvGeNurbCurve3d* Mv3dFromKvDb(const KvDbSpline* spline);
  // Not in a database. A periodic curve is filed in the host's periodic layout.
  static KvDbSpline* KvDbFromMv3d(const KvGeNurbCurve3d* curve);
  static MvDbCurve* fromKvGe3d(const KvGeNurbCurve3d* curve);
  static KvGeCurve3d* toKvGe3d(const MvDbSpline* spline);
  // Appends the curve's knots to the array as the database files them: those of a periodic
  // curve with the first and last value raised to degree + 1 copies (values within the
  // tolerance of the last distinct value count as it). Answers 1.
  static int convertMvKnotsToDb(const KvGeNurbCurve3d& curve, KvArray<double>& knots, double tolerance);
  static MvDbEntity* from(const KvDbSpline* spline);
  static KvDbEntity* from(const MvDbSpline* spline, KvDbDatabase* db);

  // ---------------------------------------------------------------- curve geometry
  // Neutral curves to the host's plane curves: null for a curve that does not lie in a plane
  // parallel to XY (a line whose ends differ in z, a normal off the z axis), or another kind.
  static KvGeCurve2d* toKvGe2d(const MvDbCurve* curve);
  static KvGeLineSeg2d* toKvGe2d(const MvDbLine* line);
  static KvGeCircArc2d* toKvGe2d(const MvDbCircle* circle);
  static KvGeCircArc2d* toKvGe2d(const MvDbArc* arc);
  static KvGeEllipArc2d* toKvGe2d(const MvDbEllipse* ellipse);
  static KvGeEllipArc2d* toKvGe2d(const MvDbEllArc* arc);
  // Plane curves to neutral curves, each point, direction and axis moved by the matrix when one
  // is given.
  static MvDbCurve* fromKvGe2d(const KvGeCurve2d* curve, const MvMatrix* m = nullptr);
  static MvDbCurve* fromKvGe2d(const KvGeLineSeg2d* line, const MvMatrix* m = nullptr);
  static MvDbCurve* fromKvGe2d(const KvGeLine2d* line, const MvMatrix* m = nullptr);
  static MvDbCurve* fromKvGe2d(const KvGeRay2d* ray, const MvMatrix* m = nullptr);
  static MvDbCurve* fromKvGe2d(const KvGeCircArc2d* arc, const MvMatrix* m = nullptr);
  static MvDbCurve* fromKvGe2d(const KvGeEllipArc2d* arc, const MvMatrix* m = nullptr);
  // Neutral curves to the host's space curves, and back.
  static KvGeCurve3d* toKvGe3d(const MvDbCurve* curve);
  static KvGeCurve3d* toKvGe3d(const MvDbLine* line);
  static KvGeCurve3d* toKvGe3d(const MvDbXLine* line);
  static KvGeCurve3d* toKvGe3d(const MvDbRay* ray);
  static KvGeCurve3d* toKvGe3d(const MvDbCircle* circle);
  static KvGeCurve3d* toKvGe3d(const MvDbArc* arc);
  static KvGeCurve3d* toKvGe3d(const MvDbEllipse* ellipse);
  static KvGeCurve3d* toKvGe3d(const MvDbEllArc* arc);
  // Straight segments only: one host polyline; else one composite of its segments.
  static KvGeCurve3d* toKvGe3d(const MvDbPolyline* polyline);
  // One composite of the loop's curves in order.
  static KvGeCurve3d* toKvGe3d(const MvDbLoop* loop);
  static MvDbCurve* fromKvGe3d(const KvGeCurve3d* curve);
  static MvDbCurve* fromKvGe3d(const KvGeLineSeg3d* line);
  static MvDbCurve* fromKvGe3d(const KvGeLine3d* line);
  static MvDbCurve* fromKvGe3d(const KvGeRay3d* ray);
  static MvDbCurve* fromKvGe3d(const KvGeCircArc3d* arc);
  static MvDbCurve* fromKvGe3d(const KvGeEllipArc3d* arc);

  // ---------------------------------------------------------------- host entities to neutral
  // A new neutral entity of the entity's kind with its common data (layer, linetype and its
  // scale, visibility, lineweight, colour, handle, extended data); null for a kind not
  // converted or a failed step.
  // The entity is only read.
  static MvDbEntity* from(const KvDbEntity* entity);
  static MvDbEntity* from(const KvDbPoint* point);
  static MvDbEntity* from(const KvDbLine* line);
  static MvDbEntity* from(const KvDbRay* ray);
  static MvDbEntity* from(const KvDbXline* line);
  static MvDbEntity* from(const KvDbCircle* circle);
  static MvDbEntity* from(const KvDbArc* arc);
  static MvDbEntity* from(const KvDbEllipse* ellipse);
  static MvDbEntity* from(const KvDbPolyline* polyline);
  static MvDbEntity* from(const KvDb2dPolyline* polyline);
  static MvDbEntity* from(const KvDbBlockReference* reference);
  static int copyEntData(const KvDbEntity* from, MvDbEntity* to);

  // ---------------------------------------------------------------- neutral entities to host
  // A new host entity outside any database with the common data (not the handle); the caller
  // appends or deletes it. db: whose block table names a block reference's block (a block
  // reference needs one). kind bit 0: a polyline becomes a 2D polyline, else a lightweight one.
  static KvDbEntity* from(const MvDbEntity* entity, KvDbDatabase* db, int kind);
  static KvDbEntity* from(const MvDbPoint* point, KvDbDatabase* db);
  static KvDbEntity* from(const MvDbLine* line, KvDbDatabase* db);
  static KvDbEntity* from(const MvDbRay* ray, KvDbDatabase* db);
  static KvDbEntity* from(const MvDbXLine* line, KvDbDatabase* db);
  static KvDbEntity* from(const MvDbCircle* circle, KvDbDatabase* db);
  static KvDbEntity* from(const MvDbArc* arc, KvDbDatabase* db);
  static KvDbEntity* from(const MvDbEllipse* ellipse, KvDbDatabase* db);
  static KvDbEntity* from(const MvDbEllArc* arc, KvDbDatabase* db);
  static KvDbCurve* from(const MvDbPolyline* polyline, KvDbDatabase* db, int kind);
  static KvDbEntity* from(const MvDbBlockRef* reference, KvDbDatabase* db);
  static int copyEntData(const MvDbEntity* from, KvDbEntity* to, KvDbDatabase* db);

  // ---------------------------------------------------------------- entity lists
  // A host entity list (as kvdbEntGet returns it) as a new neutral entity: LINE, POLYLINE with
  // its framed VERTEX and SEQEND sub-lists, LWPOLYLINE, CIRCLE, ARC and ELLIPSE from the list's
  // groups (the first group 0 that names one of them gives the kind); TEXT, ATTDEF, ATTRIB and
  // MTEXT from the drawing entity the list names (-1), multiline texts never. false (entity
  // null) for another kind, a missing defining group, a group whose value cannot be what its
  // code says, or a value the neutral entity refuses.
  static bool convert(const resbuf* list, MvDbEntity*& entity);
  // A neutral entity as a new entity list, filed out of a temporary host entity by the main
  // module (mvl_kvdbEntityToRb, bound at run time). A list without a layer gets one behind its
  // first 100 group: a curve's by how it shows under a contour ("-BHDD", "-BHHH", "-BHII",
  // "-BHMM", "-BHIU"), another entity's own. The list held before is released first; false
  // (null) when nothing was filed out, the main module among the reasons.
  static bool convert(const MvDbEntity* entity, resbuf*& list);

  // ---------------------------------------------------------------- hatches
  // A host hatch as a neutral hatch: its loops (edge loops of segments and circular and
  // elliptical arcs, polyline loops ending on their first vertex) chained into neutral loops in
  // world coordinates and nested into the hatch's region (loops listed twice cancel), its
  // pattern and style. Null for a spline edge, a polyline loop that does not close or has bulges
  // on some vertices only, or another failed step. The host's pattern double flag is not read.
  static MvDbEntity* from(const KvDbHatch* hatch);
  // A neutral hatch as a new host hatch (not associative, outside any database), its region's
  // loops as edge loops (top-level loops external, the loops directly inside them outermost,
  // deeper ones default). Null for a pattern direction along the normal, a curve that is not a
  // line, arc, circle, elliptical arc or ellipse, or a failed host call.
  static KvDbEntity* from(const MvDbHatch* hatch, KvDbDatabase* db);

  // ---------------------------------------------------------------- regions
  // A host region as a neutral region on its plane: its faces exploded into boundary curves,
  // chained into neutral loops and nested into the region's tree. Null for a region without
  // faces (empty, or another program's data) or a failed step.
  static MvDbEntity* from(const KvDbRegion* region);
  // A new host region (outside any database) bounded by the loop, with its common data; null
  // for a loop whose curves do not convert or do not bound one region. Arcs running the other
  // way round the loop's normal are taken with the same points about it.
  static KvDbRegion* from(const MvDbLoop* loop, KvDbDatabase* db);
  // A new host region (outside any database): the outer loops of the tree united, the holes
  // subtracted, level by level. Null for a region without loops or a failed step.
  static KvDbRegion* from(const MvDbRegion* region, KvDbDatabase* db);

 private:
  // Appends the neutral loops of a host region's faces (sub-regions, one per face, recursively)
  // to the array: 0, 1 on failure, 3 for a null region.
  static int recReg(MvArray<MvDbLoop*>& loops, const KvDbRegion* region, const MvPlane& plane);
  // Applies the loops under node id of the neutral region to the host region: each child united
  // when it is outer, subtracted when not, then its own children. 0, or 1 on failure (the host
  // region is then deleted and the pointer null). depth counts the levels being walked.
  static int recursiveRegion(KvDbRegion*& region, const MvDbRegion* neutral, unsigned id, int& depth);

  // The principal semi-axes of an ellipse given by two conjugate semi-diameters (each unit
  // axis times its radius): 0, or 3 for parallel axes.
  static int calcEllOrthAxes(const KvGeVector2d& majorAxis, double majorRadius, const KvGeVector2d& minorAxis,
                             double minorRadius, KvGeVector2d& first, KvGeVector2d& second);
  // A periodic curve's control data as the database files them: each entry one place down,
  // the last a copy of the new first. Answer 0.
  static int rearrangeKvDbControlPoints(KvArray<KvGePoint3d>& points);
  static int rearrangeKvDbWeights(KvArray<double>& weights);
};
