// The heart of the contour engine: the run's context, the collection of curves into topology
// edges filed in four sorted trees (tall edges by minimum and maximum x, wide edges by minimum
// and maximum y), the text frames, the builders that turn one entity into edges in the user
// system of the search, and the lazy graph: an edge is cut at its intersections only when a walk
// first reaches it, and loops are traced by the sharpest left turn.
#pragma once

#include <cstdint>
#include <vector>

#include "korvane/db/kvdb_object.h"
#include "korvane/db/resbuf.h"
#include "korvane/ge/kvge_curves2d.h"
#include "korvane/kv/kv_array.h"
#include "mavren/mv_containers.h"
#include "korvm/hatch/contour_records.h"
#include "korvm/hatch/contour_tree.h"

// Control flags of a run (the caller's bits and the engine's own).
enum : uint32_t {
  MVL_KONTUR_NO_TEXTS = 0x4,
  MVL_KONTUR_RELATIVE_GAP = 0x8,
  MVL_KONTUR_BOXES = 0x10,
  MVL_KONTUR_DEBUG_NODES = 0x20,
  MVL_KONTUR_DEBUG_SPLITS = 0x40,
  MVL_KONTUR_REFERENCE_SET = 0x400,
  MVL_KONTUR_DISTANCES = 0x1000,
  MVL_KONTUR_NO_PICK = 0x2000,
  MVL_KONTUR_FIRST_SPLIT = 0x10000,
  MVL_KONTUR_LAYER_FILTER = 0x20000,
  MVL_KONTUR_SKIP_OFF_FROZEN = 0x40000,
  MVL_KONTUR_NO_ELLIPSES = 0x800000,
};

struct MvlTopoLoopIndex;
struct MvlTopoEdgeGrid;

// The context of one run. Everything it holds is freed by mvl_topo_context_free.
struct MvlTopoContext {
  MvlTreeNode* points = nullptr;   // the shared nodes, by x then y
  MvlTreeNode* tallMin = nullptr;  // tall edges by minimum x
  MvlTreeNode* wideMin = nullptr;  // wide edges by minimum y
  MvlTreeNode* tallMax = nullptr;  // tall edges by maximum x
  MvlTreeNode* wideMax = nullptr;  // wide edges by maximum y
  MvlTopoEdge* frames = nullptr;   // text frames, four edges a text
  MvlTopoTransform* transforms = nullptr;  // nesting matrices, newest first; the bottom WCS to UCS
  MvlTopoInsert* inserts = nullptr;        // insert levels, newest first
  uint32_t flags = 0;
  double* reference = nullptr;  // the pick point, or ownReference
  double gap = 0;
  kds_name input = {0, 0};      // the selection set of the curves (may be empty)
  const char* layerFilter = nullptr;
  double ownReference[3] = {0, 0, 0};
  // The widest tall edge and the highest wide edge: every edge overlapping a range across the
  // sorting axis starts at most that far before it (a completion takes no candidate starting
  // farther before its edge).
  double tallWidth = 0;
  double wideHeight = 0;
  std::vector<MvlTopoEdge*> seeds;  // tall then wide, stably by distance, after the first search
  size_t seedCursor = 0;
  // Edges the walks marked visited since the caller last took them (each once), so that the
  // caller marks them used without a pass over all edges.
  std::vector<MvlTopoEdge*> visited;
  long splitPieces = 0;  // pieces of the completed edges: a walk longer than twice that cycles
  void* blockNames = nullptr;  // the blocks being read, so that none is entered inside itself
  MvlTopoLoopIndex* loopIndex = nullptr;  // the topology's loops by their boxes
  MvlTopoEdgeGrid* edgeGrid = nullptr;    // the filed edges by their boxes, made by the first completion
};

class KvDbEntity;
class KvDbMText;
class MvDbEntity;

// Kinds of a split's code.
enum : int32_t { MVL_SPLIT_MINOR = -1, MVL_SPLIT_ELLIPSE = 0, MVL_SPLIT_MAJOR = 1, MVL_SPLIT_LINE = 2, MVL_SPLIT_ARC = 3 };

