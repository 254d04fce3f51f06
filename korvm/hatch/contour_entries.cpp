// The contour engine's entries: one run (seeds, walks, classification, stop rules and output),
// the contour search around a pick point (mvl_kontur) with the cutting of text areas, the
// topology of a selection (mvl_topo); their script functions are contour_entries_script.cpp.
#include <cmath>
#include <cstdlib>
#include <string>

#include "korvane/db/kvdb.h"
#include "korvane/ed/input/kved_input.h"
#include "korvane/ed/kved_commands.h"
#include "korvm/base/entity_access.h"
#include "korvm/base/late_bound.h"
#include "korvm/hatch/contour_kernel.h"
#include "korvm/hatch/contour_loops.h"
#include "korvm/hatch/hatch_unit_internal.h"
#include "korvm/input/message_boxes.h"
#include "mavren/mvl_heap.h"
#include "mavren/mvl_msg.h"
#include "mavren/mvl_output.h"

namespace {

constexpr char kCatalogue[] = "mvlhatch";
constexpr double kFar = 1e49;

void printMessage(int number) {
  const char* text = nullptr;
  if (mvl_msg(kCatalogue, static_cast<int16_t>(number), &text) == 1 && text) mvl_prompt(text);
}

bool enclosing(const MvlTopoLoop* loop) { return loop->turning <= 0; }

// The edges a walk visited take no further part.
void useVisited(MvlTopoContext* c) {
  for (MvlTopoEdge* e : c->visited) e->flags |= MVL_TOPO_USED;
  c->visited.clear();
}

// The edges of the loop take no further part; the loop keeps its ring.
void useLoopEdges(MvlTopoLoop* loop) {
  if (!loop->handle) return;
  MvlTopoLoopElement* first = *loop->handle;
  MvlTopoLoopElement* e = first;
  do {
    if (e->edge) e->edge->flags = (e->edge->flags | MVL_TOPO_USED) & ~static_cast<uint32_t>(MVL_TOPO_IN_LOOP);
    e = e->next;
  } while (e != first);
}

// Every edge outside the box of the enclosing loop (in x or y) takes no further part.
void useOutside(MvlTopoContext* c, const double* box) {
  for (MvlTreeNode* root : {c->tallMin, c->wideMin})
    for (MvlTreeNode* n = mvl_tree_leftmost(root); n; n = mvl_tree_successor(n)) {
      auto* e = static_cast<MvlTopoEdge*>(n->payload);
      if (e->box[2] < box[0] || box[2] < e->box[0] || e->box[3] < box[1] || box[3] < e->box[1])
        e->flags |= MVL_TOPO_USED;
    }
}

struct Seed {
  MvlTopoEdge* edge = nullptr;
  double near[3] = {0, 0, 0};
};
bool nextSeed(MvlTopoContext* c, Seed& s) {
  double best = kFar;
  s.edge = nullptr;
  mvl_topo_nearest_edge(&best, s.near, &s.edge, c);
  return s.edge != nullptr;
}

bool named(const kds_name set) { return set[0] || set[1]; }

bool filled(const kds_name set) {
  int32_t n = 0;
  return named(set) && kvedSSLength(set, &n) == RTNORM && n > 0;
}

// Seeds, walks and the contour-search classification into run.loops (the stages 7 and 8 of a
// run); stops by the flags' rules.
void traceContours(MvlKonturRun& run, int answer) {
  MvlTopoContext* c = &run.topo;
  bool clipped = false;
  Seed seed;
  while (nextSeed(c, seed)) {
    MvlTopoLoop* head = run.loops;
    if (head && enclosing(head) && mvl_topo_point_in_loop(seed.near, head) == -1) {
      seed.edge->flags |= MVL_TOPO_USED;
      continue;
    }
    MvlTopoLoop* loop = mvl_topo_new_loop();
    if (!loop) break;
    const int walked = mvl_topo_walk(seed.edge, seed.near, loop, c, 0);
    if (!walked || !loop->handle) {
      mvl_topo_free_loop(loop);
      useVisited(c);
      break;
    }
    if (c->flags & MVL_KONTUR_DIAGNOSE) mvl_topo_diagnose(loop, answer);
    if (c->flags & MVL_KONTUR_SPIKES) mvl_topo_remove_spikes(loop);
    // A walk there and back along open curves encloses nothing: no loop.
    if (!loop->handle || mvl_topo_loop_is_spikes(loop)) {
      mvl_topo_free_loop(loop);
      useVisited(c);
      continue;
    }
    mvl_topo_add_loop(&run.loops, loop, c);
    head = run.loops;
    const uint32_t f = c->flags;
    if ((f & MVL_KONTUR_STOP) &&
        (!(f & (MVL_KONTUR_MUST_ENCLOSE | MVL_KONTUR_ISLANDS)) || ((f & MVL_KONTUR_MUST_ENCLOSE) && enclosing(head)) ||
         ((f & MVL_KONTUR_ISLANDS) && (!enclosing(head) || head->next)))) {
      useVisited(c);
      break;
    }
    const bool justClipped = !clipped && enclosing(head) && (f & MVL_KONTUR_BOXES);
    useVisited(c);
    if (justClipped) {
      clipped = true;
      c->flags |= MVL_KONTUR_CLIPPED;
      useOutside(c, head->box);
    }
  }
}

// The output stage: messages 1 and 2, the text frames, then every loop merged and written
// (enclosing loops skipped with 0x101, islands with 0x81). With items null the loops are
// written as plain polylines and nothing found is not said (the frame tracing). 1, or 0 on
// failure.
int writeContours(MvlKonturRun& run, bool picked, MvlKonturItem** items, int* count) {
  MvlTopoLoop* head = run.loops;
  const uint32_t f = run.topo.flags;
  if (!head || ((f & MVL_KONTUR_ISLANDS) && enclosing(head) && !head->next)) {
    // Frames that close no loop (cut off at the contour's box) leave the texts in the contour
    // found: "not found" is the search's answer alone.
    if (items) printMessage(1);
    return 1;
  }
  if (picked && (f & MVL_KONTUR_MUST_ENCLOSE) && !enclosing(head)) {
    printMessage(2);
    return 1;
  }
  if (items && !mvl_kontur_textframes(enclosing(head) ? head : nullptr, &run)) return 0;
  constexpr uint32_t kNoEnclosing = MVL_KONTUR_STOP | MVL_KONTUR_ISLANDS, kNoIslands = MVL_KONTUR_STOP | MVL_KONTUR_MUST_ENCLOSE;
  for (MvlTopoLoop* l = head; l; l = l->next) {
    if ((f & (enclosing(l) ? kNoEnclosing : kNoIslands)) == (enclosing(l) ? kNoEnclosing : kNoIslands)) continue;
    if (!mvl_topo_merge_pieces(l, &run)) return 0;
    if (items) {
      mvl_topo_write_contour(l, &run, items, count);
    } else if (!mvl_topo_write_polyline(l, &run)) {
      return 0;
    }
  }
  return 1;
}

}  // namespace

