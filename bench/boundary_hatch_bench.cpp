// The host's BHATCH at one point in drawings of 10,000, 40,000 and 100,000 entities: a grid of
// cells, each a square of four lines around a circle (3 apart), the pick inside the middle cell
// beside its circle. Ours is the command as a user runs it (a solid fill of the area); beside it
// the reference, the boundary detection over every visible curve of the space (the fuse of all
// of them) with the area around the same point. The hatch the command made must equal the
// reference's area loop by loop and edge by edge (types, ends and middles), else the program
// ends without a figure. Prints the times per size and the growth from 10,000 to 100,000
// entities (aim: at most 2). The running object snaps are off: the pick is the hatch's work
// alone, not the snaps' measure of every entity around the point.
//
// Ours is the best of nine runs (a pick takes milliseconds, and a busy machine stretches a few
// of them), the reference one run: over every curve it takes seconds. The
// first pick in each drawing, which builds the drawing's spatial index, is printed beside. With
// a number of entities as argument: that size alone, the command alone (for a profiler).
//
// Then the same pick in the grid of 10,000 with two circles of radius 1 at 1e20 added (curves
// smaller than their coordinates can tell), beside it without them: the same hatch, in well
// under a second (aim: 0.1 s; they once cost seconds a pick). The picks inside references are
// reference_pick_bench's.
#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "bench_lines.h"
#include "bench_timing.h"
#include "korvane/db/kvdb.h"
#include "korvane/db/kvdb_curves.h"
#include "korvane/db/kvdb_database.h"
#include "korvane/db/kvdb_hatches.h"
#include "korvane/ed/host_command_hatch.h"
#include "korvane/ed/input/kved_input.h"
#include "korvane/ed/kved.h"
#include "korvane/rx/host_output.h"

namespace {

constexpr double kPitch = 3.0;
double g_pick[3] = {0, 0, 0};

// The model space of the working drawing emptied, then holding a grid of cells of five entities
// each, about `entities` in all; the number made.
int makeGrid(int entities) {
  KvDbBlockTableRecord* space = nullptr;
  if (kvdbOpenObject(space, kvdbWorkingDatabase()->modelSpaceId(), KvDb::kForWrite) != Kv::eOk) std::abort();
  for (const KvDbObjectId& id : std::vector<KvDbObjectId>(space->entityIds())) {
    KvDbEntity* e = nullptr;
    if (!id.isErased() && kvdbOpenObject(e, id, KvDb::kForWrite) == Kv::eOk) {
      e->erase();
      e->close();
    }
  }
  const int cells = entities / 5;
  const int side = static_cast<int>(std::ceil(std::sqrt(cells)));
  const double middle = (side / 2) * kPitch;
  g_pick[0] = g_pick[1] = middle + 0.2;
  for (int k = 0; k < cells; ++k) {
    const double x = (k % side) * kPitch, y = (k / side) * kPitch;
    const KvGePoint3d p[4] = {{x, y, 0}, {x + 2, y, 0}, {x + 2, y + 2, 0}, {x, y + 2, 0}};
    for (int i = 0; i < 4; ++i) benchAppend(space, new KvDbLine(p[i], p[(i + 1) % 4]));
    benchAppend(space, new KvDbCircle(KvGePoint3d(x + 1, y + 1, 0), 0.6));
  }
  space->close();
  return cells * 5;
}

// A loop as text: its type, then each edge's type and its ends and middle, to the last digit.
std::string describe(int type, const std::vector<const KvGeCurve2d*>& edges) {
  std::string s = "loop " + std::to_string(type) + ":";
  char buf[160];
  for (const KvGeCurve2d* c : edges) {
    const KvGeInterval i = c->getInterval();
    const KvGePoint2d a = c->evalPoint(i.lowerBound()), m = c->evalPoint((i.lowerBound() + i.upperBound()) / 2),
                      b = c->evalPoint(i.upperBound());
    std::snprintf(buf, sizeof buf, " [%d %.17g,%.17g %.17g,%.17g %.17g,%.17g]", static_cast<int>(c->type()), a.x, a.y,
                  m.x, m.y, b.x, b.y);
    s += buf;
  }
  return s + "\n";
}

// The hatch BHATCH makes at the pick (erased again), its loops described; empty when none.
std::string ours() {
  kds_name before{};
  kvdbEntLast(before);
  KvHostOutputCapture quiet;  // the prompts
  if (kvedCommand(RTSTR, "_.BHATCH", RTSTR, "_P", RTSTR, "_S", RT3DPOINT, g_pick, RTSTR, "", RTNONE) != RTNORM ||
      quiet.text().find("1 hatch made.") == std::string::npos)
    return "";
  kds_name made{};
  if (kvdbEntLast(made) != RTNORM || (made[0] == before[0] && made[1] == before[1])) return "";
  KvDbObjectId id;
  kvdbGetObjectId(id, made);
  std::string s;
  {
    KvDbObjectPointer<KvDbHatch> h(id, KvDb::kForRead);
    if (!h) return "";
    for (int i = 0; i < h->numLoops(); ++i) {
      KvArray<KvGeCurve2d*> edges;
      KvArray<int> types;
      int type = 0;
      if (h->getLoopAt(i, type, edges, types) != Kv::eOk) return "";
      std::vector<const KvGeCurve2d*> view(edges.begin(), edges.end());
      s += describe(type, view);
      for (KvGeCurve2d* c : edges) delete c;
    }
  }
  kvdbEntDel(made);
  return s;
}

// The area around the pick among every visible curve, its loops described.
std::string reference() {
  KvDbDatabase* db = kvdbWorkingDatabase();
  KvEdBoundaryDetection detection(db, db->modelSpaceId(), KvGeVector3d(0, 0, 1));
  const int area = detection.areaAround(KvGePoint2d(g_pick[0], g_pick[1]));
  std::vector<KvEdBoundaryDetection::Loop> loops;
  if (area < 0 || !detection.addLoops(area, loops)) return "";
  std::string s;
  for (const KvEdBoundaryDetection::Loop& loop : loops) {
    std::vector<const KvGeCurve2d*> view;
    for (const auto& e : loop.edges) view.push_back(e.get());
    s += describe(loop.type, view);
  }
  return s;
}

}  // namespace

