// Texts inside a contour: the frames drawn around them become lines on the contour layer whose
// outlines are traced by a run of their own; mvl_kontur hands the contour and those outlines to
// the hatch-behaviour module, which cuts the text areas out, and traces the result anew (the
// rebuild). Each of these runs keeps its state in its own context.
#include <algorithm>
#include <cstdlib>

#include "korvane/db/kvdb.h"
#include "korvane/ed/input/kved_input.h"
#include "korvane/ed/kved_commands.h"
#include "korvm/base/block_attr_helpers.h"
#include "korvm/base/entity_access.h"
#include "korvm/base/late_bound.h"
#include "korvm/hatch/contour_kernel.h"
#include "korvm/hatch/contour_loops.h"
#include "korvm/input/selection_sets.h"
#include "mavren/mvl_msg.h"
#include "mavren/mvl_output.h"

namespace {

constexpr double kFar = 1e49;

bool named(const kds_name set) { return set[0] || set[1]; }

bool addTo(kds_name set, const kds_name name) {
  if (named(set)) return kvedSSAdd(name, set, set) == RTNORM;
  return kvedSSAdd(name, nullptr, set) == RTNORM;
}

// A frame edge outside the box (in x or y).
bool outside(const MvlTopoEdge* f, const double* box) {
  const double x0 = std::min(f->first[0], f->second[0]), x1 = std::max(f->first[0], f->second[0]);
  const double y0 = std::min(f->first[1], f->second[1]), y1 = std::max(f->first[1], f->second[1]);
  return x1 < box[0] || box[2] < x0 || y1 < box[1] || box[3] < y0;
}

// The frame edge as a LINE in the drawing with the contour layer's data; its name into out.
bool frameLine(const MvlTopoEdge* f, MvlEntityLayerData* data, kds_name out) {
  double a[3], b[3];
  if (!mvl_ucs2wcs(a, f->first) || !mvl_ucs2wcs(b, f->second)) return false;
  KvRbChain list(kvutBuildList(RTDXF0, "LINE", 8, data ? data->layer : "0", 10, a, 11, b, RTNONE));
  if (!list) return false;
  if (data && !mvl_layl2e(data, list.inout())) return false;
  return kvdbEntMakeX(list.get(), out) == RTNORM;
}

}  // namespace

