// Region curves to loops (see region_loops.h): every curve becomes a topology edge that keeps
// it as its source, loops are traced from outside the curves, and the curves are written back
// in loop order.
#include "korvm/hatch/region_loops.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <vector>

#include "korvane/ge/kvge_nurb_curve2d.h"
#include "korvm/hatch/contour_loops.h"
#include "korvm/hatch/contour_topo.h"

namespace {

constexpr double kFar = 1e49;
constexpr double kSame = 1e-9;

using Curves = KvArray<KvGeCurve2d*>;

// A spline's edges: the straight chords from its start to its middle and on to its end, both
// keeping the spline. Two chords, so that a spline closed by the line between its ends does
// not make a loop of two straight pieces that lie on each other (a spike).
MvlTopoEdge* splineEdges(const KvGeSplineEnt2d* spline, MvlTopoContext* c) {
  const KvGeInterval range = spline->getInterval();
  const KvGePoint2d middle = spline->evalPoint(0.5 * (range.lowerBound() + range.upperBound()));
  const KvGeLineSeg2d halves[2] = {KvGeLineSeg2d(spline->startPoint(), middle), KvGeLineSeg2d(middle, spline->endPoint())};
  MvlTopoEdge* edges[2] = {nullptr, nullptr};
  for (int i = 0; i < 2; ++i) {
    edges[i] = mvl_topo_region_line(&halves[i], c);
    if (!edges[i]) {
      if (edges[0]) mvl_topo_free_edge(&edges[0]);
      return nullptr;
    }
    edges[i]->kind = 'N';
    edges[i]->source = const_cast<KvGeSplineEnt2d*>(spline);
  }
  edges[0]->next = edges[1];
  return edges[0];
}

// The edges of an open curve (linked through next); null when the curve gives none (another kind, a line whose ends
// coincide). Closed curves are set aside as loops of their own.
MvlTopoEdge* edgeOf(KvGeCurve2d* curve, MvlTopoContext* c, bool& closed) {
  closed = false;
  switch (curve->type()) {
    case KvGe::kLineSeg2d: {
      const auto* line = static_cast<const KvGeLineSeg2d*>(curve);
      if (line->startPoint().distanceTo(line->endPoint()) <= kSame) return nullptr;
      return mvl_topo_region_line(line, c);
    }
    case KvGe::kCircArc2d:
      closed = curve->isClosed();
      return closed ? nullptr : mvl_topo_region_arc(static_cast<const KvGeCircArc2d*>(curve), c);
    case KvGe::kEllipArc2d:
      closed = curve->isClosed();
      return closed ? nullptr : mvl_topo_region_ellipse(static_cast<const KvGeEllipArc2d*>(curve), c);
    default:
      if (!curve->isKindOf(KvGe::kSplineEnt2d)) return nullptr;
      closed = curve->isClosed();
      return closed ? nullptr : splineEdges(static_cast<const KvGeSplineEnt2d*>(curve), c);
  }
}

// The source curves of the ring's pieces, in ring order; the pieces of one spline name it once.
std::vector<KvGeCurve2d*> sourcesOf(const MvlTopoLoop* loop) {
  std::vector<KvGeCurve2d*> out;
  for (const MvlTopoLoopElement* e : mvl_topo_loop_elements(loop)) {
    if (!e->edge || !e->edge->source) continue;
    auto* curve = static_cast<KvGeCurve2d*>(e->edge->source);
    if (out.empty() || out.back() != curve) out.push_back(curve);
  }
  if (out.size() > 1 && out.front() == out.back()) out.pop_back();
  return out;
}

// A ring that passes one node twice (a figure of eight) keeps the part between the two
// passes, the first closed part of the walk; the edges of the other part go back to the
// untraced ones.
void splitFigureEight(MvlTopoLoop* loop) {
  std::vector<MvlTopoLoopElement*> ring = mvl_topo_loop_elements(loop);
  for (size_t j = 1; j < ring.size(); ++j)
    for (size_t i = 0; i < j; ++i) {
      if (ring[i]->node != ring[j]->node) continue;
      std::vector<MvlTopoLoopElement*> kept(ring.begin() + static_cast<long>(i), ring.begin() + static_cast<long>(j));
      for (size_t k = 0; k < ring.size(); ++k) {
        if (k >= i && k < j) continue;
        if (ring[k]->edge) ring[k]->edge->flags &= ~static_cast<uint32_t>(MVL_TOPO_IN_LOOP);
        std::free(ring[k]);
      }
      for (MvlTopoLoopElement* e : kept)
        if (e->edge) e->edge->flags |= MVL_TOPO_IN_LOOP;
      mvl_topo_loop_relink(loop, kept);
      return;
    }
}

// Takes the curve out of the array; false when it is not there.
bool takeOut(Curves& curves, KvGeCurve2d* curve) {
  int index = -1;
  if (!curves.find(curve, index)) return false;
  curves.removeAt(index);
  return true;
}

// The tracing: every walked loop to the front of the list; the curves of a failed walk to the
// no-loop list, which ends the tracing.
void traceLoops(MvlTopoContext* c, long limit, MvlTopoLoop** loops, std::vector<KvGeCurve2d*>& loose) {
  long count = 0;
  while (count <= limit) {
    double best = kFar, near[3] = {0, 0, 0};
    MvlTopoEdge* seed = nullptr;
    mvl_topo_nearest_edge(&best, near, &seed, c);
    if (!seed) return;
    // The walk starts at the seed's first split, not at the point nearest to the reference.
    if (!mvl_topo_complete_edge(seed, nullptr, c, 1)) return;
    MvlTopoLoop* loop = mvl_topo_new_loop();
    if (!loop) return;
    if (!mvl_topo_walk(seed, near, loop, c, 1) || !loop->handle) {
      for (KvGeCurve2d* curve : sourcesOf(loop)) loose.push_back(curve);
      mvl_topo_free_loop(loop);
      return;
    }
    splitFigureEight(loop);
    mvl_topo_loop_box(loop, c);
    for (MvlTopoLoopElement* e : mvl_topo_loop_elements(loop))
      if (e->edge) e->edge->flags |= MVL_TOPO_USED;
    c->visited.clear();
    loop->next = *loops;
    *loops = loop;
    ++count;
  }
}

}  // namespace

