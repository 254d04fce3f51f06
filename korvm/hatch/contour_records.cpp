// Allocation, lists and rings of the contour engine's records.
#include "korvm/hatch/contour_records.h"

#include <cstdlib>
#include <cstring>
#include <functional>

#include "mavren/mvl_heap.h"

namespace {

// Zeroed memory is the starting state the records rely on: links null, flags and numbers 0. No
// constructor runs, so T must stay a plain struct, and the block goes back through std::free, not
// delete.
template <typename T>
T* fresh() {
  return static_cast<T*>(std::calloc(1, sizeof(T)));
}

// Frees a singly linked list through its next field.
template <typename T>
void freeList(T** head) {
  if (!head) return;
  for (T* at = *head; at;) {
    // The link is read before the block that holds it is released.
    T* next = at->next;
    std::free(at);
    at = next;
  }
  *head = nullptr;
}

// Breaks the ring and frees its elements, calling visit on each first.
template <typename Visit>
void freeRing(MvlTopoLoop* loop, Visit visit) {
  if (!loop || !loop->handle) return;
  // The handle is the address of the last element's next field, so it lies inside the ring.
  // Writing null through it opens the ring, which is what ends the loop below, and this must
  // happen before any element is freed.
  MvlTopoLoopElement* first = *loop->handle;
  *loop->handle = nullptr;
  loop->handle = nullptr;
  for (MvlTopoLoopElement* at = first; at;) {
    MvlTopoLoopElement* next = at->next;
    visit(at);
    std::free(at);
    at = next;
  }
}

}  // namespace

