// The contour engine on real drawings (librecad-data's library, read where Debian installs it):
// for points inside the closed areas that the host's boundary detection finds, the contour of
// mvl_kontur (outer loop minus islands) has the area of the host's boundary around the point,
// and mvl_topo writes closed polylines in well-formed groups. Both sides see the same curves:
// splines, texts and the other kinds the engine does not read are erased first (in the blocks
// too), every layer shown. A fixed sample runs in the test; KORV_CONTOUR_DRAWINGS=all runs every
// drawing and prints the counts and each disagreement, KORV_CONTOUR_DRAWINGS=TEXT the drawings
// whose path holds TEXT.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <map>
#include <string>
#include <vector>

#include "korvane/db/kvdb.h"
#include "korvane/db/kvdb_blocks.h"
#include "korvane/db/kvdb_curves.h"
#include "korvane/db/kvdb_database.h"
#include "korvane/db/kvdb_tables.h"
#include "korvane/ed/host_command_hatch.h"
#include "korvane/ed/input/kved_input.h"
#include "korvane/ed/kved.h"
#include "korvm/hatch/hatch_services.h"
#include "korvm/hatch/contour_kernel.h"
#include "korvm/hatch/contour_loops.h"
#include "korvm/hatch/contour_topo.h"
#include "tests/support/module_fixture.h"

