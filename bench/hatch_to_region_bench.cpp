// Hatch boundary loops to one region: a hatch of one square outer loop with k square islands
// (k = 10, 100, 1,000; polyline loops, normal style) made a region by mvl_rgn_hatchToRegion
// (a region per loop, then the exclusive or of all of them), beside one OpenCASCADE cut of the
// outer face by a compound of the k islands' faces, in the same run; both areas must agree.
// The aim, at every k: within 2 times the single cut (ours makes k + 1 regions and combines
// them, where the cut is one operation of the kernel); the growth in k is printed beside the
// cut's.
//
// Each pair runs in turns until each side has taken a second of processor time (a tenth of a
// second at k = 1,000, where a run takes about one), at least three runs each. Prints both
// processor times per conversion, their ratio and the aim's verdict; then runs the Google
// Benchmark cases (k = 10 and 100). No options besides Google Benchmark's.
#include <benchmark/benchmark.h>

#include <BRepBuilderAPI_MakeFace.hxx>
#include <BRepBuilderAPI_MakePolygon.hxx>
#include <TopTools_ListOfShape.hxx>
#include <TopoDS_Face.hxx>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <vector>

#include "bench_occ_cut.h"
#include "bench_timing.h"
#include "korvane/db/kvdb.h"
#include "korvm/geometry/geometry_services.h"
#include "korvm/geometry/hatch_regions.h"

namespace {

constexpr double kOuter = 200;

struct Island {
  double x, y, side;
};

// k islands on a grid inside the outer square.
std::vector<Island> islands(int k) {
  const int n = static_cast<int>(std::ceil(std::sqrt(static_cast<double>(k))));
  const double step = (kOuter - 20) / n;
  std::vector<Island> out;
  for (int i = 0; i < k; ++i) out.push_back({10 + step * (i % n + 0.2), 10 + step * (i / n + 0.2), step * 0.6});
  return out;
}

KvGePoint2dArray square(double x, double y, double side) {
  KvGePoint2dArray out;
  for (const KvGePoint2d& p : {KvGePoint2d(x, y), KvGePoint2d(x + side, y), KvGePoint2d(x + side, y + side),
                               KvGePoint2d(x, y + side), KvGePoint2d(x, y)})
    out.append(p);
  return out;
}

std::unique_ptr<KvDbHatch> hatch(int k) {
  auto h = std::make_unique<KvDbHatch>();
  if (h->setHatchStyle(0) != Kv::eOk || h->appendLoop(1, square(0, 0, kOuter), KvGeDoubleArray()) != Kv::eOk)
    std::abort();
  for (const Island& c : islands(k))
    if (h->appendLoop(0, square(c.x, c.y, c.side), KvGeDoubleArray()) != Kv::eOk) std::abort();
  return h;
}

// Ours: the hatch's region; its area.
double ours(const KvDbHatch& h) {
  KvDbRegion* region = nullptr;
  if (!mvl_rgn_hatchToRegion(&h, region)) std::abort();
  std::unique_ptr<KvDbRegion> owned(region);
  double area = -1;
  if (region->getArea(area) != Kv::eOk) std::abort();
  return area;
}

TopoDS_Face face(double x, double y, double side) {
  BRepBuilderAPI_MakePolygon polygon(gp_Pnt(x, y, 0), gp_Pnt(x + side, y, 0), gp_Pnt(x + side, y + side, 0),
                                     gp_Pnt(x, y + side, 0), Standard_True);
  return BRepBuilderAPI_MakeFace(polygon.Wire(), Standard_True).Face();
}

// The reference: the outer face cut once by the islands' faces.
double reference(int k) {
  TopTools_ListOfShape tools;
  for (const Island& c : islands(k)) tools.Append(face(c.x, c.y, c.side));
  return cutArea(face(0, 0, kOuter), tools);
}

void BM_HatchToRegion(benchmark::State& state) {
  const std::unique_ptr<KvDbHatch> h = hatch(static_cast<int>(state.range(0)));
  for (auto _ : state) benchmark::DoNotOptimize(ours(*h));
}
BENCHMARK(BM_HatchToRegion)->Name("mvl_rgn_hatchToRegion")->Arg(10)->Arg(100)->Unit(benchmark::kMillisecond);

void BM_Reference(benchmark::State& state) {
  for (auto _ : state) benchmark::DoNotOptimize(reference(static_cast<int>(state.range(0))));
}
BENCHMARK(BM_Reference)->Name("BRepAlgoAPI_Cut")->Arg(10)->Arg(100)->Unit(benchmark::kMillisecond);

}  // namespace

int main(int argc, char** argv) {
  KvDbDatabase db;
  kvdbSetWorkingDatabase(&db);
  std::printf("hatch_to_region: a square hatch loop with k square islands to one region, beside one OpenCASCADE "
              "cut by the k islands\n");
  CpuPair previous;
  for (int k : {10, 100, 1000}) {
    const std::unique_ptr<KvDbHatch> h = hatch(k);
    const double a = ours(*h), b = reference(k);
    if (std::fabs(a - b) > 1e-6 * b) {
      std::fprintf(stderr, "k = %d: the areas differ: %.9g and %.9g\n", k, a, b);
      return 1;
    }
    const CpuPair p = cpuPaired([&] { benchmark::DoNotOptimize(ours(*h)); },
                                [&] { benchmark::DoNotOptimize(reference(k)); }, k >= 1000 ? 0.1 : 1.0);
    char what[96];
    std::snprintf(what, sizeof what, "k = %d: mvl_rgn_hatchToRegion", k);
    printCpuPair(what, "BRepAlgoAPI_Cut", p, 2);
    if (previous.runs > 0)
      std::printf("  growth from k / 10: ours x %.1f, the cut's x %.1f\n", p.ours / previous.ours, p.ref / previous.ref);
    previous = p;
  }
  benchmark::Initialize(&argc, argv);
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  kvdbSetWorkingDatabase(nullptr);
  return 0;
}
