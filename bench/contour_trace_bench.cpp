// The contour engine's topology run as the topology entry drives it: the curves of a selection
// set collected into edges, then seeds taken from the reference point and loops walked until no
// seed is left (the edges a walk visited used afterwards). Two fields: separate cells (a square
// of four lines around a circle, 3 apart) and overlapping circles (radius 1, 1.5 apart), from
// 1,000 to 10,000 curves. Prints the time per size and the growth from 1,000 to 10,000 curves
// (n log n gives about 13, quadratic 100; aim: at most 20). Beside it, up to 2,000 curves, the
// host's boundary detection of its hatch command (KvEdBoundaryDetection: the same curves split
// where they cross and built into faces) on the same drawing, as a ratio (aim: not slower).
// Then the entries on the same fields: mvl_topo (every loop written as a polyline, grouped) and
// mvl_kontur around a point in the middle of the field (its completion is lazy, so it should
// stay well under mvl_topo); for the cells also mvl_kontur in a frame around them, every cell an
// island. The written polylines are erased again inside the timed runs.
//
// With a field ("cells" or "circles") and a number of curves as arguments: one run of each
// entry on that field alone (for a profiler).
//
// The tracing's figure is processor time per run, repeated until it has taken half a second
// (the loop count checked on every run): the best of three runs of some milliseconds, as it was
// first taken, moved the growth from 6 to 28 between runs on a busy machine. The host's figure is
// the processor time of one run (it takes seconds), the entries' the best of three runs. Prints
// the aims' verdicts: the tracing's growth, and ours beside the host's at 1,000 and 2,000 curves.
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "bench_document.h"
#include "bench_timing.h"
#include "korvane/db/kvdb_database.h"
#include "korvane/ed/host_command_hatch.h"
#include "korvm/hatch/hatch_services.h"
#include "korvm/hatch/contour_kernel.h"
#include "korvm/hatch/contour_loops.h"
#include "korvm/hatch/contour_records.h"
#include "korvm/hatch/contour_topo.h"

namespace {

KvDbBlockTableRecord* openSpace() {
  KvDbBlockTableRecord* space = nullptr;
  if (kvdbOpenObject(space, kvdbWorkingDatabase()->modelSpaceId(), KvDb::kForWrite) != Kv::eOk) std::abort();
  return space;
}

// Erases every entity of the model space.
void clearSpace() {
  kds_name all = {0, 0};
  if (kvedSSGet("X", nullptr, nullptr, nullptr, all) != RTNORM) return;
  mvl_topo_erase_set(all);
  kvedSSFree(all);
}

// The pick point of the contour search: in the middle of the field, inside a cell's square
// beside its circle, or at the centre of a circle.
double g_pick[3] = {0, 0, 0};

// A field of `curves` curves: cells of a square and a circle, or circles on a grid.
void makeField(bool cells, int curves) {
  clearSpace();
  KvDbBlockTableRecord* space = openSpace();
  const int items = cells ? curves / 5 : curves;
  const int side = static_cast<int>(std::ceil(std::sqrt(items)));
  const double middle = (side / 2) * (cells ? 3.0 : 1.5);
  g_pick[0] = g_pick[1] = middle + (cells ? 0.2 : 0.0);
  for (int k = 0; k < items; ++k) {
    const double x = (k % side) * (cells ? 3.0 : 1.5), y = (k / side) * (cells ? 3.0 : 1.5);
    if (cells) {
      const KvGePoint3d p[4] = {{x, y, 0}, {x + 2, y, 0}, {x + 2, y + 2, 0}, {x, y + 2, 0}};
      for (int i = 0; i < 4; ++i) benchAppend(space, new KvDbLine(p[i], p[(i + 1) % 4]));
      benchAppend(space, new KvDbCircle(KvGePoint3d(x + 1, y + 1, 0), 0.6));
    } else {
      benchAppend(space, new KvDbCircle(KvGePoint3d(x, y, 0), 1.0));
    }
  }
  space->close();
}

// A frame of four lines around the cells, the pick point in the gap beside the middle cell: the
// contour search then finds the frame with every cell's square an island.
void frameField() {
  KvDbBlockTableRecord* space = openSpace();
  const double lo = -5, hi = 2 * g_pick[0] + 10;
  const KvGePoint3d p[4] = {{lo, lo, 0}, {hi, lo, 0}, {hi, hi, 0}, {lo, hi, 0}};
  for (int i = 0; i < 4; ++i) benchAppend(space, new KvDbLine(p[i], p[(i + 1) % 4]));
  space->close();
  g_pick[0] = g_pick[1] = g_pick[0] - 0.7;
}

// One topology run over all curves of the drawing: the number of loops traced.
int ours() {
  kds_name all = {0, 0};
  if (kvedSSGet("X", nullptr, nullptr, nullptr, all) != RTNORM) return -1;
  MvlTopoContext c;
  mvl_topo_context_init(&c, all, nullptr, "*", MVL_KONTUR_NO_TEXTS | MVL_KONTUR_FIRST_SPLIT, 0.0);
  int loops = -1;
  if (mvl_topo_build_edges(&c) == 1) {
    loops = 0;
    c.reference[0] += 1.0;
    while (true) {
      double best = 1e49, near[3] = {0, 0, 0};
      MvlTopoEdge* seed = nullptr;
      mvl_topo_nearest_edge(&best, near, &seed, &c);
      if (!seed) break;
      MvlTopoLoop* loop = mvl_topo_new_loop();
      const int ok = mvl_topo_walk(seed, near, loop, &c, 0);
      mvl_topo_free_ring_unmark(loop);
      std::free(loop);
      for (MvlTopoEdge* e : c.visited) e->flags |= MVL_TOPO_USED;
      c.visited.clear();
      if (!ok) break;
      ++loops;
    }
  }
  mvl_topo_context_free(&c);
  kvedSSFree(all);
  return loops;
}

// The topology entry over all curves: the loops written (erased again for the next run).
int topo() {
  kds_name all = {0, 0};
  if (kvedSSGet("X", nullptr, nullptr, nullptr, all) != RTNORM) return -1;
  KvRbChain groups(mvl_topo(all, "*", 0));
  kvedSSFree(all);
  int loops = 0;
  for (resbuf* rb = groups.get(); rb; rb = rb->next)
    if (rb->restype == RTENAME) {
      ++loops;
      kvdbEntDel(rb->resval.name);
    }
  return loops;
}

// The contour search around the pick point: the contours written (erased again).
int kontur() {
  MvlKonturRequest r{};
  if (kvedSSGet("X", nullptr, nullptr, nullptr, r.input) != RTNORM) return -1;
  r.pick = g_pick;
  r.layers = "*";
  r.flags = MVL_KONTUR_NO_TEXTS;
  const int ok = mvl_kontur(&r);
  kvedSSFree(r.input);
  const int count = ok ? r.count : -1;
  if (r.result[0] || r.result[1]) {
    mvl_topo_erase_set(r.result);
    kvedSSFree(r.result);
  }
  mvl_kontur_items_free(&r.items, &r.count);
  return count;
}

int host() {
  KvEdBoundaryDetection detection(kvdbWorkingDatabase(), kvdbWorkingDatabase()->modelSpaceId(), KvGeVector3d(0, 0, 1));
  return detection.areaAround(KvGePoint2d(1, 1)) >= -1 ? 1 : 0;
}

double bestOfRuns(int runs, int (*run)(), int& count) {
  count = -2;
  return bestOf(runs, [&] {
    const int n = run();
    if (count != -2 && n != count) {
      std::fprintf(stderr, "runs disagree: %d and %d\n", count, n);
      std::exit(1);
    }
    count = n;
  });
}

}  // namespace