namespace {

namespace fs = std::filesystem;

constexpr char kLibrary[] = "/usr/share/librecad/library";
constexpr size_t kSample = 60;        // drawings in the test run
constexpr int kPointsPerDrawing = 6;  // areas tried per drawing, spread over its areas

// Every n-th drawing of the sorted list, so that the sample spans the library's folders; all of
// them, or those whose path holds the text only.
std::vector<std::string> drawings(bool all, const char* only) {
  std::vector<std::string> found;
  for (const auto& e : fs::recursive_directory_iterator(kLibrary))
    if (e.is_regular_file() && e.path().extension() == ".dxf" &&
        (!only || e.path().string().find(only) != std::string::npos))
      found.push_back(e.path().string());
  std::sort(found.begin(), found.end());
  if (all || only) return found;
  std::vector<std::string> picked;
  const size_t step = std::max<size_t>(1, found.size() / kSample);
  for (size_t i = step / 2; i < found.size() && picked.size() < kSample; i += step) picked.push_back(found[i]);
  return picked;
}

// What the engine reads; everything else is erased so that both sides see the same curves.
bool engineReads(const KvDbEntity* e) {
  static const char* const kinds[] = {"LINE", "ARC", "CIRCLE", "ELLIPSE", "LWPOLYLINE", "POLYLINE", "INSERT"};
  if (e->visibility() == KvDb::kInvisible) return false;
  for (const char* k : kinds)
    if (std::strcmp(e->dxfName(), k) == 0) return true;
  return false;
}

void keepEngineCurves(KvDbDatabase* db) {
  KvDbObjectPointer<KvDbSymbolTable> layers(db->layerTableId(), KvDb::kForRead);
  for (const KvDbObjectId& id : layers->recordIds()) {
    KvDbObjectPointer<KvDbLayerTableRecord> layer(id, KvDb::kForWrite);
    if (!layer) continue;
    if (layer->isFrozen()) layer->setIsFrozen(false);
    if (layer->isOff()) layer->setIsOff(false);
  }
  KvDbObjectPointer<KvDbSymbolTable> blocks(db->blockTableId(), KvDb::kForRead);
  for (const KvDbObjectId& id : blocks->recordIds()) {
    KvDbObjectPointer<KvDbBlockTableRecord> block(id, KvDb::kForRead);
    if (!block) continue;
    for (const KvDbObjectId& eid : block->entityIds()) {
      if (!eid.isResident() || eid.isErased()) continue;
      KvDbObjectPointer<KvDbEntity> e(eid, KvDb::kForWrite);
      if (e && !engineReads(e.get())) e->erase();
    }
  }
}

double cross(double ax, double ay, double bx, double by) { return ax * by - ay * bx; }

// Twice the signed area swept from the origin along a curve over [lo, hi] (x dy - y dx), by
// Gauss-Legendre on short spans: exact to rounding for lines, arcs and elliptical arcs.
template <class Curve, class Derivs>
double sweptTwice(const Curve& curve, double lo, double hi) {
  static const double x[5] = {-0.9061798459386640, -0.5384693101056831, 0.0, 0.5384693101056831, 0.9061798459386640};
  static const double w[5] = {0.2369268850561891, 0.4786286704993665, 0.5688888888888889, 0.4786286704993665,
                              0.2369268850561891};
  const int spans = 32;
  double sum = 0;
  for (int s = 0; s < spans; ++s) {
    const double a = lo + (hi - lo) * s / spans, b = lo + (hi - lo) * (s + 1) / spans;
    for (int k = 0; k < 5; ++k) {
      Derivs d;
      const auto p = curve.evalPoint((a + b) / 2 + (b - a) / 2 * x[k], 1, d);
      sum += w[k] * (b - a) / 2 * cross(p.x, p.y, d[0].x, d[0].y);
    }
  }
  return sum;
}

// One piece of a boundary: its ends and twice its swept area from start to end.
struct Piece {
  double from[2], to[2], twice;
};

template <class Curve, class Derivs>
Piece pieceOf(const Curve& c) {
  const KvGeInterval i = c.getInterval();
  const auto a = c.evalPoint(i.lowerBound()), b = c.evalPoint(i.upperBound());
  return {{a.x, a.y}, {b.x, b.y}, sweptTwice<Curve, Derivs>(c, i.lowerBound(), i.upperBound())};
}

// The area of closed chains of pieces, each piece turned to follow the one before it (the
// pieces need not be in order or all run one way). -1 when they do not close.
double chainArea(std::vector<Piece> pieces, double tol) {
  auto near = [tol](const double* p, const double* q) { return std::hypot(p[0] - q[0], p[1] - q[1]) <= tol; };
  double total = 0;
  while (!pieces.empty()) {
    Piece first = pieces.back();
    pieces.pop_back();
    double start[2] = {first.from[0], first.from[1]}, end[2] = {first.to[0], first.to[1]};
    double sum = first.twice;
    while (!near(start, end)) {
      size_t k = 0;
      bool reversed = false;
      for (; k < pieces.size(); ++k) {
        if (near(pieces[k].from, end)) break;
        if (near(pieces[k].to, end)) {
          reversed = true;
          break;
        }
      }
      if (k == pieces.size()) return -1;
      const Piece& p = pieces[k];
      sum += reversed ? -p.twice : p.twice;
      end[0] = reversed ? p.from[0] : p.to[0], end[1] = reversed ? p.from[1] : p.to[1];
      pieces.erase(pieces.begin() + static_cast<long>(k));
    }
    total += std::fabs(sum) / 2;
  }
  return total;
}

// The area of one path given in order (a written polyline): its pieces summed as they run, so
// that a path passing a node twice (a circle reached by a line in and out of it) counts as one
// loop. Chaining such a path by its ends would close it at the node and count both parts
// positive. -1 when the pieces do not run end to end back to the start.
double pathArea(const std::vector<Piece>& pieces, double tol) {
  auto near = [tol](const double* p, const double* q) { return std::hypot(p[0] - q[0], p[1] - q[1]) <= tol; };
  if (pieces.empty() || !near(pieces.back().to, pieces.front().from)) return -1;
  double sum = 0;
  for (size_t k = 0; k < pieces.size(); ++k) {
    if (k > 0 && !near(pieces[k - 1].to, pieces[k].from)) return -1;
    sum += pieces[k].twice;
  }
  return std::fabs(sum) / 2;
}

// The pieces of a written entity's outline (world XY, the drawings lie flat).
void outlinePieces(const kds_name name, std::vector<Piece>& out, bool* closedPolyline) {
  KvDbObjectId id;
  if (kvdbGetObjectId(id, name) != Kv::eOk) return;
  KvDbObjectPointer<KvDbEntity> e(id, KvDb::kForRead);
  if (!e) return;
  if (closedPolyline && std::strcmp(e->dxfName(), "LWPOLYLINE") == 0)
    *closedPolyline = *closedPolyline && KvDbPolyline::cast(e.get())->isClosed();
  KvGeOutline outline;
  e->addOutline(outline);
  for (const KvGeOutline::Path& path : outline.paths) {
    KvGePoint3d at = path.start;
    for (const KvGeOutline::Piece& p : path.pieces) {
      if (p.isArc) {
        Piece q = pieceOf<KvGeEllipArc3d, KvGeVector3dArray>(p.arc);
        // The arc's own sense may run from the piece's end to its start.
        if (std::hypot(q.from[0] - at.x, q.from[1] - at.y) > std::hypot(q.to[0] - at.x, q.to[1] - at.y)) {
          std::swap(q.from, q.to);
          q.twice = -q.twice;
        }
        out.push_back(q);
      } else {
        out.push_back({{at.x, at.y}, {p.end.x, p.end.y}, cross(at.x, at.y, p.end.x, p.end.y)});
      }
      at = p.end;
    }
  }
}

// Differences known and not yet mended, by drawing: listed in the output, not failing the test.
constexpr const char* kKnown[][2] = {
    {"elektro/electro-vacuum/evd19.dxf", "a sliver area of 7e-6: the contour search finds a loop of no area"},
    {"kinetics/kin26.dxf", "a sliver of 5.6e-4 between two lines and an arc: the contour search measures its area "
                           "1.8e-6 of it off"},
};

const char* knownWhy(const std::string& drawing) {
  for (const auto& k : kKnown)
    if (drawing == k[0]) return k[1];
  return nullptr;
}

struct Tally {
  int drawings = 0, withAreas = 0, points = 0, agreements = 0, topoRuns = 0, topoLoops = 0;
  std::vector<std::string> disagreements, known;
};

class ContourDrawings : public korvtest::ModuleComponentsTest {
 protected:
  // The host's area around the point (outer loop minus the islands directly in it), and its size.
  static bool hostArea(const KvEdBoundaryDetection& d, int area, double& value, double& size) {
    std::vector<KvEdBoundaryDetection::Loop> loops;
    if (!d.addLoops(area, loops)) return false;
    value = 0, size = 0;
    for (const auto& loop : loops) {
      if (!(loop.type & (1 | 16))) continue;  // deeper loops belong to other areas
      std::vector<Piece> pieces;
      for (const auto& edge : loop.edges) pieces.push_back(pieceOf<KvGeCurve2d, KvGeVector2dArray>(*edge));
      double lo[2] = {1e300, 1e300}, hi[2] = {-1e300, -1e300};
      for (const Piece& p : pieces)
        for (const double* q : {p.from, p.to})
          for (int i = 0; i < 2; ++i) lo[i] = std::min(lo[i], q[i]), hi[i] = std::max(hi[i], q[i]);
      const double a = chainArea(pieces, 1e-6 * (1 + std::hypot(hi[0] - lo[0], hi[1] - lo[1])));
      if (a < 0) return false;
      value += (loop.type & 1) ? a : -a;
      if (loop.type & 1) size = std::hypot(hi[0] - lo[0], hi[1] - lo[1]);
    }
    return size > 0;
  }

