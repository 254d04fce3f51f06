// The host's BHATCH at one point, each figure beside a reference doing the work it stands for.
// Times are processor seconds, ours the median of runs made in turn with the reference's,
// repeated until they have taken a fifth of a second in all (a grid's pick takes about a
// millisecond) or, for an outline, half a second;
// instructions are callgrind's, of runs of this program that make the drawing and count the
// pick alone (--no-callgrind: none), two such runs at a time; only the runs an aim reads, or
// that show the reference's growth, are counted: the smallest and the largest grid, the
// outlines and their fuse (--all-counts: every grid size and the trees too).
//
// Grids of 10,000, 40,000 and 100,000 entities: cells, each a square of four lines around a
// circle (3 apart). The pick inside the middle cell beside its circle, in the gap beside the cell
// and on its side; ours is the command as a user runs it (a solid fill), the reference the
// boundary detection over every visible curve of the space (the fuse of all of them), made once
// a size and asked about the three points. The hatch the command made must equal the reference's
// area loop by loop and edge by edge (types, ends and middles), and a pick in no area must be in
// none among all the curves and say so, else the program ends without a figure. Aims: each pick
// grows at most 2 times from 10,000 to 100,000 entities, by time and by instructions, but the
// one in the gap: the ray that tells it runs along the gap out of the grid, past the cells along
// it, as many as the square root of them all (aim: that root's growth, 3.2); a pick
// in no area answers within a second, the memory it takes at its peak within 16 MB (the
// reference's beside it). The first pick in each drawing, which builds the drawing's spatial
// index, is printed beside. The running object snaps are off: the pick is the hatch's work alone.
//
// A tree of references 8 deep, 65,536 leaves each a circle in a square (4 apart): picks in a gap
// between leaves and on a leaf's square, in no area, beside a walk of every entity the tree
// shows; and a tree whose leaves all lie on one another, more than a reference's outline may walk
// (kvdbMaxReferenceOutlineEntities): a pick inside it is refused, beside a walk that only counts
// its entities up to that bound. Aims: each pick in no area within a second, the refusal within 2
// times the count.
//
// One long outline, a regular polygon of radius 1000: a pick inside one closed polyline of 500
// and of 5,000 vertices, and inside as many lines end to end, beside the geometry kernel's
// general fuse of the same pieces alone (their vertices shared, as the host gives them). Aim: 10
// times the pieces in at most 12 times the time, by time and by instructions.
//
// Then the inside pick in the grid of 10,000 with two circles of radius 1 at 1e20 added (curves
// smaller than their coordinates can tell), beside it without them: the same hatch, in well under
// a second (aim: 0.1 s; they once cost seconds a pick).
//
// The defaults take about 40 s on two cores, half of it callgrind's.
//
//   boundary_hatch_bench [--sizes N,N,N] [--outline N] [--no-callgrind] [--all-counts]
//   boundary_hatch_bench N                       (the inside pick in a grid of N entities, for a
//                                                 profiler)
//   boundary_hatch_bench --only CASE ...         (one case for callgrind: grid N inside|gap|side,
//                                                 tree gap|side|refused, outline N polyline|lines,
//                                                 fuse N)
// --outline N sets the larger outline (5,000; the smaller is a tenth of it).
#include <unistd.h>

#include <BOPAlgo_Builder.hxx>
#include <BRepBuilderAPI_MakeEdge.hxx>
#include <BRepBuilderAPI_MakeVertex.hxx>
#include <TopExp_Explorer.hxx>
#include <TopoDS_Edge.hxx>
#include <TopoDS_Vertex.hxx>
#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <functional>
#include <numbers>
#include <string>
#include <thread>
#include <vector>

#include "bench_callgrind.h"
#include "bench_lines.h"
#include "bench_process.h"
#include "bench_timing.h"
#include "bench_trees.h"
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
constexpr char kNoArea[] = "No closed area lies around that point";
constexpr char kRefused[] = "hold too many entities to be read";