int main(int argc, char** argv) {
  // A new drawing of the host alone, input from no terminal.
  kvedInputSetTerminal(0);
  if (!kvDocManagerPtr()->newDocument()) std::abort();
  // The pick alone: the running object snaps would measure every entity for it.
  resbuf off{};
  off.restype = RTSHORT;
  off.resval.i16 = 0;
  kvedSetVar("OSMODE", &off);
  if (argc == 2) {
    // One size, the command alone, a few times (for a profiler).
    const int made = makeGrid(std::atoi(argv[1]));
    std::string hatch;
    const double t = bestOf(3, [&] { hatch = ours(); });
    std::printf("%d entities: BHATCH %.4f s, %d loops\n", made, t,
                static_cast<int>(std::count(hatch.begin(), hatch.end(), '\n')));
    return 0;
  }
  std::printf("BHATCH at one point in a grid of cells (a square of four lines around a circle)\n");
  // The geometry kernel comes in with the first fuse of a run: brought in before any figure.
  makeGrid(100);
  if (ours().empty()) std::abort();
  double first = 0, last = 0, firstBuilt = 0, lastBuilt = 0;
  for (const int n : {10000, 40000, 100000}) {
    const int made = makeGrid(n);
    std::string hatch, again;
    // The first pick in a drawing made anew measures every entity into the drawing's spatial
    // index; the picks after it find the index kept (the figure quoted first).
    const double built = bestOf(1, [&] { hatch = ours(); });
    const double t = bestOf(9, [&] {
      again = ours();
      if (hatch.empty() || again != hatch) {
        std::fprintf(stderr, "runs disagree at %d entities\n", made);
        std::exit(1);
      }
    });
    std::string full;
    const double r = bestOf(1, [&] { full = reference(); });
    if (hatch.empty() || hatch != full) {
      std::fprintf(stderr, "the hatch at %d entities differs from the area among all curves:\n%s---\n%s", made,
                   hatch.c_str(), full.c_str());
      return 1;
    }
    if (n == 10000) {
      first = t;
      firstBuilt = built;
    }
    last = t;
    lastBuilt = built;
    std::printf("  %6d entities: BHATCH %9.4f s (the first, building the index, %7.4f s); all curves fused %9.4f s; "
                "ours/all %.3f; the same %d loops\n",
                made, t, built, r, t / r, static_cast<int>(std::count(hatch.begin(), hatch.end(), '\n')));
  }
  std::printf("  growth 10,000 -> 100,000 entities: %.2f (aim 2: %s); the first pick's %.2f\n", last / first,
              last / first <= 2 ? "met" : "not met", lastBuilt / firstBuilt);

  // Two circles far off and smaller than their coordinates can tell: the pick as without them.
  makeGrid(10000);
  const std::string plain = ours();
  const double without = bestOf(9, [] { ours(); });
  {
    KvDbBlockTableRecord* space = nullptr;
    if (kvdbOpenObject(space, kvdbWorkingDatabase()->modelSpaceId(), KvDb::kForWrite) != Kv::eOk) std::abort();
    benchAppend(space, new KvDbCircle(KvGePoint3d(1e20, 1e20, 0), 1));
    benchAppend(space, new KvDbCircle(KvGePoint3d(1e20, 2e20, 0), 1));
    space->close();
  }
  std::string far;
  const double with = bestOf(9, [&] { far = ours(); });
  if (far.empty() || far != plain) {
    std::fprintf(stderr, "two far circles changed the hatch:\n%s---\n%s", far.c_str(), plain.c_str());
    return 1;
  }
  std::printf("  with two circles of radius 1 at 1e20: %.4f s (aim 0.1 s: %s), without %.4f s; ratio %.2f\n", with,
              with <= 0.1 ? "met" : "not met", without, with / without);
  return 0;
}