extern "C" {

void mvl_kontur_erase_free(kds_name set, int registered) {
  if (!named(set)) return;
  mvl_topo_erase_set(set);
  if (registered) {
    mvl_ssfree(set);
  } else {
    kvedSSFree(set);
  }
  set[0] = set[1] = 0;
}

int mvl_kontur_textframes(const MvlTopoLoop* loop, MvlKonturRun* run) {
  MvlTopoContext* c = &run->topo;
  if (!c->frames || !run->frameSet) return 1;
  const bool clip = loop && (c->flags & MVL_KONTUR_CLIPPED) && (c->flags & MVL_KONTUR_BOXES);
  MvlEntityLayerData data;
  const bool haveLayer = mvl_laynth("CON1", &data, 0) == 1 && data.layer;
  kds_name lines = {0, 0};
  bool ok = true;
  for (const MvlTopoEdge* f = c->frames; f && ok; f = f->next) {
    if (clip && outside(f, loop->box)) continue;
    kds_name name = {0, 0};
    ok = frameLine(f, haveLayer ? &data : nullptr, name) && addTo(lines, name);
  }
  if (haveLayer) mvl_entdat_free(&data);
  int result = ok ? 1 : 0;
  if (ok && named(lines)) {
    result = mvl_kontur_trace_frames(lines, (c->flags & MVL_KONTUR_DEBUG_NODES) | 0x16u, *run->frameSet);
    if (!result) mvl_topo_erase_set(*run->frameSet);
  }
  mvl_kontur_erase_free(lines, 0);
  return result;
}

int mvl_kontur_rebuild(const kds_name input, kds_name result, int* count, MvlKonturItem** items) {
  MvlKonturRun run;
  mvl_topo_context_init(&run.topo, input, nullptr, nullptr, MVL_KONTUR_NO_PICK | MVL_KONTUR_BOXES, 0.0);
  run.boundary = reinterpret_cast<kds_name*>(result);
  MvlTopoContext* c = &run.topo;
  int ok = mvl_topo_build_edges(c) != 0;
  if (ok) {
    c->reference[0] += 1.0;
    while (true) {
      double best = kFar, near[3] = {0, 0, 0};
      MvlTopoEdge* seed = nullptr;
      mvl_topo_nearest_edge(&best, near, &seed, c);
      if (!seed) break;
      MvlTopoLoop* loop = mvl_topo_new_loop();
      if (!loop) break;
      if (!mvl_topo_walk(seed, near, loop, c, 1) || !loop->handle || mvl_topo_loop_is_spikes(loop)) {
        mvl_topo_free_loop(loop);
        break;
      }
      mvl_topo_loop_box(loop, c);
      loop->next = run.loops;
      run.loops = loop;
      for (MvlTopoEdge* e : c->visited) e->flags |= MVL_TOPO_USED;
      c->visited.clear();
    }
    if (!run.loops) {
      const char* text = nullptr;
      if (mvl_msg("mvlhatch", 1, &text) == 1 && text) mvl_prompt(text);
    }
    mvl_topo_rebuild_classify(&run.loops);
    for (MvlTopoLoop* l = run.loops; l && ok; l = l->next) {
      ok = mvl_topo_merge_pieces(l, &run);
      if (ok) mvl_topo_write_contour(l, &run, items, count);
    }
  }
  if (!ok && result) mvl_topo_erase_set(result);
  mvl_kontur_run_free(&run);
  return ok;
}

int mvl_kontur_cut_texts(MvlKonturRequest* r, kds_name s1, kds_name s2) {
  // Cutting text areas is the hatch-behaviour module's work: without it the contour comes back
  // whole, as when no text lies inside.
  if (mvl_bh_load_module() != 1) {
    r->result[0] = s1[0], r->result[1] = s1[1];
    mvl_kontur_erase_free(s2, 0);
    return 1;
  }
  kds_name last = {0, 0}, k = {0, 0}, a = {0, 0}, b = {0, 0}, cset = {0, 0}, d = {0, 0};
  const double origin[3] = {0, 0, 0};
  // Any failure on this path answers 0, whatever a yes/no question answered before.
  int result = 0;
  bool ok = mvl_last(last) == 1 &&
            kvedCommand(RTSTR, "_.COPY", RTPICKS, s1, RTSTR, "", RT3DPOINT, origin, RT3DPOINT, origin, RTNONE) ==
                RTNORM &&
            mvl_collect(last, k, 0) == 1;
  ok = ok && mvl_ssadd(a, nullptr, 1) == 1 && mvl_ssadd(b, nullptr, 1) == 1 && mvl_ssadd(cset, nullptr, 1) == 1 &&
       mvl_ssadd(d, nullptr, 1) == 1;
  ok = ok && mvlbehi_hide(s2, s1, a, b, 0x40, 0, 0) != 0 && mvlbehi_hide(k, s2, d, cset, 0x40, 0, 0) != 0;
  if (ok) {
    mvl_kontur_items_free(&r->items, &r->count);
    int32_t n = 0;
    ok = kvedSSLength(cset, &n) != RTNORM || n == 0 || mvl_ssadd(a, cset, 0) == 1;
    if (ok) result = mvl_kontur_rebuild(a, r->result, &r->count, &r->items);
  }
  if (!result) {
    mvl_kontur_items_free(&r->items, &r->count);
    mvl_kontur_erase_free(r->result, 0);
  }
  mvl_kontur_erase_free(b, 1);
  mvl_kontur_erase_free(d, 1);
  mvl_kontur_erase_free(k, 1);
  mvl_kontur_erase_free(s1, 0);
  mvl_kontur_erase_free(s2, 0);
  mvl_kontur_erase_free(a, 1);
  mvl_kontur_erase_free(cset, 1);
  return result;
}

}  // extern "C"
