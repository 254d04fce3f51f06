// The contour engine's topology run as the topology entry drives it: the curves of a selection
// set collected into edges, then seeds taken from the reference point and loops walked until no
// seed is left (the edges a walk visited used afterwards). Two fields: separate cells (a square
// of four lines around a circle, 3 apart) and overlapping circles (radius 1, 1.5 apart), of
// 1,000, 2,000, 5,000 and 10,000 curves. Beside the tracing, on the same drawing: up to 2,000
// curves the host's boundary detection of its hatch command (KvEdBoundaryDetection: the same
// curves split where they cross and built into faces); the entries mvl_topo (every loop written
// as a polyline, grouped) and mvl_kontur around a point in the middle of the field (its
// completion is lazy: it completes only the edges around the point); for the cells also
// mvl_kontur in a frame around them, every cell an island. The written polylines and contours
// are erased again inside the timed runs.
//
// Aims, each printed with its verdict:
//   - the tracing not slower than the host's boundary detection (ratio at most 1), at 1,000 and
//     2,000 curves;
//   - mvl_kontur at most half of mvl_topo at every size (the lazy completion's point);
//   - growth from 1,000 to 10,000 curves at most 20 (n log n gives about 13, quadratic 100) for
//     the tracing, mvl_topo, mvl_kontur and mvl_kontur in a frame, in processor time, and for
//     the tracing also in callgrind's instructions.
// Every figure is processor time per run, the counts checked on every run. A growth's two
// figures come from runs in the drawings of 1,000 and 10,000 curves taken in turn (ten of the
// small to one of the large, after an untimed run in each), each until it has had half a
// second, so that what disturbs the machine meanwhile falls on both: the best of three runs of
// some milliseconds, as it was first taken, moved the growth from 6 to 28 between runs on a busy
// machine. The sizes between are repeated until they have had 0.2 s, the host's runs too (at
// least once: one over the circles takes a second or more). Every figure has a new drawing: a
// drawing keeps what the runs before erased, and every run's selection would walk it. The
// instructions are callgrind's, of one tracing run in a run of this program of its own (--count),
// the two sizes at once; they do not depend on what else the machine does, where the times of
// the large fields do (their data does not stay in the processor's caches). What the host and
// the module print on the command line (a module not loaded, prompts) is held back, so that the
// output is the tables alone. About 40 s on two cores, a quarter of it callgrind's.
//
//   contour_trace_bench [--no-callgrind]    the tables and the aims (--no-callgrind: times only)
//   contour_trace_bench cells|circles N     one run of each entry on that field of N curves alone
//                                           (for a profiler)
//   contour_trace_bench --count cells|circles N
//                                           one tracing run, for callgrind's count
#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <thread>
#include <tuple>
#include <utility>
#include <vector>

#include "bench_callgrind.h"
#include "bench_document.h"
#include "bench_process.h"
#include "bench_timing.h"
#include "korvane/db/kvdb_database.h"
#include "korvane/ed/host_command_hatch.h"
#include "korvane/ed/kved_documents.h"
#include "korvane/rx/host_output.h"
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

// The pick point of the contour search: in the middle of the field, inside a cell's square
// beside its circle, or at the centre of a circle.
double g_pick[3] = {0, 0, 0};