int main(int argc, char** argv) {
  benchStartDocument();
  if (argc == 3) {
    const bool cells = std::string(argv[1]) == "cells";
    makeField(cells, std::atoi(argv[2]));
    const int written = topo(), contours = kontur();
    if (cells) frameField();
    std::printf("mvl_topo %d polylines, mvl_kontur %d contours, in a frame %d\n", written, contours, cells ? kontur() : 0);
    return 0;
  }
  for (const bool cells : {true, false}) {
    std::printf("%s\n", cells ? "separate cells (square of four lines around a circle)" : "overlapping circles");
    double first[4] = {0, 0, 0, 0}, last[4] = {0, 0, 0, 0};
    for (const int n : {1000, 2000, 5000, 10000}) {
      makeField(cells, n);
      int loops = ours(), written = 0, contours = 0, framed = 0;
      const double t = cpuPerRun(
          [loops] {
            if (const int got = ours(); got != loops) {
              std::fprintf(stderr, "runs disagree: %d and %d loops\n", loops, got);
              std::exit(1);
            }
          },
          0.5);
      const double tt = bestOfRuns(3, topo, written);
      const double tk = bestOfRuns(3, kontur, contours);
      double tf = 0;
      if (cells) {
        frameField();
        tf = bestOfRuns(3, kontur, framed);
      }
      const double times[4] = {t, tt, tk, tf};
      for (int i = 0; i < 4; ++i) {
        if (n == 1000) first[i] = times[i];
        last[i] = times[i];
      }
      std::printf("  %6d curves: ours %9.4f s, %6d loops", n, t, loops);
      if (n <= 2000) {
        // Processor time as ours, of one run: it takes seconds.
        const double h0 = processSeconds();
        host();
        const double h = processSeconds() - h0;
        std::printf("; host boundary detection %9.4f s, ours/host %.3f (aim 1: %s)", h, t / h,
                    t <= h ? "met" : "not met");
      }
      std::printf("\n         mvl_topo %9.4f s, %6d polylines; mvl_kontur %9.4f s, %d contours; kontur/topo %.3f\n", tt,
                  written, tk, contours, tk / tt);
      if (cells) std::printf("         mvl_kontur in a frame around the cells %9.4f s, %d contours\n", tf, framed);
    }
    std::printf("  growth 1,000 -> 10,000: tracing %.1f (aim 20: %s), mvl_topo %.1f, mvl_kontur %.1f",
                last[0] / first[0], last[0] / first[0] <= 20 ? "met" : "not met", last[1] / first[1],
                last[2] / first[2]);
    if (cells) std::printf(", mvl_kontur in a frame %.1f", last[3] / first[3]);
    std::printf("\n");
  }
  return 0;
}
