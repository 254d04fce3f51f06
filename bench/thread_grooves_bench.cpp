// Detailed threads: a thread of 200 grooves (L / P = 200) cut into a shaft as part descriptions
// build it (the groove turned once, then moved one pitch and subtracted, groove by groove),
// beside one OpenCASCADE cut of the same shaft by a compound of the same 200 grooves, in the
// same run; both volumes must agree. Both leave the same solid to the same kernel; the aim is
// within 1.5 times the single cut.
//
// After a run of each, whose volumes are compared, the two run in turns until each has taken a
// second of processor time, at least three runs each (at 200 grooves a run takes over a
// second). Prints both processor times, their ratio and the aim's verdict; then runs the Google
// Benchmark cases, on a thread of 20 grooves so that they stay short.
//
//   thread_grooves_bench [--grooves N] [Google Benchmark options]
//
// --grooves sets the grooves of the measured thread (200).
#include <benchmark/benchmark.h>

#include <BRepAlgoAPI_Cut.hxx>
#include <BRepBuilderAPI_MakeEdge.hxx>
#include <BRepBuilderAPI_MakeFace.hxx>
#include <BRepBuilderAPI_MakeWire.hxx>
#include <BRepBuilderAPI_Transform.hxx>
#include <BRepGProp.hxx>
#include <TopoDS_Builder.hxx>
#include <GC_MakeArcOfCircle.hxx>
#include <GProp_GProps.hxx>
#include <LocOpe_Prism.hxx>
#include <LocOpe_Revol.hxx>
#include <TopoDS_Compound.hxx>
#include <gp_Circ.hxx>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "bench_timing.h"
#include "korvane/db/kvdb.h"
#include "korvane/db/kvdb_curves.h"
#include "korvane/db/kvdb_hatches.h"
#include "korvm/mv/mv_korv/mv_korv_services.h"
#include "mavren/mv_standard_mgr.h"
#include "mavren/mv_system.h"