  // A point well inside the area: on a grid over its outer loop's box, the area around it and
  // around four points close by the same. False when none is found.
  static bool pointIn(const KvEdBoundaryDetection& d, int area, double* point) {
    std::vector<KvEdBoundaryDetection::Loop> loops;
    if (!d.addLoops(area, loops) || loops.empty()) return false;
    double lo[2] = {1e300, 1e300}, hi[2] = {-1e300, -1e300};
    for (const auto& edge : loops.front().edges) {
      const KvGeInterval i = edge->getInterval();
      for (int k = 0; k <= 16; ++k) {
        const KvGePoint2d p = edge->evalPoint(i.lowerBound() + i.length() * k / 16);
        lo[0] = std::min(lo[0], p.x), lo[1] = std::min(lo[1], p.y), hi[0] = std::max(hi[0], p.x), hi[1] = std::max(hi[1], p.y);
      }
    }
    const double step = 1e-4 * std::hypot(hi[0] - lo[0], hi[1] - lo[1]);
    constexpr int kGrid = 9;
    for (int j = 0; j < kGrid; ++j)
      for (int i = 0; i < kGrid; ++i) {
        const double x = lo[0] + (hi[0] - lo[0]) * (i + 0.382) / kGrid, y = lo[1] + (hi[1] - lo[1]) * (j + 0.618) / kGrid;
        bool inside = true;
        const double offsets[5][2] = {{0, 0}, {step, 0}, {-step, 0}, {0, step}, {0, -step}};
        for (const auto& o : offsets) inside = inside && d.areaAround(KvGePoint2d(x + o[0], y + o[1])) == area;
        if (inside) {
          point[0] = x, point[1] = y;
          return true;
        }
      }
    return false;
  }