// The model space of the working drawing, open for write, emptied.
KvDbBlockTableRecord* emptySpace() {
  KvDbBlockTableRecord* space = nullptr;
  if (kvdbOpenObject(space, kvdbWorkingDatabase()->modelSpaceId(), KvDb::kForWrite) != Kv::eOk) std::abort();
  for (const KvDbObjectId& id : std::vector<KvDbObjectId>(space->entityIds())) {
    KvDbEntity* e = nullptr;
    if (!id.isErased() && kvdbOpenObject(e, id, KvDb::kForWrite) == Kv::eOk) {
      e->erase();
      e->close();
    }
  }
  return space;
}

// The model space holding a grid of cells of five entities each, about `entities` in all; the
// number made. The middle cell's lower left corner to *middle.
int makeGrid(int entities, double* middle = nullptr) {
  KvDbBlockTableRecord* space = emptySpace();
  const int cells = entities / 5;
  const int side = static_cast<int>(std::ceil(std::sqrt(cells)));
  if (middle) *middle = (side / 2) * kPitch;
  for (int k = 0; k < cells; ++k) {
    const double x = (k % side) * kPitch, y = (k / side) * kPitch;
    const KvGePoint3d p[4] = {{x, y, 0}, {x + 2, y, 0}, {x + 2, y + 2, 0}, {x, y + 2, 0}};
    for (int i = 0; i < 4; ++i) benchAppend(space, new KvDbLine(p[i], p[(i + 1) % 4]));
    benchAppend(space, new KvDbCircle(KvGePoint3d(x + 1, y + 1, 0), 0.6));
  }
  space->close();
  return cells * 5;
}

// The three picks of a grid around its middle cell.
struct GridPick {
  const char* what;
  const char* only;  // its name as a case run alone
  double dx, dy;     // from the middle cell's lower left corner
  bool inArea;
};
const GridPick kGridPicks[] = {{"inside a cell", "inside", 0.2, 0.2, true},
                               {"in a gap", "gap", 2.5, 1, false},
                               {"on a side", "side", 1, 0, false}};

// The points of the polygon of n sides of radius 1000 around the origin.
KvGePoint3d polygonPoint(int n, int k) {
  const double a = 2 * std::numbers::pi * k / n;
  return KvGePoint3d(1000 * std::cos(a), 1000 * std::sin(a), 0);
}

// The model space holding the polygon: one closed polyline, or n lines end to end.
void makeOutline(int n, bool lines) {
  KvDbBlockTableRecord* space = emptySpace();
  if (lines) {
    for (int k = 0; k < n; ++k) benchAppend(space, new KvDbLine(polygonPoint(n, k), polygonPoint(n, (k + 1) % n)));
  } else {
    auto* pl = new KvDbPolyline;
    for (int k = 0; k < n; ++k) {
      const KvGePoint3d p = polygonPoint(n, k);
      pl->addVertexAt(static_cast<unsigned>(k), KvGePoint2d(p.x, p.y));
    }
    pl->setClosed(true);
    benchAppend(space, pl);
  }
  space->close();
}