// A field of `curves` curves in the current drawing: cells of a square and a circle, or circles
// on a grid.
void makeField(bool cells, int curves) {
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

// The tracing as callgrind counts it: kept apart (not inlined) so that it can collect it alone.
[[gnu::noinline]] int measuredTracing() { return ours(); }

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

constexpr double kAtLeast = 0.5;        // seconds of processor time per figure of a growth
constexpr double kAloneAtLeast = 0.2;   // and of the sizes between
constexpr double kHostAtLeast = 0.2;
constexpr double kAimHost = 1, kAimKontur = 0.5, kAimGrowth = 20;
constexpr int kSmall = 1000, kLarge = 10000;
constexpr int kSizes[] = {kSmall, 2000, 5000, kLarge};

// What is timed: the tracing, mvl_topo, mvl_kontur, and mvl_kontur in a frame around the cells.
enum Measure { kTracing, kTopo, kKontur, kFramed };
int (*const kRun[4])() = {ours, topo, kontur, kontur};
const char* const kName[4] = {"tracing", "mvl_topo", "mvl_kontur", "mvl_kontur in a frame"};

// A field in a new drawing of its own (closed again with it): a drawing keeps the entities
// erased by the runs before, and the selection of every run would walk them.
struct Drawing {
  KvApDocument* doc = nullptr;
  double pick[3] = {0, 0, 0};

  Drawing(bool cells, int curves, bool framed) {
    doc = kvDocManagerPtr()->newDocument();
    if (!doc) std::abort();
    makeField(cells, curves);
    if (framed) frameField();
    std::copy(g_pick, g_pick + 3, pick);
  }
  ~Drawing() { kvDocManagerPtr()->closeDocument(doc); }
  Drawing(const Drawing&) = delete;
  Drawing& operator=(const Drawing&) = delete;

  // Makes it the drawing the runs work in.
  void enter() const {
    if (kvDocManagerPtr()->curDocument() != doc) kvDocManagerPtr()->activateDocument(doc);
    std::copy(pick, pick + 3, g_pick);
  }
};

// One run of run() in the drawing; every run must answer `expected`.
void checked(int (*run)(), int expected) {
  if (const int got = run(); got != expected) {
    std::fprintf(stderr, "runs disagree: %d and %d\n", expected, got);
    std::exit(1);
  }
}

// What the first run of run() answered: how many loops, polylines or contours.
int firstCount(int (*run)()) {
  const int count = run();
  if (count < 0) {
    std::fprintf(stderr, "a run failed\n");
    std::exit(1);
  }
  return count;
}

// A figure: processor seconds per run and what every run answered.
struct Figure {
  double seconds = 0;
  int count = 0;
};

// One measure on a field of one size: runs repeated until they have taken kAloneAtLeast seconds.
Figure alone(bool cells, int curves, Measure m) {
  const Drawing d(cells, curves, m == kFramed);
  Figure f;
  f.count = firstCount(kRun[m]);
  f.seconds = cpuPerRun([&] { checked(kRun[m], f.count); }, kAloneAtLeast);
  return f;
}

// One measure on the fields of kSmall and kLarge curves, for its growth: the runs in the two
// drawings taken in turn (ten of the small one to one of the large one, after one untimed run
// in each), each side until it has had kAtLeast seconds, so that what disturbs the machine
// meanwhile falls on both.
std::pair<Figure, Figure> inTurn(bool cells, Measure m) {
  constexpr int kRepeat = kLarge / kSmall;
  const Drawing small(cells, kSmall, m == kFramed), large(cells, kLarge, m == kFramed);
  Figure fs, fl;
  small.enter();
  fs.count = firstCount(kRun[m]);
  large.enter();
  fl.count = firstCount(kRun[m]);
  const auto timed = [m](const Drawing& d, int count, int repeat) {
    d.enter();
    checked(kRun[m], count);  // untimed: the first run in a drawing just made current is slower
    const double t0 = processSeconds();
    for (int i = 0; i < repeat; ++i) checked(kRun[m], count);
    return processSeconds() - t0;
  };
  const CpuPair p = cpuPairedSelfTimed([&] { return timed(small, fs.count, kRepeat); },
                                       [&] { return timed(large, fl.count, 1); }, kAtLeast);
  fs.seconds = p.ours / kRepeat;
  fl.seconds = p.ref;
  return {fs, fl};
}

// Processor time per run of the host's boundary detection on the field, repeated until it has
// taken kHostAtLeast seconds, at least once (one run over the circles takes a second or more).
double hostPerRun(bool cells, int curves) {
  const Drawing d(cells, curves, false);
  return cpuPerRun(host, kHostAtLeast, 1);
}

// Callgrind's instructions of one tracing run on the fields of kSmall and kLarge curves, each in
// a run of this program of its own (--count), the two at once; NAN where it failed.
bool g_callgrind = true;
std::pair<double, double> tracingInstructions(bool cells) {
  if (!g_callgrind) return {NAN, NAN};
  const auto count = [cells](int curves) {
    return callgrindInstructions({self(), "--count", cells ? "cells" : "circles", std::to_string(curves)},
                                 callgrindCountOptions("*measuredTracing*"));
  };
  double small = NAN;
  std::thread other([&] { small = count(kSmall); });
  const double large = count(kLarge);
  other.join();
  return {small, large};
}

// "0.066 (aim 1: met)" for a figure and the aim it should stay at or under.
std::string withAim(double value, double aim, const char* format) {
  char text[32];
  std::snprintf(text, sizeof text, format, value);
  char line[80];
  std::snprintf(line, sizeof line, "%s (aim %g: %s)", text, aim, verdict(value <= aim));
  return line;
}

// The table of one field: a row per size, then the growths.
void field(bool cells) {
  std::printf("\n%s\n", cells ? "Separate cells (a square of four lines around a circle, 3 apart)"
                              : "Overlapping circles (radius 1, 1.5 apart)");
  std::fflush(stdout);
  const auto [smallCount, largeCount] = tracingInstructions(cells);  // before the times: it takes two cores
  const int measures = cells ? 4 : 3;
  Figure f[4][4];  // [size][measure]
  for (int m = 0; m < measures; ++m) {
    std::tie(f[0][m], f[3][m]) = inTurn(cells, static_cast<Measure>(m));
    for (int i = 1; i < 3; ++i) f[i][m] = alone(cells, kSizes[i], static_cast<Measure>(m));
  }
  std::printf("%7s %6s %9s %9s  %-24s %9s %9s %10s %9s", "curves", "loops", "tracing", "host", "tracing/host",
              "mvl_topo", "polylines", "mvl_kontur", "contours");
  if (cells) std::printf(" %9s %9s", "in frame", "contours");
  std::printf("  kontur/topo\n");
  for (int i = 0; i < 4; ++i) {
    const Figure* r = f[i];
    // The host's detection takes seconds over the circles: only the two smaller sizes.
    char host[16] = "-";
    std::string vsHost = "-";
    if (kSizes[i] <= 2000) {
      const double th = hostPerRun(cells, kSizes[i]);
      std::snprintf(host, sizeof host, "%.2f", th * 1e3);
      vsHost = withAim(r[kTracing].seconds / th, kAimHost, "%.3f");
    }
    std::printf("%7d %6d %9.2f %9s  %-24s %9.2f %9d %10.2f %9d", kSizes[i], r[kTracing].count,
                r[kTracing].seconds * 1e3, host, vsHost.c_str(), r[kTopo].seconds * 1e3, r[kTopo].count,
                r[kKontur].seconds * 1e3, r[kKontur].count);
    if (cells) std::printf(" %9.2f %9d", r[kFramed].seconds * 1e3, r[kFramed].count);
    std::printf("  %s\n", withAim(r[kKontur].seconds / r[kTopo].seconds, kAimKontur, "%.2f").c_str());
  }
  std::printf("Growth from 1,000 to 10,000 curves, their runs taken in turn until each had %.1f s (n log n gives about "
              "13, quadratic 100):\n",
              kAtLeast);
  for (int m = 0; m < measures; ++m) {
    std::printf("  %-22s %s", kName[m], withAim(f[3][m].seconds / f[0][m].seconds, kAimGrowth, "%5.1f").c_str());
    if (m == kTracing && !std::isnan(smallCount + largeCount))
      std::printf("; by callgrind's instructions (%.0fM to %.0fM) %s", smallCount * 1e-6, largeCount * 1e-6,
                  withAim(largeCount / smallCount, kAimGrowth, "%.1f").c_str());
    std::printf("\n");
  }
}

}  // namespace