extern "C" {

// The new split goes in front of next. On failure the result is null and next is untouched, so a
// caller that assigns straight to its head would lose the list.
MvlTopoSplit* mvl_topo_new_split(double value, MvlTopoNode* node, MvlTopoSplit* next) {
  MvlTopoSplit* s = fresh<MvlTopoSplit>();
  if (!s) return nullptr;
  s->value = value;
  s->node = node;
  s->next = next;
  return s;
}

MvlTopoLoopElement* mvl_topo_new_element(double sweep, MvlTopoLoopElement* next, MvlTopoNode* node) {
  MvlTopoLoopElement* e = fresh<MvlTopoLoopElement>();
  if (!e) return nullptr;
  e->sweep = sweep;
  e->next = next;
  e->node = node;
  return e;
}

MvlTopoNode* mvl_topo_new_node(const double* point) {
  MvlTopoNode* n = fresh<MvlTopoNode>();
  if (!n) return nullptr;
  if (point) {
    n->x = point[0];
    n->y = point[1];
    n->z = point[2];
  }
  return n;
}

MvlTopoTransform* mvl_topo_new_transform(const double matrix[4][4], MvlTopoTransform* next) {
  MvlTopoTransform* t = fresh<MvlTopoTransform>();
  if (!t) return nullptr;
  // Without a matrix the level holds all zeros, not the identity.
  if (matrix) std::memcpy(t->matrix, matrix, sizeof t->matrix);
  t->next = next;
  return t;
}

MvlTopoCandidate* mvl_topo_new_candidate(void) { return fresh<MvlTopoCandidate>(); }
MvlTopoLoop* mvl_topo_new_loop(void) { return fresh<MvlTopoLoop>(); }

void mvl_topo_free_splits(MvlTopoSplit** head) { freeList(head); }

// The edge's source curve is not freed and next is not followed; incidence entries that point to
// the edge are not removed.
void mvl_topo_free_edge(MvlTopoEdge** edge) {
  if (!edge || !*edge) return;
  mvl_topo_free_splits(&(*edge)->splits);
  std::free(*edge);
  *edge = nullptr;
}

void mvl_topo_free_ring(MvlTopoLoop* loop) {
  freeRing(loop, [](MvlTopoLoopElement*) {});
}

void mvl_topo_free_ring_unmark(MvlTopoLoop* loop) {
  freeRing(loop, [](MvlTopoLoopElement* e) {
    if (e->edge) e->edge->flags &= ~MVL_TOPO_IN_LOOP;
  });
}

void mvl_topo_mark_ring(MvlTopoLoop* loop) {
  if (!loop || !loop->handle) return;
  MvlTopoLoopElement* first = *loop->handle;
  MvlTopoLoopElement* at = first;
  do {
    if (at->edge) at->edge->flags |= MVL_TOPO_IN_LOOP;
    at = at->next;
  } while (at && at != first);
}

// Takes any element, whose old next is overwritten. With ring A, B the handle is &B.next;
// appending C sets C.next to A and B.next to C, then moves the handle to &C.next, so *handle is
// still A.
void mvl_topo_ring_append(MvlTopoLoop* loop, MvlTopoLoopElement* element) {
  if (!loop || !element) return;
  if (!loop->handle) {
    element->next = element;
  } else {
    element->next = *loop->handle;
    *loop->handle = element;
  }
  loop->handle = &element->next;
}

void mvl_topo_ring_pop(MvlTopoLoop* loop) {
  if (!loop || !loop->handle) return;
  MvlTopoLoopElement* first = *loop->handle;
  // A sole element holds the handle's target itself, so the handle must be cleared before the
  // free.
  if (first->next == first) {
    loop->handle = nullptr;
  } else {
    *loop->handle = first->next;
  }
  std::free(first);
}

void mvl_topo_free_loops(MvlTopoLoop** head) {
  if (!head) return;
  for (MvlTopoLoop* at = *head; at;) {
    MvlTopoLoop* next = at->next;
    mvl_topo_free_ring(at);
    std::free(at);
    at = next;
  }
  *head = nullptr;
}

void mvl_topo_append_loops(MvlTopoLoop** head, MvlTopoLoop* more) {
  if (!head) return;
  MvlTopoLoop** tail = head;
  while (*tail) tail = &(*tail)->next;
  *tail = more;
}

void mvl_topo_free_frames(MvlTopoEdge** head) {
  if (!head) return;
  for (MvlTopoEdge* at = *head; at;) {
    MvlTopoEdge* next = at->next;
    // This call sets at to null, hence the successor saved above.
    mvl_topo_free_edge(&at);
    at = next;
  }
  *head = nullptr;
}

void mvl_topo_free_nesting(MvlTopoTransform** transforms, MvlTopoInsert** inserts) {
  freeList(transforms);
  if (!inserts) return;
  for (MvlTopoInsert* at = *inserts; at;) {
    MvlTopoInsert* next = at->next;
    // The two texts come from the mvl heap, the level itself from calloc, so each needs its own
    // free function.
    mvl_free(at->layer);
    mvl_free(at->linetype);
    std::free(at);
    at = next;
  }
  *inserts = nullptr;
}

void mvl_topo_free_candidates(MvlTopoCandidate** head) { freeList(head); }

namespace {

// The order of a node's edges: by their geometry, and only edges alike in it by address. The
// walk takes the first of candidates that tie, so an order by address alone made the loops
// found depend on where the edges happened to be allocated (on the runs before).
bool edgeBefore(const MvlTopoEdge* a, const MvlTopoEdge* b) {
  if (a->kind != b->kind) return a->kind < b->kind;
  const double* const ka[] = {a->first, a->second, a->direction};
  const double* const kb[] = {b->first, b->second, b->direction};
  // Compares exactly, without tolerance; direction has only two values. Lines from (0,0,0) to
  // (5,0,0) and to (5,2,0) tie until k = 1, i = 1, where 0 < 2 puts the first ahead.
  for (int k = 0; k < 3; ++k)
    for (int i = 0; i < (k == 2 ? 2 : 3); ++i)
      if (ka[k][i] != kb[k][i]) return ka[k][i] < kb[k][i];
  // std::less orders pointers to unrelated blocks reliably, which a plain < does not promise.
  return std::less<const MvlTopoEdge*>()(a, b);
}

}  // namespace

int mvl_topo_add_incidence(MvlTopoNode* node, MvlTopoEdge* edge) {
  if (!node || !edge) return 0;
  MvlTopoIncidence** at = &node->edges;
  while (*at && edgeBefore((*at)->edge, edge)) at = &(*at)->next;
  // The walk stops at the first entry not before the edge, so a duplicate can only be here. This
  // holds only while the geometry of listed edges stays unchanged.
  if (*at && (*at)->edge == edge) return 1;
  MvlTopoIncidence* entry = fresh<MvlTopoIncidence>();
  if (!entry) return 0;
  entry->edge = edge;
  entry->next = *at;
  *at = entry;
  return 1;
}

// Only the entries are freed; the edges they point to live on.
void mvl_topo_free_node(MvlTopoNode* node) {
  if (!node) return;
  freeList(&node->edges);
  std::free(node);
}

}  // extern "C"
