// The records of the contour engine: the items of a contour search, the topology edges and their
// split points, the shared nodes, the traced loops and their elements, the candidates of a walk
// and the nesting levels of block references; with the list, ring and allocation helpers that
// work on them. Records are heap blocks (calloc/free); every free function sets its head to null.
#pragma once

#include <cstdint>

#include "korvane/db/resbuf.h"

// One written contour: the index of its first entity in the order of writing, and its kind (1
// an enclosing loop, 0 an island or a text frame).
struct MvlKonturItem {
  int32_t start;
  int32_t kind;
};

struct MvlTopoNode;
struct MvlTopoEdge;

// Flags of an edge.
enum : uint32_t {
  MVL_TOPO_COMPLETE = 0x4000,   // its split points are complete
  MVL_TOPO_VISITED = 0x8000,    // a walk reached it
  MVL_TOPO_USED = 0x80000,      // it takes no further part
  MVL_TOPO_MARK_MAX = 0x100000, // transient marks of the candidate search
  MVL_TOPO_MARK_MIN = 0x200000,
  MVL_TOPO_IN_LOOP = 0x400000,  // it belongs to the loop being traced
};

// A point where an edge is cut, in the edge's list, sorted along it once the edge is complete.
struct MvlTopoSplit {
  double value;            // sweep (arcs) or tangent turn (ellipses) to the next split; the sort key before
  double tangent[2];       // unit direction of the edge here, in its forward sense
  double curvature;        // lines 0, arcs 1 / radius
  double curvatureChange;  // ellipses: the derivative of the curvature along the curve
  int32_t code;            // 2 line, 3 arc; ellipses 0, 1 at a major-axis end, -1 at a minor-axis end
  MvlTopoSplit* next;
  MvlTopoNode* node;
};

// An entry of a node's incidence list.
struct MvlTopoIncidence {
  MvlTopoIncidence* next;
  MvlTopoEdge* edge;
};

// A shared point of the graph (x and y within 1e-9 are one node; z is not compared).
struct MvlTopoNode {
  double x, y, z;
  MvlTopoIncidence* edges;  // by the edges' geometry (alike ones by address), each once
};

// One topology edge, in the coordinates of the search.
struct MvlTopoEdge {
  uint32_t flags;
  char kind;            // 'L' line, 'A' circular arc, 'E' elliptical arc, 'N' segment of a region path
  double first[3];      // L, N: start; A, E: centre
  double second[3];     // L, N: end; A: start angle, end angle, radius; E: start, end parameter, ratio
  double direction[2];  // L, N: unit direction; E: the major axis (its length the major radius)
  double distance;      // from the reference point
  double box[4];        // min x, min y, max x, max y, widened by 2e-9
  void* source;         // the 2-D curve of a region-path edge; null otherwise
  MvlTopoEdge* next;    // a builder's result list, the text-frame list
  MvlTopoSplit* splits;
  kds_name entity;      // the drawing entity it came from; zero when none
};

// One piece of a traced loop, in a ring.
struct MvlTopoLoopElement {
  double sweep;  // signed, in the direction of travel; 0 for straight pieces
  MvlTopoEdge* edge;
  MvlTopoLoopElement* next;
  MvlTopoNode* node;  // where the piece starts
};

// A traced loop.
struct MvlTopoLoop {
  double turning;                 // about -2 pi enclosing, +2 pi traced from outside
  MvlTopoLoopElement** handle;    // the last element's next field (*handle is the first); null when empty
  MvlTopoLoop* next;
  double box[4];
  double reach;  // set with the box: farther than this outside it no point lies on the loop
};

// A piece that a walk may take at a node: along the edge from one split to the next or back.
struct MvlTopoCandidate {
  MvlTopoEdge* edge;
  MvlTopoSplit* from;   // the split at the node
  MvlTopoSplit* to;     // the split the piece leads to
  int32_t forward;      // 1 along the edge's sense, 0 against it
  double angle;         // counter-clockwise from the outgoing direction to the back-direction
  double sweep;         // signed sweep of the piece
  double curvature;
  double curvatureChange;
  int32_t code;
  MvlTopoCandidate* next;
};

// A transformation level of block nesting (row convention), newest first.
struct MvlTopoTransform {
  double matrix[4][4];
  MvlTopoTransform* next;
};

// An insert level of block nesting, newest first. Texts are heap texts (mvl_strdup).
struct MvlTopoInsert {
  kds_name insert;
  char* layer;             // effective layer ("0" takes the parent's)
  int16_t colour;          // 256 by layer; 0 takes the parent's
  int16_t lineweight;      // -1 when missing; -2 takes the parent's
  char* linetype;
  int16_t attributesFollow;
  int16_t row, column;     // counters of a multiple insert
  MvlTopoInsert* next;
};

extern "C" {

// --- Allocation (null when memory runs out) ---
MvlTopoSplit* mvl_topo_new_split(double value, MvlTopoNode* node, MvlTopoSplit* next);
MvlTopoLoopElement* mvl_topo_new_element(double sweep, MvlTopoLoopElement* next, MvlTopoNode* node);
MvlTopoNode* mvl_topo_new_node(const double* point);
MvlTopoTransform* mvl_topo_new_transform(const double matrix[4][4], MvlTopoTransform* next);
MvlTopoCandidate* mvl_topo_new_candidate(void);
MvlTopoLoop* mvl_topo_new_loop(void);

// --- Lists and rings ---
void mvl_topo_free_splits(MvlTopoSplit** head);
// Frees an edge and its split list.
void mvl_topo_free_edge(MvlTopoEdge** edge);
// The loop's element ring (broken first); the loop stays, empty.
void mvl_topo_free_ring(MvlTopoLoop* loop);
// The same, clearing MVL_TOPO_IN_LOOP on every element's edge.
void mvl_topo_free_ring_unmark(MvlTopoLoop* loop);
// Sets MVL_TOPO_IN_LOOP on every element's edge.
void mvl_topo_mark_ring(MvlTopoLoop* loop);
// Appends the element behind the last one (the ring closed through it).
void mvl_topo_ring_append(MvlTopoLoop* loop, MvlTopoLoopElement* element);
// Removes the first element of the ring and frees it; the handle becomes null with the last.
void mvl_topo_ring_pop(MvlTopoLoop* loop);
// A loop list with the rings.
void mvl_topo_free_loops(MvlTopoLoop** head);
// Appends the list more behind the list at head.
void mvl_topo_append_loops(MvlTopoLoop** head, MvlTopoLoop* more);
// The text-frame list (edges linked through next), split lists included.
void mvl_topo_free_frames(MvlTopoEdge** head);
// The nesting stacks; the texts of the insert levels too.
void mvl_topo_free_nesting(MvlTopoTransform** transforms, MvlTopoInsert** inserts);
void mvl_topo_free_candidates(MvlTopoCandidate** head);
// Puts the edge into the node's incidence list (in its order, once). 1, or 0 when
// memory runs out.
int mvl_topo_add_incidence(MvlTopoNode* node, MvlTopoEdge* edge);
// The node with its incidence list.
void mvl_topo_free_node(MvlTopoNode* node);

}  // extern "C"