int main(int argc, char** argv) {
  benchStartDocument();
  KvHostOutputCapture quiet;  // the command line's notices and prompts
  if (argc == 3) {
    const bool cells = std::string(argv[1]) == "cells";
    makeField(cells, std::atoi(argv[2]));
    const int written = topo(), contours = kontur();
    if (cells) frameField();
    std::printf("mvl_topo %d polylines, mvl_kontur %d contours, in a frame %d\n", written, contours, cells ? kontur() : 0);
    return 0;
  }
  if (argc == 4 && std::string(argv[1]) == "--count") {
    // One tracing run counted by callgrind (see tracingInstructions).
    makeField(std::string(argv[2]) == "cells", std::atoi(argv[3]));
    return instrumentedCall([] { return measuredTracing(); }) > 0 ? 0 : 1;
  }
  g_callgrind = ::access("/usr/bin/valgrind", X_OK) == 0;
  if (argc == 2 && std::string(argv[1]) == "--no-callgrind") {
    g_callgrind = false;
  } else if (argc != 1) {
    std::fprintf(stderr, "usage: contour_trace_bench [--no-callgrind] | cells|circles N | --count cells|circles N\n");
    return 2;
  }
  std::printf("Contour tracing, processor time per run in ms\n");
  field(true);
  field(false);
  return 0;
}