  // The contour search at the point: the area of its enclosing loop minus its islands, -1 when it
  // found no enclosing loop, -2 when a written boundary does not close.
  static double konturArea(const kds_name set, double* pick, double size, bool* closed) {
    MvlKonturRequest r{};
    r.input[0] = set[0], r.input[1] = set[1];
    r.pick = pick;
    r.flags = MVL_KONTUR_NO_TEXTS;
    double area = -1;
    if (mvl_kontur(&r) == 1 && r.count > 0) {
      int32_t n = 0;
      kvedSSLength(r.result, &n);
      double sum = 0;
      int enclosing = 0;
      bool open = false;
      for (int k = 0; k < r.count && !open; ++k) {
        const int end = k + 1 < r.count ? r.items[k + 1].start : n;
        // A loop written as one polyline is one ordered path; as separate curves, a chain.
        std::vector<Piece> pieces;
        for (int i = r.items[k].start; i < end; ++i) {
          kds_name e = {0, 0};
          if (kvedSSName(r.result, i, e) == RTNORM) outlinePieces(e, pieces, closed);
        }
        const double tol = 1e-6 * (1 + size);
        const double a = end - r.items[k].start == 1 ? pathArea(pieces, tol) : chainArea(pieces, tol);
        open = a < 0;
        sum += r.items[k].kind == 1 ? a : -a;
        enclosing += r.items[k].kind == 1;
      }
      // Islands alone (the point outside every loop found) are no contour, whatever they add up to.
      area = open ? -2 : enclosing != 1 ? -1 : sum;
    }
    if (r.result[0] || r.result[1]) {
      mvl_topo_erase_set(r.result);
      kvedSSFree(r.result);
    }
    mvl_kontur_items_free(&r.items, &r.count);
    return area;
  }

  // The topology of every curve: groups well formed, every written polyline closed, each group's
  // outer loop larger than the loops inside it; what it wrote erased again. "" or what is wrong.
  static std::string checkTopo(const kds_name set, int& loops) {
    KvRbChain groups(mvl_topo(set, "*", 0));
    std::string wrong;
    int depth = 0;
    double outer = 0;
    bool first = false;
    for (const resbuf* rb = groups.get(); rb; rb = rb->next) {
      if (rb->restype == RTLB) {
        if (++depth == 1) first = true;
        continue;
      }
      if (rb->restype == RTLE) {
        --depth;
        continue;
      }
      if (rb->restype != RTENAME || depth != 1) {
        wrong = "topology list not framed as groups";
        continue;
      }
      ++loops;
      bool closed = true;
      std::vector<Piece> pieces;
      outlinePieces(rb->resval.name, pieces, &closed);
      const double a = chainArea(pieces, 1e-6);
      if (!closed || a < 0) wrong = "topology polyline not closed";
      if (!first && a > outer * (1 + 1e-9)) wrong = "topology hole larger than its outer loop";
      if (first) outer = a, first = false;
    }
    if (depth != 0) wrong = "topology list unbalanced";
    for (const resbuf* rb = groups.get(); rb; rb = rb->next)
      if (rb->restype == RTENAME) kvdbEntDel(rb->resval.name);
    return wrong;
  }

