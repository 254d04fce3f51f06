// What happens to a traced loop after its walk, and the writing of loops into the drawing:
// diagnosis and spike removal, the point-in-loop test, the three ways loops are sorted into a
// result list (contour search, topology, rebuild), merging of pieces that continue each other,
// the arc approximation of elliptical pieces, and the writing of a loop as a closed lightweight
// polyline or as separate lines, arcs and ellipses. Also the request record of the contour
// search and the engine's entries (mvl_kontur, mvl_topo).
#pragma once

#include <array>
#include <cstdint>
#include <vector>

#include "korvane/db/resbuf.h"
#include "korvm/hatch/contour_records.h"
#include "korvm/hatch/contour_topo.h"

// Flags of a run beside those of contour_topo.h.
constexpr uint32_t MVL_KONTUR_STOP = 0x1;
constexpr uint32_t MVL_KONTUR_SPIKES = 0x2;
constexpr uint32_t MVL_KONTUR_MUST_ENCLOSE = 0x80;
constexpr uint32_t MVL_KONTUR_ISLANDS = 0x100;
constexpr uint32_t MVL_KONTUR_DIAGNOSE = 0x200;
constexpr uint32_t MVL_KONTUR_CLIPPED = 0x800;
constexpr uint32_t MVL_KONTUR_ELLIPSES_AS_POLYLINES = 0x1000000;
constexpr uint32_t MVL_KONTUR_FRAMES_ONLY = 0x4000000;
constexpr uint32_t MVL_KONTUR_CALLER_MASK = 0x78603FF;

// The request of a contour search. The caller fills the first five fields and zeroes the rest;
// the result set then belongs to the caller (mvl_ssfree), the items too (mvl_kontur_items_free).
struct MvlKonturRequest {
  kds_name input;
  double* pick;  // a point of the user system, or null
  const char* layers;
  uint32_t flags;
  double gap;
  kds_name result;
  int32_t count;
  MvlKonturItem* items;
};

// A vertex of a written polyline, in the user system of the search.
struct MvlTopoVertex {
  double point[3];
  double bulge;
};

// The output side of one run, beside its context: nothing of a run lives in statics, so that
// the frame tracing and the rebuild, runs of their own inside the output of another, leave it
// intact.
struct MvlKonturRun {
  MvlTopoContext topo;
  kds_name* boundary = nullptr;  // receives every written boundary
  kds_name* frameSet = nullptr;  // receives the boundaries traced around text frames
  std::vector<std::array<int64_t, 2>> written;  // every entity written, in order
  std::vector<MvlTopoNode*> madeNodes;          // nodes made by merging, freed with the run
  MvlTopoLoop* loops = nullptr;
};