extern "C" {

// --- The run's context ---

// Sets up a context: the input set (null for none), the pick point (null: the context's own
// point, flag 0x2000), the layer filter, the flags (0x10 always added) and the gap.
void mvl_topo_context_init(MvlTopoContext* context, const kds_name input, double* pick, const char* layerFilter,
                           uint32_t flags, double gap);
// Frees every tree, node, edge, split, frame and nesting level of the context.
void mvl_topo_context_free(MvlTopoContext* context);
// Frees the index of the topology's loops (the loops stay the list's).
void mvl_topo_loop_index_free(MvlTopoContext* context);

// --- Collection ---

// The entity-list pass: every curve becomes edges filed in the four trees, texts become frames.
// The entities come from the ids (each taken from the front: the array is empty afterwards),
// then from the neutral entities (each taken out of the array and deleted after use, block
// references dropped, polylines exploded into pieces that follow behind), then from the input
// set. 1, 0 when memory runs out, -5002 after a user break (everything built freed).
int mvl_topo_build_edges(MvlTopoContext* context, MvArray<MvDbEntity*>* neutrals = nullptr,
                         KvArray<KvDbObjectId>* ids = nullptr);
// The object pass (nothing with flag 0x4): text frames around the multi-line texts of the
// annotation symbols (module classes that explode into them) and of the dimensions, met directly
// or in block references, from the ids, the neutral entities (both only read) and the input set,
// appended to the context's frames. 1, or 0 when an entry cannot be named, a block cannot be
// read or a symbol does not explode.
int mvl_topo_collect_objects(MvlTopoContext* context, const MvArray<MvDbEntity*>* neutrals,
                             const KvArray<KvDbObjectId>* ids);
// The four bounding points (world) around the multi-line text, or the first one among the
// exploded pieces of another object, in order round the box; with enlarge each corner moved
// outward by a quarter of the text height along both sides. 1, or 0 when there is none.
int mvl_topo_mtext_corners(const KvDbEntity* object, double (*points)[3], int enlarge);
// Appends the four frame edges around the multi-line text (its box enlarged by a quarter of its
// height with flag 0x8) to the list, through the transformation (row convention, from the
// text's system into the search's); the list's head.
MvlTopoEdge* mvl_topo_mtext_frame(const KvDbMText* mtext, MvlTopoContext* context, MvlTopoEdge* list,
                                  const double transformation[4][4]);
// Files one edge in the trees of its shape (tall: higher than wide; ties are wide). 1, or 0 when
// memory runs out (the edge then belongs to the caller).
int mvl_topo_file_edge(MvlTopoContext* context, MvlTopoEdge* edge);
// Reads an entity with the extended data of "MAVREN_MVLBH_13".
resbuf* mvl_topo_entget(const kds_name entity);
// Keeps the reference point without a pick point: the point of greatest x over all edges.
void mvl_topo_update_reference(const MvlTopoEdge* edge, MvlTopoContext* context);
// The edges of a sibling hatch-behaviour object: its contour as entity lists through the
// module, each LINE, ARC, CIRCLE and ELLIPSE built and named after the object.
MvlTopoEdge* mvl_topo_hardware_edges(const kds_name object, int depth, MvlTopoContext* context);

// --- Builders (one entity list to an edge list linked through next, or null) ---

// The layer filter: 1 when it decides (*pass set), 0 when it cannot (the entity is then taken).
int mvl_topo_layer_filter(const resbuf* list, MvlTopoContext* context, int* pass);
MvlTopoEdge* mvl_topo_line_edges(const resbuf* list, MvlTopoContext* context);
MvlTopoEdge* mvl_topo_circle_edges(const resbuf* list, int depth, MvlTopoContext* context);
MvlTopoEdge* mvl_topo_arc_edges(const resbuf* list, int depth, MvlTopoContext* context);
MvlTopoEdge* mvl_topo_ellipse_edges(const resbuf* list, int depth, MvlTopoContext* context);
// The cursor is the entity after which the collection continues: the polyline builder leaves it
// on the polyline's SEQEND (a mesh leaves it on the polyline).
MvlTopoEdge* mvl_topo_polyline_edges(const resbuf* list, int depth, kds_name cursor, MvlTopoContext* context);
MvlTopoEdge* mvl_topo_lwpolyline_edges(const resbuf* list, int depth, kds_name cursor, MvlTopoContext* context);
// Enters a block reference: pushes an insert level (only without a base offset) and the nesting
// matrix, the block's first entity into first. 1 when entered, 0 when not.
int mvl_topo_enter_insert(const resbuf* list, const double* baseOffset, kds_name first, int depth,
                          MvlTopoContext* context);
// The four frame edges around a TEXT, ATTRIB or MTEXT.
MvlTopoEdge* mvl_topo_text_edges(const resbuf* list, int depth, MvlTopoContext* context);
// The 2-D curves of a region path, each edge keeping its source curve: a segment, a full
// circle (two halves), a circular arc and an elliptical arc (both made counter-clockwise).
MvlTopoEdge* mvl_topo_region_line(const KvGeLineSeg2d* curve, MvlTopoContext* context);
MvlTopoEdge* mvl_topo_region_circle(const KvGeCircArc2d* curve, MvlTopoContext* context);
MvlTopoEdge* mvl_topo_region_arc(const KvGeCircArc2d* curve, MvlTopoContext* context);
MvlTopoEdge* mvl_topo_region_ellipse(const KvGeEllipArc2d* curve, MvlTopoContext* context);
// The box of the edge (flag 0x10 only), widened by 2e-9.
void mvl_topo_edge_box(MvlTopoEdge* edge, MvlTopoContext* context);
// The nesting check of curved geometry: 0 similar, 1 unequal scaling, 2 skew, -1 mirrored.
int mvl_topo_matrix_check(const double matrix[4][4]);

// --- Graph and tracing ---

// The node at the point (x and y within 1e-9), made when missing; the edges are put into its
// incidence list. Null when memory runs out.
MvlTopoNode* mvl_topo_node(const double* point, MvlTopoEdge* edge, MvlTopoEdge* second, MvlTopoContext* context);
// Cuts the edge at the start point (or none), its end points and its intersections with every
// other edge it meets (only coinciding end points with endPointsOnly); sorts the splits. 1, or
// 0 after a user break.
int mvl_topo_complete_edge(MvlTopoEdge* edge, const double* start, MvlTopoContext* context, int endPointsOnly);
// The filed edges whose boxes may overlap the edge's (the edge among them), in the order of the
// trees: the tall ones by minimum x first (their number answered), then the wide ones by
// minimum y. The grid behind it is made on first use and dropped when an edge is filed.
size_t mvl_topo_edge_candidates(MvlTopoContext* context, const MvlTopoEdge* edge, std::vector<MvlTopoEdge*>& out);
// Frees the grid of the filed edges.
void mvl_topo_edge_grid_free(MvlTopoContext* context);
// The points where two edges meet (room for 4): the count, or -1 for a pair that is not cut.
int mvl_topo_intersect(const MvlTopoEdge* a, const MvlTopoEdge* b, double (*points)[3]);
// The unused edge nearest to the reference point, if nearer than *best (then *best updated).
void mvl_topo_nearest_edge(double* best, double* point, MvlTopoEdge** edge, MvlTopoContext* context);
// Traces the loop from the seed. 1, or 0 when the walk fails (the loop then holds what it got).
int mvl_topo_walk(MvlTopoEdge* seed, const double* start, MvlTopoLoop* loop, MvlTopoContext* context,
                  int endPointsOnly);
// Decides whether the candidate (its angle made 0 or 2 pi at a U-turn) beats the best so far:
// curvature data as {curvature, change, code, ratio, at vertex}. 1 when it does (best updated).
struct MvlTopoTurn {
  double angle;
  double curvature;
  double change;
  int32_t code;
  double ratio;  // ellipses: minor over major
};
int mvl_topo_choose(MvlTopoTurn* candidate, const MvlTopoTurn* previous, MvlTopoTurn* best);

}  // extern "C"
