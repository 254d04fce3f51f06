// Intersections of any two supported entities in three dimensions: the plane both lie in is
// found, both are brought into it, the intersection core (or the ellipse routines) is called,
// polylines are walked segment by segment, and the points are mapped back to world coordinates.
// Around it: one or two polyline segments against a partner, the line and ray shortcuts (the
// ray counts crossings for inside tests), and the break of an old-style polyline at its first
// intersection with another entity.
//
// The points live in the module's result storage (a 4-point buffer for direct pairs, a growing
// array for polyline walks), valid until the next intersection call; callers copy what they
// keep. Host user-interface thread only: nothing here is re-entrant.
#pragma once

#include <cstdint>

#include "korvane/db/resbuf.h"

// The request of mvl_intepl, the caller's.
struct MvlIntRequest {
  kds_name ent1;           // the first entity, read when list1 is null
  resbuf* list1;           // the first entity's list, used instead of the name (not changed)
  kds_name ent2;
  resbuf* list2;
  int16_t removeDuplicates;  // repeated consecutive points of a walk are removed (1 by default)
  double (*points)[3];       // set by the call: into the module's result storage
  int count;                 // set by the call
  int32_t flags;             // extra bits of the intersection flag word (e.g. MVL_INT_NOOVERLAP)
};

extern "C" {

// 1 done (count may be 0, also when the two have no common plane); 0 when an entity cannot be
// read or the pair of kinds is not supported (count 0).
int16_t mvl_intepl(MvlIntRequest* request);
// The number of intersections of the segment point 1 to point 2 with the entity; the points stay
// in the result storage (mvl_int_results).
int mvl_intel(const double* point1, const double* point2, const kds_name entity, int removeDuplicates);
// The ray from the base along the direction with the entity: the status of mvl_intepl; *count the
// number of points, negated when one of them is the base point (within a tenth of the coarse
// tolerance).
int mvl_intelray(const double* base, const double* direction, const kds_name entity, int removeDuplicates,
                 int* count);
// A polyline segment (bulge 0 straight, else the arc with that bulge) with a partner list of the
// kind (mvl_etype code: arc, circle, line, construction line, ray, ellipse), in the XY plane.
// The points (room for 4) and their number; the arc's centre and radius to the optional outputs.
// 0 for another kind.
int mvl_int1seg(const double* start, const double* end, double bulge, const resbuf* partner, int partnerKind,
                double (*out)[3], double* centre, double* radius);
// Two polyline segments through mvl_intent (room for 4).
int mvl_int2seg(const double* start1, const double* end1, double bulge1, const double* start2, const double* end2,
                double bulge2, double (*out)[3]);
// Any two entities of the intersection core's kinds (mvl_intent) as they lie in the world: an arc,
// circle or ellipse given in the coordinates of its normal (group 210) is brought into the world
// first, so that one lying upside down is met where it is. A curve that does not lie level (its
// normal not along the world's Z axis) has no outline in the XY plane that the core could take:
// a pair with one meets only in the plane both lie in, as mvl_intepl finds it. Room for 4; the
// count, -1 for the same circle twice, 0 for none, for other kinds and for lists that cannot be
// read.
int mvl_intent_world(const resbuf* entityA, const resbuf* entityB, double (*out)[3]);
// Breaks the old-style polyline of the list in two at its first intersection with the cutting
// entity (a POLYLINE cutter segment by segment): -1 replaced by two polylines, 1 nothing broken,
// 0 failure or unsupported input (the drawing then as it was).
int16_t mvl_brk1platint(const resbuf* polyline, const kds_name cutter);

// The entity's list, also of an erased entity (which stays erased); null when it cannot be read.
resbuf* mvl_int_entget(const kds_name name);
// The points and the count of the last intersection call.
double (*mvl_int_results(int* count))[3];
// Removes repeated consecutive points (equal within the coarse intersection tolerance in x, y
// and z), the order kept; a closed walk's last point equal to its first is kept. Answers 1.
int mvl_int_rm_consecutive(double (*points)[3], int* count);

}  // extern "C"
