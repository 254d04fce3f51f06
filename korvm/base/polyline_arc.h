// Polyline and arc functions: polylines split into their LINE and ARC segments, bulges and arc
// data, curves stepped at a distance (the host's MEASURE), the owner of a sub-entity and the
// members of a complex entity.
#pragma once

#include <cstdint>

#include "korvane/db/resbuf.h"

// What the segment walk hands its callback for each segment.
struct MvlSegmentRecord {
  resbuf* previousVertex;  // the previous vertex's list; the callback owns and releases it
  resbuf* currentVertex;   // the current vertex's list; the walk's
  resbuf* segment;         // LINE or ARC list; the walk's, overwritten for the next segment
  int16_t type;            // 1 arc, 3 line (the codes of mvl_s2etype2)
  void* userData;
};
typedef int (*MvlSegmentCallback)(MvlSegmentRecord* segment);  // 0 stops the walk

struct MvlTraverseRequest {
  kds_name entity;
  int16_t denyFitted;  // a curve- or spline-fit polyline counts as no 2D polyline
  int16_t useFrame;    // spline-fit polylines: the frame points instead of the generated vertices
  void* userData;
  MvlSegmentCallback callback;  // may be null
};

struct MvlPl2enRequest {
  kds_name entity;
  int16_t denyFitted;
  int16_t useFrame;
  resbuf* result;  // the list of segment lists (the caller's)
};

// mvl_poke_rb: the segment from start to end with the bulge into the ARC or the LINE list.
struct MvlPokeRecord {
  const double* start;
  const double* end;
  double bulge;
  resbuf* arcList;   // (0 . "ARC") (10) (40) (50) (51) (210)
  resbuf* lineList;  // (0 . "LINE") (10) (11) (210)
};

struct MvlVertexRecord {
  kds_name name;
  double* point;  // room for three doubles
  int16_t flag;   // 1 for a frame point (group 70 of 16 or more)
  double bulge;
  resbuf* list;   // the vertex's list; read from the entity when null
};

struct MvlBulgeRecord {
  double start[3], end[3], centre[3];
  double radius;
  double direction;  // positive counter-clockwise, negative clockwise
};

struct MvlStepRecord {
  kds_name entity;
  double step;
  resbuf* points;  // RT3DPOINT values; the caller's
  int32_t count;
};

struct MvlOwnerRecord {
  kds_name entity;
  resbuf* list;  // optional
  kds_name owner;
};

struct MvlCollectRecord {
  kds_name entity;
  kds_name set;
};

extern "C" {

// 1 the walk reached the end, 0 it failed or the callback stopped it, -1 no 2D polyline (also
// meshes, 3D polylines, fitted ones with denyFitted, or a failed vertex step).
int mvl_traverse_pline(MvlTraverseRequest* request);
// The walk with a copy of every segment list appended to the result: 1, -1 (no list), 0 (no
// list).
int mvl_pl2en(MvlPl2enRequest* request);
// Fills the ARC list (bulge not 0) or the LINE list and answers it.
resbuf* mvl_poke_rb(MvlPokeRecord* record);
// The arc of a bulge segment: centre, radius, included angle and (midOut not null) its middle.
void mvl_arcseg(const double* start, const double* end, double bulge, double* centreOut, double* radiusOut,
                double* angleOut, double* midOut);
// The bulge of the arc from start to end around the centre.
double mvl_bhcalcbulge(const MvlBulgeRecord* record);
// 1 for a VERTEX (flag, point and bulge filled), else 0.
int mvl_is_vertex(MvlVertexRecord* record);
// The points MEASURE places along the entity at every multiple of the step, with its start in
// front and its end at the back; 1, or 0 (no points).
int mvl_stepper(MvlStepRecord* record);
// The owner of a VERTEX or ATTRIB (the entity itself for other types). 1, or 0.
int mvl_polyent(MvlOwnerRecord* record);
// A new registered selection set of the entity, and of the sub-entities and sequence end of a
// polyline or of a block reference with attributes. 1, or 0.
int mvl_enticol(MvlCollectRecord* record);

}  // extern "C"