namespace {

constexpr double kPi = 3.14159265358979323846;
constexpr double kPitch = 1.0, kRadius = 5, kAngle = kPi / 6;
constexpr int kCaseGrooves = 20;  // the Google Benchmark cases'

// The shaft: two units longer than the thread.
double shaftLength(int grooves) { return grooves * kPitch + 2; }

// The description of a thread of `grooves` grooves.
XmlNodePtr threadNode(int grooves) {
  return XmlNode::loadString("<Thread type=\"angular\" isOuter=\"1\" pitch=\"1\"><Length l=\"" +
                             std::to_string(grooves) +
                             "\"/><Angle a=\"0.52359877559829882\"/><Radius r=\"5\"/>"
                             "<OriginPoint><Point x=\"0\" y=\"0\" z=\"0\"/></OriginPoint>"
                             "<Normal><Vector x=\"1\" y=\"0\" z=\"0\"/></Normal></Thread>");
}

// Ours: a shaft along x cut by the thread as the description asks; the volume left.
double ours(const XmlNodePtr& thread, int grooves) {
  KvArray<KvDbEntity*> curves;
  KvDbCircle circle(KvGePoint3d(-1, 0, 0), KvGeVector3d::kXAxis, kRadius);
  curves.append(&circle);
  KvArray<KvDbRegion*> regions;
  if (KvDbRegion::createFromCurves(curves, regions) != Kv::eOk || regions.length() != 1) std::abort();
  std::unique_ptr<KvDbRegion> section(regions[0]);
  KvDb3dSolid shaft;
  if (shaft.extrude(section.get(), shaftLength(grooves)) != Kv::eOk) std::abort();
  if (MvKorvXMLCast::thread(thread, shaft) != 0) std::abort();
  double volume = -1;
  if (shaft.getVolume(volume) != Kv::eOk) std::abort();
  return volume;
}

// The reference: the same shaft cut once by the compound of the grooves.
double reference(int grooves) {
  const double p = kPitch, r = kRadius, a = kAngle, h = 0.625 * (p / 2) / std::tan(a);
  const gp_Pnt A(p / 16, r, 0), B(3 * p / 8, r - h, 0), C(5 * p / 8, r - h, 0), D(15 * p / 16, r, 0);
  const gp_Circ root(gp_Ax2(gp_Pnt(p / 2, r - h + p * std::tan(a) / 8, 0), gp::DZ()), p / (8 * std::cos(a)));
  BRepBuilderAPI_MakeWire wire;
  wire.Add(BRepBuilderAPI_MakeEdge(A, B).Edge());
  wire.Add(BRepBuilderAPI_MakeEdge(GC_MakeArcOfCircle(root, kPi + a, 2 * kPi - a, true).Value()).Edge());
  wire.Add(BRepBuilderAPI_MakeEdge(C, D).Edge());
  wire.Add(BRepBuilderAPI_MakeEdge(D, A).Edge());
  const TopoDS_Face face = BRepBuilderAPI_MakeFace(wire.Wire(), Standard_True).Face();
  LocOpe_Revol revol;
  revol.Perform(face, gp::OX(), 2 * kPi);
  const TopoDS_Shape groove = revol.Shape();
  TopoDS_Compound all;
  TopoDS_Builder builder;
  builder.MakeCompound(all);
  for (int i = 0; i < grooves; ++i) {
    gp_Trsf move;
    move.SetTranslation(gp_Vec(i * p, 0, 0));
    builder.Add(all, BRepBuilderAPI_Transform(groove, move, Standard_True).Shape());
  }
  const gp_Circ rim(gp_Ax2(gp_Pnt(-1, 0, 0), gp::DX()), r);
  const TopoDS_Face disk =
      BRepBuilderAPI_MakeFace(BRepBuilderAPI_MakeWire(BRepBuilderAPI_MakeEdge(rim).Edge()).Wire(), Standard_True).Face();
  const TopoDS_Shape shaft = LocOpe_Prism(disk, gp_Vec(shaftLength(grooves), 0, 0)).Shape();
  BRepAlgoAPI_Cut cut(shaft, all);
  if (cut.HasErrors()) std::abort();
  GProp_GProps props;
  BRepGProp::VolumeProperties(cut.Shape(), props);
  return props.Mass();
}

void BM_Thread(benchmark::State& state) {
  const XmlNodePtr node = threadNode(kCaseGrooves);
  for (auto _ : state) benchmark::DoNotOptimize(ours(node, kCaseGrooves));
}
BENCHMARK(BM_Thread)->Name("MvKorvXMLCast::thread/20 grooves")->Unit(benchmark::kMillisecond);

void BM_Reference(benchmark::State& state) {
  for (auto _ : state) benchmark::DoNotOptimize(reference(kCaseGrooves));
}
BENCHMARK(BM_Reference)->Name("BRepAlgoAPI_Cut/20 grooves")->Unit(benchmark::kMillisecond);

}  // namespace

int main(int argc, char** argv) {
  int grooves = 200;
  std::vector<char*> rest;
  for (int i = 0; i < argc; ++i) {
    if (std::strcmp(argv[i], "--grooves") == 0 && i + 1 < argc) grooves = std::max(1, std::atoi(argv[++i]));
    else rest.push_back(argv[i]);
  }
  KvDbDatabase db;
  kvdbSetWorkingDatabase(&db);
  MvStandardMgr& mgr = MvSystem::standardMgr();
  mgr.setThreadType(1, mgr.currentSetting(), MvStandardMgr::kThreadDetailed);
  std::printf("thread_grooves: a detailed outer thread of %d grooves cut into a shaft, groove by groove, beside one "
              "OpenCASCADE cut by the compound of the grooves\n",
              grooves);
  const XmlNodePtr node = threadNode(grooves);
  // A run of each first: both volumes agree, and what a first run sets up is not timed.
  const double a = ours(node, grooves), b = reference(grooves);
  if (std::fabs(a - b) > 1e-6 * b) {
    std::fprintf(stderr, "the volumes differ: %.9g and %.9g\n", a, b);
    return 1;
  }
  const CpuPair p = cpuPaired([&] { benchmark::DoNotOptimize(ours(node, grooves)); },
                              [&] { benchmark::DoNotOptimize(reference(grooves)); }, 1.0);
  printCpuPair("MvKorvXMLCast::thread", "BRepAlgoAPI_Cut", p, 1.5);
  int n = static_cast<int>(rest.size());
  benchmark::Initialize(&n, rest.data());
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  kvdbSetWorkingDatabase(nullptr);
  return 0;
}