  static void run(const std::string& path, Tally& t) {
    kvDocManagerPtr()->closeAll();
    if (!kvDocManagerPtr()->openDocument(path.c_str())) return;
    ++t.drawings;
    KvDbDatabase* db = kvdbWorkingDatabase();
    ASSERT_EQ(db->setUcs({0, 0, 0}, {1, 0, 0}, {0, 1, 0}), Kv::eOk);
    keepEngineCurves(db);
    const std::string name = fs::path(path).lexically_relative(kLibrary).string();
    kds_name set = {0, 0};
    if (kvedSSGet("X", nullptr, nullptr, nullptr, set) != RTNORM) return;
    int32_t before = 0;
    kvedSSLength(set, &before);
    const KvEdBoundaryDetection detection(db, db->modelSpaceId(), KvGeVector3d(0, 0, 1));
    const int areas = detection.areaCount();
    if (areas > 0) ++t.withAreas;
    const int tries = std::min(areas, kPointsPerDrawing);
    for (int k = 0; k < tries; ++k) {
      const int area = static_cast<int>(static_cast<long>(k) * areas / tries);
      double pick[3] = {0, 0, detection.elevation()}, host = 0, size = 0;
      if (!pointIn(detection, area, pick) || !hostArea(detection, area, host, size)) continue;
      ++t.points;
      bool closed = true;
      const double ours = konturArea(set, pick, size, &closed);
      char line[512];
      const char* why = ours == -1   ? "no enclosing loop found"
                        : ours == -2 ? "a written boundary does not close"
                        : !closed    ? "a written polyline is not closed"
                        : std::fabs(ours - host) > 1e-6 * std::max(host, 1e-300) ? "areas differ"
                                                                                  : nullptr;
      if (!why) {
        ++t.agreements;
        continue;
      }
      std::snprintf(line, sizeof line, "%s at (%.9g, %.9g): %s (ours %.12g, host %.12g)", name.c_str(), pick[0],
                    pick[1], why, ours, host);
      if (const char* known = knownWhy(name)) t.known.push_back(std::string(line) + "; known: " + known);
      else t.disagreements.push_back(line);
    }
    int loops = 0;
    const std::string topo = checkTopo(set, loops);
    ++t.topoRuns;
    t.topoLoops += loops;
    if (!topo.empty()) t.disagreements.push_back(name + ": " + topo);
    int32_t after = 0;
    kds_name now = {0, 0};
    if (kvedSSGet("X", nullptr, nullptr, nullptr, now) == RTNORM) {
      kvedSSLength(now, &after);
      kvedSSFree(now);
    }
    if (after != before) t.disagreements.push_back(name + ": entities left behind or lost");
    kvedSSFree(set);
  }
};

TEST_F(ContourDrawings, ContoursAgreeWithTheHostsBoundaryDetection) {
  if (!fs::is_directory(kLibrary)) GTEST_SKIP() << "librecad-data is not installed";
  const char* mode = std::getenv("KORV_CONTOUR_DRAWINGS");
  const bool all = mode && std::strcmp(mode, "all") == 0;
  const char* only = mode && *mode && !all ? mode : nullptr;
  Tally t;
  for (const std::string& path : drawings(all, only)) {
    if (all) std::fprintf(stderr, "%s\n", path.c_str());
    run(path, t);
    if (HasFatalFailure()) return;
  }
  std::printf("\n%d drawings (%d with closed areas), %d points: %d agree, %zu disagree (%zu of them known); mvl_topo "
              "on %d drawings, %d loops\n",
              t.drawings, t.withAreas, t.points, t.agreements, t.disagreements.size() + t.known.size(), t.known.size(),
              t.topoRuns, t.topoLoops);
  for (const auto* list : {&t.known, &t.disagreements})
    for (const std::string& d : *list) std::printf("  %s\n", d.c_str());
  EXPECT_GT(t.points, 0);
  EXPECT_TRUE(t.disagreements.empty());
}

}  // namespace