// The model space holding one reference at the origin to a tree 8 deep, its leaves 4 apart or
// all on one another.
void makeTree(bool stacked) {
  static KvDbObjectId trees[2];
  if (trees[stacked].isNull()) trees[stacked] = benchMakeTree(8, stacked ? "STACK" : "TREE", stacked ? 0.0 : 4.0);
  KvDbBlockTableRecord* space = emptySpace();
  benchAppend(space, new KvDbBlockReference(KvGePoint3d(0, 0, 0), trees[stacked]));
  space->close();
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

// What one BHATCH at the point made: the loops of its hatch (erased again), empty when none;
// what the command said to *said.
std::string hatchAt(double x, double y, std::string* said = nullptr) {
  double pt[3] = {x, y, 0};
  kds_name before{};
  kvdbEntLast(before);
  KvHostOutputCapture quiet;  // the prompts
  if (kvedCommand(RTSTR, "_.BHATCH", RTSTR, "_P", RTSTR, "_S", RT3DPOINT, pt, RTSTR, "", RTNONE) != RTNORM) return "";
  if (said) *said = quiet.text();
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

// The loops of the area around the point in the detection, described; empty when none.
std::string areaLoops(const KvEdBoundaryDetection& detection, double x, double y) {
  const int area = detection.areaAround(KvGePoint2d(x, y));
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

// Ends the program when a run did not do what it must.
void must(bool ok, const std::string& what) {
  if (ok) return;
  std::fprintf(stderr, "%s\n", what.c_str());
  std::exit(1);
}

// The processor seconds of one run.
double timed(const std::function<void()>& run) {
  const double t0 = processSeconds();
  run();
  return processSeconds() - t0;
}

double median(std::vector<double> v) {
  std::sort(v.begin(), v.end());
  return v.empty() ? NAN : v[v.size() / 2];
}

// The resident memory a run takes at its peak beyond what was resident before it, in MB (the
// peak set back first, through /proc/self/clear_refs); NAN where that cannot be read.
double peakGrowthMB(const std::function<void()>& run) {
  auto status = [](const char* key) -> double {
    std::ifstream in("/proc/self/status");
    for (std::string line; std::getline(in, line);)
      if (line.rfind(key, 0) == 0) return std::atof(line.c_str() + std::strlen(key)) / 1024;
    return NAN;
  };
  std::ofstream("/proc/self/clear_refs") << "5";
  const double before = status("VmRSS:");
  run();
  return status("VmHWM:") - before;
}

// The geometry kernel's general fuse of the polygon's n pieces alone, their vertices shared; the
// number of edges it gave.
int kernelFuse(int n) {
  std::vector<TopoDS_Vertex> v(static_cast<size_t>(n));
  for (int k = 0; k < n; ++k) {
    const KvGePoint3d p = polygonPoint(n, k);
    v[static_cast<size_t>(k)] = BRepBuilderAPI_MakeVertex(gp_Pnt(p.x, p.y, 0)).Vertex();
  }
  BOPAlgo_Builder fuse;
  fuse.SetRunParallel(false);
  for (int k = 0; k < n; ++k)
    fuse.AddArgument(BRepBuilderAPI_MakeEdge(v[static_cast<size_t>(k)], v[static_cast<size_t>((k + 1) % n)]).Edge());
  fuse.Perform();
  int edges = 0;
  for (TopExp_Explorer x(fuse.Shape(), TopAbs_EDGE); x.More(); x.Next()) ++edges;
  return edges;
}

// The walk of every entity the tree of the model space shows (up to `limit`), counted.
size_t treeWalk(size_t limit) {
  KvDbObjectPointer<KvDbBlockTableRecord> space(kvdbWorkingDatabase()->modelSpaceId(), KvDb::kForRead);
  size_t count = 0;
  for (const KvDbObjectId& id : space->entityIds()) {
    KvDbObjectPointer<KvDbBlockReference> ref(id, KvDb::kForRead);
    if (ref) ref->forEachShown(limit, [&](const KvDbEntity&, const KvGeMatrix3d&) { return ++count, true; });
  }
  return count;
}

// The work callgrind counts: kept apart (not inlined) so that it can collect it alone.
[[gnu::noinline]] void measured(const std::function<void()>& work) { work(); }

// The measured work, callgrind's instrumentation on around it alone (bench_callgrind.h).
void instrumented(const std::function<void()>& work) {
  instrumentedCall([&] { measured(work); });
}

// ---------------------------------------------------------------- the cases, in a run alone

// Brings in the geometry kernel (the first fuse of a run loads it) outside what is measured.
void warmUp() {
  makeGrid(100);
  must(!hatchAt(kPitch * 2 + 0.2, kPitch * 2 + 0.2).empty(), "no hatch in the warm-up grid");
}

int onlyCase(int argc, char** argv) {
  const std::string what = argc > 2 ? argv[2] : "";
  const std::string arg = argc > 3 ? argv[3] : "", arg2 = argc > 4 ? argv[4] : "";
  warmUp();
  if (what == "grid") {
    double middle = 0;
    makeGrid(std::atoi(arg.c_str()), &middle);
    for (const GridPick& p : kGridPicks)
      if (arg2 == p.only) {
        hatchAt(middle + p.dx, middle + p.dy);  // builds the index
        instrumented([&] { hatchAt(middle + p.dx, middle + p.dy); });
        return 0;
      }
  } else if (what == "tree") {
    makeTree(arg == "refused");
    const double x = arg == "gap" ? 2 : arg == "side" ? 1.5 : 0.2;
    instrumented([&] { hatchAt(x, 0.3); });
    return 0;
  } else if (what == "outline") {
    makeOutline(std::atoi(arg.c_str()), arg2 == "lines");
    instrumented([&] { hatchAt(0.5, 0.3); });
    return 0;
  } else if (what == "fuse") {
    instrumented([&] { kernelFuse(std::atoi(arg.c_str())); });
    return 0;
  }
  std::fprintf(stderr, "no such case\n");
  return 2;
}

// The instructions of cases each run alone (NAN without callgrind, and for a case given no
// words), two at a time, each of the two taking the next case when it is done: a count does not
// depend on what else the machine does, and the runs under callgrind take most of the
// benchmark's time.
bool g_callgrind = true, g_allCounts = false;
std::vector<double> instructions(const std::vector<std::vector<std::string>>& cases) {
  std::vector<double> counts(cases.size(), NAN);
  if (!g_callgrind) return counts;
  auto count = [&](size_t k) {
    if (cases[k].empty()) return;
    std::vector<std::string> args{self(), "--only"};
    args.insert(args.end(), cases[k].begin(), cases[k].end());
    counts[k] = callgrindInstructions(args, callgrindCountOptions("*measured*"));
  };
  std::atomic<size_t> next{0};
  auto counting = [&] {
    for (size_t k; (k = next++) < cases.size();) count(k);
  };
  std::thread other(counting);
  counting();
  other.join();
  return counts;
}

std::string shownCount(double n) {
  if (std::isnan(n)) return "-";
  char buf[40];
  std::snprintf(buf, sizeof buf, "%.3g", n);
  return buf;
}

// ---------------------------------------------------------------- the sections

void grids(const std::vector<int>& sizes) {
  std::printf("BHATCH in grids of cells (a square of four lines around a circle), beside the fuse of every curve\n");
  const size_t picks = std::size(kGridPicks);
  std::vector<double> first(picks), last(picks), firstCount(picks), lastCount(picks);
  double worstNoArea = 0, worstMemory = 0;
  // The counts first, of the sizes an aim reads (or of all), while nothing is timed.
  std::vector<std::vector<std::string>> cases;
  for (const int n : sizes)
    for (const GridPick& p : kGridPicks)
      cases.push_back(g_allCounts || n == sizes.front() || n == sizes.back()
                          ? std::vector<std::string>{"grid", std::to_string(n), p.only}
                          : std::vector<std::string>{});
  const std::vector<double> counts = instructions(cases);
  for (size_t s = 0; s < sizes.size(); ++s) {
    const int n = sizes[s];
    double middle = 0;
    const int made = makeGrid(n, &middle);
    // The first pick in a drawing made anew measures every entity into the drawing's spatial
    // index; the picks after it find the index kept.
    std::string inside, said;
    const double built = timed([&] { inside = hatchAt(middle + 0.2, middle + 0.2); });
    must(!inside.empty(), "no hatch inside the middle cell at " + std::to_string(made));
    // Ours, the picks in turn before the reference and after it, in each half every pick until
    // it has taken a tenth of a second (a pick takes about a millisecond), at least five times.
    std::vector<std::vector<double>> ours(picks);
    auto runOurs = [&] {
      std::vector<double> spent(picks, 0);
      for (int r = 0; r < 5 || *std::min_element(spent.begin(), spent.end()) < 0.1; ++r)
        for (size_t k = 0; k < picks; ++k) {
          if (r >= 5 && spent[k] >= 0.1) continue;
          const GridPick& p = kGridPicks[k];
          std::string loops;
          ours[k].push_back(timed([&] { loops = hatchAt(middle + p.dx, middle + p.dy, &said); }));
          spent[k] += ours[k].back();
          must(p.inArea ? loops == inside : loops.empty() && said.find(kNoArea) != std::string::npos,
               std::string("the pick ") + p.what + " went wrong at " + std::to_string(made) + ":\n" + said);
        }
    };
    runOurs();
    std::unique_ptr<KvEdBoundaryDetection> all;
    KvDbDatabase* db = kvdbWorkingDatabase();
    double allTime = 0;
    const double allMemory =
        peakGrowthMB([&] { allTime = timed([&] { all = std::make_unique<KvEdBoundaryDetection>(db, db->modelSpaceId(), KvGeVector3d(0, 0, 1)); }); });
    runOurs();
    for (size_t k = 0; k < picks; ++k) {
      const GridPick& p = kGridPicks[k];
      const std::string among = areaLoops(*all, middle + p.dx, middle + p.dy);
      must(p.inArea ? among == inside : among.empty(),
           std::string("the pick ") + p.what + " differs from the area among all curves at " + std::to_string(made));
    }
    all.reset();
    std::printf("  %6d entities: all curves fused %8.3f s, +%.0f MB; the first pick, building the index, %.4f s\n", made,
                allTime, allMemory, built);
    for (size_t k = 0; k < picks; ++k) {
      const GridPick& p = kGridPicks[k];
      const double t = median(ours[k]);
      const double memory = peakGrowthMB([&] { hatchAt(middle + p.dx, middle + p.dy); });
      const double count = counts[s * picks + k];
      std::printf("    pick %-13s %9.5f s, %s instructions, +%.1f MB; ours/all %.5f\n", p.what, t, shownCount(count).c_str(),
                  memory, t / allTime);
      if (n == sizes.front()) first[k] = t, firstCount[k] = count;
      last[k] = t, lastCount[k] = count;
      if (!p.inArea) worstNoArea = std::max(worstNoArea, t), worstMemory = std::max(worstMemory, memory);
    }
  }
  for (size_t k = 0; k < picks; ++k) {
    // A pick in the gap is told by a ray that runs along the gap out of the grid: it passes by
    // the cells along it, the square root of them all.
    const bool ray = !std::strcmp(kGridPicks[k].only, "gap");
    const double aim = ray ? std::sqrt(static_cast<double>(sizes.back()) / sizes.front()) : 2;
    const double g = last[k] / first[k], gc = lastCount[k] / firstCount[k];
    std::printf("  pick %-13s growth %d -> %d entities: %.2f by time (aim %.1f: %s), %s by instructions (aim %.1f: %s)\n",
                kGridPicks[k].what, sizes.front(), sizes.back(), g, aim, verdict(g <= aim), shownCount(gc).c_str(), aim,
                std::isnan(gc) ? "-" : verdict(gc <= aim));
  }
  std::printf("  picks in no area: the slowest %.4f s (aim 1 s: %s), the most memory %.1f MB (aim 16 MB: %s)\n",
              worstNoArea, verdict(worstNoArea <= 1), worstMemory, verdict(worstMemory <= 16));
}

void trees() {
  std::printf("BHATCH in a tree of references 8 deep (65,536 leaves, a circle in a square each)\n");
  struct Case {
    const char* what;
    bool stacked;
    double x;
    const char* message;
    const char* only;
  } const cases[] = {
      {"in a gap between leaves", false, 2, kNoArea, "gap"},
      {"on a leaf's square", false, 1.5, kNoArea, "side"},
      {"inside leaves on one another, refused", true, 0.2, kRefused, "refused"},
  };
  // No aim reads these counts: made only when asked for.
  std::vector<std::vector<std::string>> counted;
  for (const Case& c : cases)
    counted.push_back(g_allCounts ? std::vector<std::string>{"tree", c.only} : std::vector<std::string>{});
  const std::vector<double> counts = instructions(counted);
  for (const Case& c : cases) {
    makeTree(c.stacked);
    std::vector<double> ours, ref;
    size_t walked = 0;
    for (int r = 0; r < 5; ++r) {
      std::string said, loops;
      ours.push_back(timed([&] { loops = hatchAt(c.x, 0.3, &said); }));
      must(loops.empty() && said.find(c.message) != std::string::npos,
           std::string("the pick ") + c.what + " went wrong:\n" + said);
      ref.push_back(timed([&] { walked = treeWalk(c.stacked ? kvdbMaxReferenceOutlineEntities : SIZE_MAX); }));
    }
    const double t = median(ours), r = median(ref);
    const double memory = peakGrowthMB([&] { hatchAt(c.x, 0.3); });
    const double count = counts[static_cast<size_t>(&c - cases)];
    std::printf("  %-38s %9.5f s, %s instructions, +%.1f MB; the walk %s %zu entities %.4f s; ours/walk %.3f ", c.what, t,
                shownCount(count).c_str(), memory, c.stacked ? "counting up to the bound," : "of every one of its", walked, r,
                t / r);
    if (c.stacked) std::printf("(aim 2: %s)\n", verdict(t / r <= 2));
    else std::printf("(aim 1 s: %s)\n", verdict(t <= 1));
  }
}

void outlines(int larger) {
  const int smaller = std::max(3, larger / 10);
  std::printf("BHATCH inside one long outline (a regular polygon), beside the kernel's fuse of its pieces alone\n");
  double fuseTime[2] = {0, 0};
  // The counts first: the fuse's, then ours of the polyline and of the lines, each at both sizes.
  std::vector<std::vector<std::string>> cases;
  for (const char* what : {"fuse", "polyline", "lines"})
    for (const int n : {smaller, larger})
      cases.push_back(!std::strcmp(what, "fuse") ? std::vector<std::string>{"fuse", std::to_string(n)}
                                                 : std::vector<std::string>{"outline", std::to_string(n), what});
  const std::vector<double> counts = instructions(cases);
  const double fuseCount[2] = {counts[0], counts[1]};
  for (const bool lines : {false, true}) {
    double t[2] = {0, 0}, count[2] = {0, 0};
    for (int s = 0; s < 2; ++s) {
      const int n = s ? larger : smaller;
      makeOutline(n, lines);
      // Ours and the fuse in turn, until each has taken half a second, at least five times (the
      // median of three runs of a tenth of a second was at times half again too slow).
      std::vector<double> ours, ref;
      double spentOurs = 0, spentRef = 0;
      for (int r = 0; r < 5 || spentOurs < 0.5 || spentRef < 0.5; ++r) {
        if (r < 5 || spentOurs < 0.5) {
          std::string loops;
          ours.push_back(timed([&] { loops = hatchAt(0.5, 0.3); }));
          spentOurs += ours.back();
          must(std::count(loops.begin(), loops.end(), '[') == n,
               "the hatch inside the polygon of " + std::to_string(n) + " is not the polygon");
        }
        if (r < 5 || spentRef < 0.5) {
          int edges = 0;
          ref.push_back(timed([&] { edges = kernelFuse(n); }));
          spentRef += ref.back();
          must(edges == n, "the kernel's fuse gave " + std::to_string(edges) + " edges of " + std::to_string(n));
        }
      }
      t[s] = median(ours);
      fuseTime[s] = median(ref);
      count[s] = counts[static_cast<size_t>(lines ? 4 + s : 2 + s)];
      std::printf("  %-32s %6d pieces: %8.4f s, %s instructions; the fuse alone %8.4f s, %s instructions; ours/fuse %.2f\n",
                  lines ? "lines end to end" : "one closed polyline", n, t[s], shownCount(count[s]).c_str(), fuseTime[s],
                  shownCount(fuseCount[s]).c_str(), t[s] / fuseTime[s]);
    }
    const double g = t[1] / t[0], gc = count[1] / count[0];
    std::printf("  %-32s growth %d -> %d: %.2f by time (aim 12: %s), %s by instructions (aim 12: %s); the fuse's %.2f, %s\n",
                lines ? "lines end to end" : "one closed polyline", smaller, larger, g, verdict(g <= 12),
                shownCount(gc).c_str(), std::isnan(gc) ? "-" : verdict(gc <= 12), fuseTime[1] / fuseTime[0],
                shownCount(fuseCount[1] / fuseCount[0]).c_str());
  }
}

void farCircles() {
  // Two circles far off and smaller than their coordinates can tell: the pick as without them.
  double middle = 0;
  makeGrid(10000, &middle);
  const std::string plain = hatchAt(middle + 0.2, middle + 0.2);
  const double without = bestOf(9, [&] { hatchAt(middle + 0.2, middle + 0.2); });
  {
    KvDbBlockTableRecord* space = nullptr;
    if (kvdbOpenObject(space, kvdbWorkingDatabase()->modelSpaceId(), KvDb::kForWrite) != Kv::eOk) std::abort();
    benchAppend(space, new KvDbCircle(KvGePoint3d(1e20, 1e20, 0), 1));
    benchAppend(space, new KvDbCircle(KvGePoint3d(1e20, 2e20, 0), 1));
    space->close();
  }
  std::string far;
  const double with = bestOf(9, [&] { far = hatchAt(middle + 0.2, middle + 0.2); });
  must(!far.empty() && far == plain, "two far circles changed the hatch:\n" + far + "---\n" + plain);
  std::printf("  with two circles of radius 1 at 1e20: %.4f s (aim 0.1 s: %s), without %.4f s; ratio %.2f\n", with,
              verdict(with <= 0.1), without, with / without);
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
  if (argc > 1 && !std::strcmp(argv[1], "--only")) return onlyCase(argc, argv);
  if (argc == 2 && std::atoi(argv[1]) > 0) {
    // One size, the inside pick alone, a few times (for a profiler).
    double middle = 0;
    const int made = makeGrid(std::atoi(argv[1]), &middle);
    std::string hatch;
    const double t = bestOf(3, [&] { hatch = hatchAt(middle + 0.2, middle + 0.2); });
    std::printf("%d entities: BHATCH %.4f s, %d loops\n", made, t, static_cast<int>(std::count(hatch.begin(), hatch.end(), '\n')));
    return 0;
  }
  std::vector<int> sizes = {10000, 40000, 100000};
  int outline = 5000;
  g_callgrind = ::access("/usr/bin/valgrind", X_OK) == 0;
  for (int i = 1; i < argc; ++i) {
    if (!std::strcmp(argv[i], "--sizes") && i + 1 < argc) {
      sizes.clear();
      for (const char* p = argv[++i]; *p;) {
        sizes.push_back(std::atoi(p));
        while (*p && *p != ',') ++p;
        if (*p) ++p;
      }
    } else if (!std::strcmp(argv[i], "--outline") && i + 1 < argc) {
      outline = std::atoi(argv[++i]);
    } else if (!std::strcmp(argv[i], "--no-callgrind")) {
      g_callgrind = false;
    } else if (!std::strcmp(argv[i], "--all-counts")) {
      g_allCounts = true;
    } else {
      sizes.clear();
    }
  }
  if (sizes.size() < 2 || outline < 30 ||
      std::any_of(sizes.begin(), sizes.end(), [](int n) { return n < 100; })) {
    std::fprintf(stderr, "usage: boundary_hatch_bench [--sizes N,N,N] [--outline N] [--no-callgrind] [--all-counts]\n");
    return 2;
  }
  if (!g_callgrind) std::printf("(callgrind not available or not asked for: processor time only)\n");
  warmUp();
  grids(sizes);
  trees();
  outlines(outline);
  farCircles();
  return 0;
}
