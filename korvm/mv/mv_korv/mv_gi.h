// Neutral entities drawn into the host's graphics from inside a drawable's world or viewport
// draw. Lines, rays, construction lines, circles and arcs go to the raw geometry; everything else
// becomes a temporary host entity (outside any database) that draws itself and is deleted.
//
// The caller decides whether an entity's own properties (layer and linetype, looked up in the
// draw context's database; colour; lineweight) go onto the traits, and numbers selection
// markers through one counter it passes to every call:
//   most kinds: a counter above 0 becomes the marker of what follows and is counted up; 0 or
//               less marks nothing;
//   rays, construction lines and arcs: a counter of 0 or more becomes the marker and is left
//               as it is.
// An invisible entity draws nothing. Answers: 0 drawn (or nothing to draw), 1 a conversion or a
// part failed, 3 a kind that has no drawing (splines among them).
#pragma once

#include "korvane/db/kvgi.h"
#include "mavren/mv_containers.h"
#include "mavren/mv_db_curves.h"
#include "mavren/mv_db_dimension.h"
#include "mavren/mv_db_entities.h"
#include "mavren/mv_db_polyline.h"
#include "mavren/mv_db_region.h"

class KvDbPolyline;

class MvGi {
 public:
  // By kind: curves (line, arc, circle, polyline, ellipse, elliptical arc, construction line,
  // ray, loop), the six dimension kinds, point, text, region. perSegment goes to polylines (each
  // segment marked on its own) and loops (each edge).
  static int draw(const MvDbEntity& entity, KvGiWorldDraw* wd, int& marker, bool setProperties, bool perSegment);
  // Every non-null entity through the dispatch, whatever each answers: 0.
  static int draw(const MvContainer<const MvDbEntity*>& entities, KvGiWorldDraw* wd, int& marker, bool setProperties,
                  bool perSegment);
  static int draw(const MvDbLine& line, KvGiCommonDraw* cd, int& marker, bool setProperties);
  static int draw(const MvDbRay& ray, KvGiCommonDraw* cd, int& marker, bool setProperties);
  static int draw(const MvDbXLine& line, KvGiCommonDraw* cd, int& marker, bool setProperties);
  // Filled never (fill type 2).
  static int draw(const MvDbCircle& circle, KvGiCommonDraw* cd, int& marker, bool setProperties);
  static int draw(const MvDbArc& arc, KvGiCommonDraw* cd, int& marker, bool setProperties);
  static int draw(const MvDbEllipse& ellipse, KvGiWorldDraw* wd, int& marker, bool setProperties);
  static int draw(const MvDbEllArc& arc, KvGiWorldDraw* wd, int& marker, bool setProperties);
  // Through a temporary lightweight polyline; perSegment with a counter of 0 or more draws (and
  // marks) its segments one by one, a closed one ending with its closing segment.
  static int draw(const MvDbPolyline& polyline, KvGiCommonDraw* cd, int& marker, bool setProperties,
                  bool perSegment);
  // The same from a world draw (which the entity form would take as well).
  static int draw(const MvDbPolyline& polyline, KvGiWorldDraw* wd, int& marker, bool setProperties, bool perSegment) {
    return draw(polyline, static_cast<KvGiCommonDraw*>(wd), marker, setProperties, perSegment);
  }
  static int draw(const MvDbPoint& point, KvGiWorldDraw* wd, int& marker, bool setProperties);
  static int draw(const MvDbText& text, KvGiWorldDraw* wd, int& marker, bool setProperties);
  // Without properties a dimension takes the data of the current dimension style of the working
  // database.
  static int draw(const MvDbRotatedDim& dim, KvGiWorldDraw* wd, int& marker, bool setProperties);
  static int draw(const MvDbAlignedDim& dim, KvGiWorldDraw* wd, int& marker, bool setProperties);
  static int draw(const MvDb2LAngularDim& dim, KvGiWorldDraw* wd, int& marker, bool setProperties);
  static int draw(const MvDb3PAngularDim& dim, KvGiWorldDraw* wd, int& marker, bool setProperties);
  static int draw(const MvDbRadialDim& dim, KvGiWorldDraw* wd, int& marker, bool setProperties);
  static int draw(const MvDbDiametricDim& dim, KvGiWorldDraw* wd, int& marker, bool setProperties);
  // Edges (lines, arcs, elliptical arcs, circles, ellipses; others are passed over) without
  // properties or markers of their own; perEdge marks each edge, else only the first.
  static int draw(const MvDbLoop& loop, KvGiWorldDraw* wd, int& marker, bool setProperties, bool perEdge);
  // Its loops as loops marked per edge; perLoop marks each loop, else only the first.
  static int draw(const MvDbRegion& region, KvGiWorldDraw* wd, int& marker, bool setProperties, bool perLoop);
  // The entity's layer, colour, linetype and lineweight onto the traits: 0.
  static int setProperties(const MvDbEntity& entity, KvGiCommonDraw* cd);

 private:
  static void setSelMarker(int& marker, KvGiCommonDraw* cd);
  // A closed polyline cannot be drawn segment by segment up to its closing segment: it gets its
  // first vertex again at the end and is opened. 0 (an open one unchanged), 1 a host call
  // failed, 3 null.
  static int complPlWorkaround(KvDbPolyline* polyline);
  template <class Dim>
  static int drawDimension(const Dim& dim, KvGiWorldDraw* wd, int& marker, bool setProperties);
};