extern "C" {

void mvl_kontur_run_free(MvlKonturRun* run) {
  mvl_topo_free_loops(&run->loops);
  mvl_topo_context_free(&run->topo);
  for (MvlTopoNode* n : run->madeNodes) mvl_topo_free_node(n);
  run->madeNodes.clear();
}

int mvl_kontur_trace_frames(const kds_name input, uint32_t flags, kds_name boundary) {
  MvlKonturRun run;
  mvl_topo_context_init(&run.topo, input, nullptr, nullptr, flags & 0x18603FFu, 0.0);
  run.boundary = reinterpret_cast<kds_name*>(boundary);
  int result = mvl_topo_build_edges(&run.topo) != 0;
  if (result) {
    run.topo.reference[0] += 1.0;
    traceContours(run, 0);
    result = writeContours(run, false, nullptr, nullptr);
  }
  mvl_kontur_run_free(&run);
  return result;
}

int mvl_kontur_engine(const kds_name input, double* pick, const char* layers, uint32_t flags, double gap,
                      int* count, MvlKonturItem** items, kds_name boundary, kds_name frameSet, int answer) {
  flags &= MVL_KONTUR_CALLER_MASK;
  if ((flags & MVL_KONTUR_NO_TEXTS) && (flags & MVL_KONTUR_FRAMES_ONLY))
    flags = (flags & ~static_cast<uint32_t>(MVL_KONTUR_NO_TEXTS)) | MVL_KONTUR_RELATIVE_GAP;
  MvlKonturRun run;
  mvl_topo_context_init(&run.topo, input, pick, layers, flags, gap);
  run.boundary = reinterpret_cast<kds_name*>(boundary);
  run.frameSet = reinterpret_cast<kds_name*>(frameSet);
  MvlTopoContext* c = &run.topo;
  int result = 1;
  // The object pass (texts of symbols and dimensions) comes first: its frames lead the list.
  const int built = mvl_topo_collect_objects(c, nullptr, nullptr) ? mvl_topo_build_edges(c) : 0;
  if (built == 0) {
    result = 0;
  } else if (c->flags & MVL_KONTUR_FRAMES_ONLY) {
    c->flags &= MVL_KONTUR_RELATIVE_GAP | MVL_KONTUR_FRAMES_ONLY;
    result = mvl_kontur_textframes(nullptr, &run);
  } else {
    if (c->flags & MVL_KONTUR_NO_PICK) c->reference[0] += 1.0;
    traceContours(run, answer);
    result = writeContours(run, pick != nullptr, items, count);
  }
  if (!result) {
    if (boundary && named(boundary)) mvl_topo_erase_set(boundary);
    if (frameSet && named(frameSet)) mvl_topo_erase_set(frameSet);
  }
  mvl_kontur_run_free(&run);
  return result;
}

int mvl_kontur(MvlKonturRequest* r) {
  if (!r) return 0;
  r->count = 0;
  r->items = nullptr;
  int answer = 0;
  if (r->flags & MVL_KONTUR_DIAGNOSE) {
    const char* text = nullptr;
    if (mvl_msg(kCatalogue, 56, &text) == 1 && text) answer = mvl_dclyesno(nullptr, 1, "%s", text) == 1 ? 1 : 0;
  }
  kds_name s1 = {0, 0}, s2 = {0, 0};
  if (kvedSSAdd(nullptr, nullptr, s1) != RTNORM) return 0;
  const int ran = mvl_kontur_engine(r->input, r->pick, r->layers, r->flags, r->gap, &r->count, &r->items, s1, s2,
                                    answer);
  if (!ran) {
    mvl_kontur_items_free(&r->items, &r->count);
    kvedSSFree(s1);
    if (s2[0] || s2[1]) kvedSSFree(s2);
    return 0;
  }
  if (filled(s1) && filled(s2)) return mvl_kontur_cut_texts(r, s1, s2);
  if ((r->flags & MVL_KONTUR_FRAMES_ONLY) && !filled(s1)) {
    r->result[0] = s2[0], r->result[1] = s2[1];
    mvl_kontur_items_free(&r->items, &r->count);
    r->count = 1;
    mvl_kontur_erase_free(s1, 0);
  } else {
    r->result[0] = s1[0], r->result[1] = s1[1];
    mvl_kontur_erase_free(s2, 0);
  }
  return 1;
}

resbuf* mvl_topo(const kds_name input, const char* layers, int flags) {
  MvlKonturRun run;
  mvl_topo_context_init(&run.topo, input, nullptr, layers,
                        (static_cast<uint32_t>(flags) & 0x62u) | 0x12014u, 0.0);
  // The written polylines are kept in the run's list only: a selection set of them would serve
  // nothing and cost a search through it for every one added.
  MvlTopoContext* c = &run.topo;
  resbuf* list = nullptr;
  bool ok = mvl_topo_build_edges(c) != 0;
  if (ok) {
    c->reference[0] += 1.0;
    Seed seed;
    while (nextSeed(c, seed)) {
      MvlTopoLoop* loop = mvl_topo_new_loop();
      if (!loop) break;
      if (!mvl_topo_walk(seed.edge, seed.near, loop, c, 0) || !loop->handle) {
        // A walk that finds no way back leaves its edges; the others are still traced.
        mvl_topo_free_loop(loop);
        seed.edge->flags |= MVL_TOPO_USED;
        useVisited(c);
        continue;
      }
      if (c->flags & MVL_KONTUR_SPIKES) mvl_topo_remove_spikes(loop);
      if (!loop->handle || mvl_topo_loop_is_spikes(loop)) {
        // Edges visited by earlier loops are no longer in the visited list: without its seed
        // used, the same walk there and back would come again and again.
        mvl_topo_free_loop(loop);
        seed.edge->flags |= MVL_TOPO_USED;
        useVisited(c);
        continue;
      }
      mvl_topo_add_topo_loop(&run.loops, loop, c);
      useLoopEdges(loop);
      c->visited.clear();
    }
  }
  if (ok && !run.loops) printMessage(1);
  if (ok && run.loops) {
    KvRbChain chain;
    KvRbAppender out(chain);
    out.add(RTLB);
    bool opened = true;
    for (MvlTopoLoop* l = run.loops; l && ok; l = l->next) {
      if (l->turning < 0 && !opened) {
        out.add(RTLE);
        out.add(RTLB);
      }
      opened = false;
      ok = mvl_topo_merge_pieces(l, &run) && mvl_topo_write_polyline(l, &run);
      if (resbuf* rb = ok ? out.add(RTENAME) : nullptr) {
        rb->resval.name[0] = run.written.back()[0];
        rb->resval.name[1] = run.written.back()[1];
      }
    }
    out.add(RTLE);
    ok = ok && !out.failed();
    if (ok) list = chain.release();
    if (!ok) {
      for (const auto& w : run.written) {
        const kds_name n = {w[0], w[1]};
        kvdbEntDel(n);
      }
    }
  }
  mvl_kontur_run_free(&run);
  return list;
}

}  // extern "C"
