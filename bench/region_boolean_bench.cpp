// Regions from neutral regions: a 100-gon outer loop with k circular islands (k = 10, 100,
// 1,000) as a neutral region, converted to a host region (the outer face, then one subtraction
// per island, as the conversion does it), beside one OpenCASCADE cut of the outer face by a
// compound of the k islands' faces, in the same run; both areas must agree. Both end in the
// kernel's booleans, ours in k of them; the aim, at every k: within 2 times the single cut.
//
// Each pair runs in turns until each side has taken a second of processor time (a tenth of a
// second at k = 1,000, where a run takes about half a second), at least three runs each. Prints
// both processor times per conversion, their ratio and the aim's verdict; then runs the Google
// Benchmark cases (k = 10 and 100). No options besides Google Benchmark's.
#include <benchmark/benchmark.h>

#include <BRepBuilderAPI_MakeEdge.hxx>
#include <BRepBuilderAPI_MakeFace.hxx>
#include <BRepBuilderAPI_MakePolygon.hxx>
#include <BRepBuilderAPI_MakeWire.hxx>
#include <TopTools_ListOfShape.hxx>
#include <TopoDS_Face.hxx>
#include <TopoDS_Wire.hxx>
#include <gp_Circ.hxx>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <vector>

#include "bench_occ_cut.h"
#include "bench_timing.h"
#include "korvane/db/kvdb.h"
#include "korvm/mv/mv_korv/mv_korv_services.h"
#include "mavren/mv_math.h"
#include "mavren/mv_system.h"

namespace {

constexpr double kPi = 3.14159265358979323846;
constexpr int kSides = 100;
constexpr double kOuterRadius = 100;

struct Island {
  double x, y, r;
};

// k islands on a grid inside the square the 100-gon holds.
std::vector<Island> islands(int k) {
  const int n = static_cast<int>(std::ceil(std::sqrt(static_cast<double>(k))));
  const double span = 120, step = span / n;
  std::vector<Island> out;
  for (int i = 0; i < k; ++i)
    out.push_back({-span / 2 + step * (i % n + 0.5), -span / 2 + step * (i / n + 0.5), step * 0.3});
  return out;
}

MvPoint corner(int i) {
  const double a = 2 * kPi * i / kSides;
  return {kOuterRadius * std::cos(a), kOuterRadius * std::sin(a), 0};
}

std::unique_ptr<MvDbRegion> neutralRegion(int k) {
  MvArray<MvDbLoop*> loops;
  auto* outer = new MvDbLoop;
  for (int i = 0; i < kSides; ++i) outer->appendCurve(new MvDbLine(corner(i), corner((i + 1) % kSides)));
  loops.append(outer);
  for (const Island& c : islands(k)) {
    auto* hole = new MvDbLoop;
    hole->appendCurve(new MvDbCircle(MvPoint(c.x, c.y, 0), c.r));
    loops.append(hole);
  }
  auto region = std::make_unique<MvDbRegion>(MvPlane(MvPoint::kOrigin, MvVector::kZAxis));
  if (MvMath::createRegion(loops, region.get(), MvSystem::tolerance()) != 0) std::abort();
  for (MvDbLoop* l : loops) delete l;
  return region;
}

// Ours: the neutral region converted; its area.
double ours(const MvDbRegion& neutral) {
  std::unique_ptr<KvDbRegion> host(MvCast::from(&neutral, nullptr));
  double area = -1;
  if (!host || host->getArea(area) != Kv::eOk) std::abort();
  return area;
}

// The reference: the outer face cut once by the islands' faces.
double reference(int k) {
  BRepBuilderAPI_MakePolygon polygon;
  for (int i = 0; i < kSides; ++i) {
    const MvPoint p = corner(i);
    polygon.Add(gp_Pnt(p.x, p.y, 0));
  }
  polygon.Close();
  TopTools_ListOfShape tools;
  for (const Island& c : islands(k)) {
    gp_Circ circle(gp_Ax2(gp_Pnt(c.x, c.y, 0), gp::DZ()), c.r);
    TopoDS_Wire wire = BRepBuilderAPI_MakeWire(BRepBuilderAPI_MakeEdge(circle).Edge()).Wire();
    tools.Append(BRepBuilderAPI_MakeFace(wire, Standard_True).Face());
  }
  return cutArea(BRepBuilderAPI_MakeFace(polygon.Wire(), Standard_True).Face(), tools);
}

void BM_Convert(benchmark::State& state) {
  const std::unique_ptr<MvDbRegion> neutral = neutralRegion(static_cast<int>(state.range(0)));
  for (auto _ : state) benchmark::DoNotOptimize(ours(*neutral));
}
BENCHMARK(BM_Convert)->Name("MvCast::from(MvDbRegion)")->Arg(10)->Arg(100)->Unit(benchmark::kMillisecond);

void BM_Reference(benchmark::State& state) {
  for (auto _ : state) benchmark::DoNotOptimize(reference(static_cast<int>(state.range(0))));
}
BENCHMARK(BM_Reference)->Name("BRepAlgoAPI_Cut")->Arg(10)->Arg(100)->Unit(benchmark::kMillisecond);

}  // namespace

int main(int argc, char** argv) {
  KvDbDatabase db;
  kvdbSetWorkingDatabase(&db);
  std::printf("region_boolean: a %d-gon with k circular islands, neutral region to host region (k subtractions) "
              "beside one OpenCASCADE cut by the k islands\n",
              kSides);
  for (int k : {10, 100, 1000}) {
    const std::unique_ptr<MvDbRegion> neutral = neutralRegion(k);
    const double a = ours(*neutral), b = reference(k);
    if (std::fabs(a - b) > 1e-6 * b) {
      std::fprintf(stderr, "k = %d: the areas differ: %.9g and %.9g\n", k, a, b);
      return 1;
    }
    const CpuPair p = cpuPaired([&] { benchmark::DoNotOptimize(ours(*neutral)); },
                                [&] { benchmark::DoNotOptimize(reference(k)); }, k >= 1000 ? 0.1 : 1.0);
    char what[96];
    std::snprintf(what, sizeof what, "k = %d: MvCast::from(MvDbRegion)", k);
    printCpuPair(what, "BRepAlgoAPI_Cut", p, 2);
  }
  benchmark::Initialize(&argc, argv);
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  kvdbSetWorkingDatabase(nullptr);
  return 0;
}