extern "C" {

int mvl_rgn_curves_to_loops(Curves& curves, KvArray<int>& loopStarts, KvArray<int>& flags) {
  loopStarts.removeAll();
  flags.removeAll();
  MvlTopoContext context;
  MvlTopoContext* c = &context;
  mvl_topo_context_init(c, nullptr, nullptr, nullptr, MVL_KONTUR_NO_PICK | MVL_KONTUR_BOXES | MVL_KONTUR_FIRST_SPLIT,
                        0.0);
  const long n = curves.length();
  const long limit = n * n + 1;

  std::vector<KvGeCurve2d*> closed, loose;
  for (int i = curves.length() - 1; i >= 0; --i) {
    KvGeCurve2d* curve = curves[i];
    if (!curve) continue;
    bool isClosed = false;
    MvlTopoEdge* e = edgeOf(curve, c, isClosed);
    if (isClosed) {
      closed.insert(closed.begin(), curve);
      curves.removeAt(i);
      continue;
    }
    while (e) {
      MvlTopoEdge* next = e->next;
      e->next = nullptr;
      if (!mvl_topo_file_edge(c, e)) {
        mvl_topo_free_edge(&e);
        if (next) mvl_topo_free_edge(&next);
        mvl_topo_context_free(c);
        for (KvGeCurve2d* back : closed) curves.append(back);
        return 0;
      }
      e = next;
    }
  }
  c->reference[0] += 1.0;

  MvlTopoLoop* loops = nullptr;
  traceLoops(c, limit, &loops, loose);

  Curves ordered;
  for (MvlTopoLoop* loop = loops; loop; loop = loop->next) {
    const std::vector<KvGeCurve2d*> before = sourcesOf(loop);
    mvl_topo_remove_spikes(loop);
    std::vector<KvGeCurve2d*> after = sourcesOf(loop);
    for (KvGeCurve2d* curve : before)
      if (std::find(after.begin(), after.end(), curve) == after.end()) loose.push_back(curve);
    const int start = ordered.length();
    for (KvGeCurve2d* curve : after)
      if (takeOut(curves, curve)) ordered.append(curve);
    if (ordered.length() == start) continue;
    loopStarts.append(start);
    for (int k = start; k < ordered.length(); ++k) flags.append(1);
  }
  mvl_topo_free_loops(&loops);
  mvl_topo_context_free(c);

  // What no loop took, with the curves of failed walks and spikes (each once).
  Curves rest;
  for (KvGeCurve2d* curve : loose)
    if (takeOut(curves, curve)) rest.append(curve);
  for (KvGeCurve2d* curve : curves) rest.append(curve);
  curves = ordered;
  for (KvGeCurve2d* curve : closed) {
    loopStarts.append(curves.append(curve));
    flags.append(1);
  }
  for (KvGeCurve2d* curve : rest) {
    curves.append(curve);
    flags.append(0);
  }
  return 1;
}

}  // extern "C"