extern "C" {

// --- Loops ---

// Frees what a run holds: its loops, its context's trees and the nodes made by merging.
void mvl_kontur_run_free(MvlKonturRun* run);

// The parameters of an elliptical piece from its start point s to its end point t in its
// sense: the end above the start for a positive sweep, below it for a negative one.
void mvl_topo_piece_span(const MvlTopoEdge* edge, const double* s, const double* t, double sweep, double* from,
                         double* to);

// 1 inside, -1 outside, 0 on the boundary or undecidable (a winding-angle sum).
int mvl_topo_point_in_loop(const double* point, const MvlTopoLoop* loop);
// Removes both elements of every back-and-forth spike (one pass round the ring).
void mvl_topo_remove_spikes(MvlTopoLoop* loop);
// Frees one loop with its ring (the marks of its edges cleared).
void mvl_topo_free_loop(MvlTopoLoop* loop);
// 1 when nothing but spikes makes the loop (it encloses nothing: a walk there and back).
int mvl_topo_loop_is_spikes(const MvlTopoLoop* loop);
// Marks and lists the spikes and, with answer 0, every node, asking after each whether to go on.
void mvl_topo_diagnose(MvlTopoLoop* loop, int answer);
// The loop's box into loop->box (a zero box for an empty loop), with its reach.
void mvl_topo_loop_box(MvlTopoLoop* loop, MvlTopoContext* context);
// Contour search: at most one enclosing loop, at the head, the islands behind it (none inside
// another); a loop that is not kept is freed. Every loop's box is computed.
void mvl_topo_add_loop(MvlTopoLoop** list, MvlTopoLoop* loop, MvlTopoContext* context);
// Topology: groups of an outer loop (turning -1) and the loops directly inside it (+1); the
// loop's box is computed.
void mvl_topo_add_topo_loop(MvlTopoLoop** list, MvlTopoLoop* loop, MvlTopoContext* context);
// Rebuild: enclosing loops first, each loop inside one right behind it, the others at the end
// (boxes computed before).
void mvl_topo_rebuild_classify(MvlTopoLoop** list);
// Merges pieces that continue each other (once round the ring). 1, or 0 when memory runs out.
int mvl_topo_merge_pieces(MvlTopoLoop* loop, MvlKonturRun* run);

// --- Writing ---

// The vertices of an elliptical piece from its start node to its end node, the sweep's sign
// its sense: one arc a sector of the division by radius of curvature. Appended to out; 1, or 0
// for an edge that is not elliptical.
int mvl_topo_ellipse_vertices(const MvlTopoEdge* edge, const double* from, const double* to, double sweep,
                              std::vector<MvlTopoVertex>* out);
// The vertices of a loop's ring in the user system.
int mvl_topo_loop_vertices(const MvlTopoLoop* loop, std::vector<MvlTopoVertex>* out);
// Writes the loop as one closed lightweight polyline (normal the user z axis). 1, or 0.
int mvl_topo_write_polyline(const MvlTopoLoop* loop, MvlKonturRun* run);
// Writes one loop (a polyline, or with elliptical pieces separate lines, arcs and ellipses)
// and appends its item {start, kind}. 1, or 0 when it could not be written (no item then).
int mvl_topo_write_contour(const MvlTopoLoop* loop, MvlKonturRun* run, MvlKonturItem** items, int* count);

// --- Text frames ---

// Turns the text frames (with an enclosing loop and 0x800 only those overlapping its box) into
// lines on the contour layer and traces their outlines into the run's text-frame set (the
// lines erased again). 1, or 0 when the tracing failed (its boundaries then erased).
int mvl_kontur_textframes(const MvlTopoLoop* loop, MvlKonturRun* run);
// A run of the engine over the set without a pick point and without items: every loop kept by
// the contour search written as a closed polyline into the boundary set. 1, or 0.
int mvl_kontur_trace_frames(const kds_name input, uint32_t flags, kds_name boundary);
// Traces the closed curves of the set anew into the result set (made when empty), one item a
// loop, enclosing loops first with the loops inside them behind. 1, or 0 (what it wrote erased).
int mvl_kontur_rebuild(const kds_name input, kds_name result, int* count, MvlKonturItem** items);
// The text-cutting path of mvl_kontur: the contour set s1 and the text-frame boundaries s2 go to
// the hatch-behaviour module's hide operation, and its result is traced anew into the
// request's result set. Frees s1 and s2 with their entities. 1, or 0.
int mvl_kontur_cut_texts(MvlKonturRequest* request, kds_name s1, kds_name s2);

// Erases the entities of a set and frees it (through the registry when registered); the name
// becomes zero. Nothing for a zero name.
void mvl_kontur_erase_free(kds_name set, int registered);

// --- Entries ---

// One run of the contour engine (see mvl_kontur): the result set and the text-frame set are
// made when empty. 1 when the run completed (also when nothing was found), 0 on failure (what
// it wrote is then erased).
int mvl_kontur_engine(const kds_name input, double* pick, const char* layers, uint32_t flags, double gap,
                      int* count, MvlKonturItem** items, kds_name boundary, kds_name frameSet, int answer);
// The contour around the request's pick point with the islands inside it, or the loops of the
// set without one, written as new boundaries: the result set and the items of the request.
int mvl_kontur(MvlKonturRequest* request);
// Every closed loop of the set, grouped: a list of groups of entity names, the outer loop of a
// group first, the loops directly inside it after it. Null when none was found or on failure;
// released by the caller with kvutRelRb.
resbuf* mvl_topo(const kds_name input, const char* layers, int flags);

}  // extern "C"

// The elements of a loop's ring in ring order (empty for a loop without elements), and the
// elements made the loop's ring again in the order given (C++ functions: they take and answer
// vectors).
std::vector<MvlTopoLoopElement*> mvl_topo_loop_elements(const MvlTopoLoop* loop);
void mvl_topo_loop_relink(MvlTopoLoop* loop, const std::vector<MvlTopoLoopElement*>& ring);
