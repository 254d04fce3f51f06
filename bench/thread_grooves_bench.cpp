// Detailed threads: a thread of 200 grooves (L / P = 200) cut into a shaft as part descriptions
// build it (the groove turned once, then moved one pitch and subtracted, groove by groove),
// beside one OpenCASCADE cut of the same shaft by a compound of the same 200 grooves, in the
// same run; both volumes must agree. The aim is within 2 times the single cut.
//
// Prints both processor times and their ratio; then runs the Google Benchmark cases.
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

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string>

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
constexpr int kGrooves = 200;
constexpr double kLength = kGrooves * kPitch, kShaft = kLength + 2;

const std::string kThread = "<Thread type=\"angular\" isOuter=\"1\" pitch=\"1\"><Length l=\"200\"/>"
                            "<Angle a=\"0.52359877559829882\"/><Radius r=\"5\"/>"
                            "<OriginPoint><Point x=\"0\" y=\"0\" z=\"0\"/></OriginPoint>"
                            "<Normal><Vector x=\"1\" y=\"0\" z=\"0\"/></Normal></Thread>";

// Ours: a shaft along x cut by the thread as the description asks; the volume left.
double ours(const XmlNodePtr& thread) {
  KvArray<KvDbEntity*> curves;
  KvDbCircle circle(KvGePoint3d(-1, 0, 0), KvGeVector3d::kXAxis, kRadius);
  curves.append(&circle);
  KvArray<KvDbRegion*> regions;
  if (KvDbRegion::createFromCurves(curves, regions) != Kv::eOk || regions.length() != 1) std::abort();
  std::unique_ptr<KvDbRegion> section(regions[0]);
  KvDb3dSolid shaft;
  if (shaft.extrude(section.get(), kShaft) != Kv::eOk) std::abort();
  if (MvKorvXMLCast::thread(thread, shaft) != 0) std::abort();
  double volume = -1;
  if (shaft.getVolume(volume) != Kv::eOk) std::abort();
  return volume;
}

// The reference: the same shaft cut once by the compound of the grooves.
double reference() {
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
  TopoDS_Compound grooves;
  TopoDS_Builder builder;
  builder.MakeCompound(grooves);
  for (int i = 0; i < kGrooves; ++i) {
    gp_Trsf move;
    move.SetTranslation(gp_Vec(i * p, 0, 0));
    builder.Add(grooves, BRepBuilderAPI_Transform(groove, move, Standard_True).Shape());
  }
  const gp_Circ rim(gp_Ax2(gp_Pnt(-1, 0, 0), gp::DX()), r);
  const TopoDS_Face disk =
      BRepBuilderAPI_MakeFace(BRepBuilderAPI_MakeWire(BRepBuilderAPI_MakeEdge(rim).Edge()).Wire(), Standard_True).Face();
  const TopoDS_Shape shaft = LocOpe_Prism(disk, gp_Vec(kShaft, 0, 0)).Shape();
  BRepAlgoAPI_Cut cut(shaft, grooves);
  if (cut.HasErrors()) std::abort();
  GProp_GProps props;
  BRepGProp::VolumeProperties(cut.Shape(), props);
  return props.Mass();
}

XmlNodePtr threadNode() { return XmlNode::loadString(kThread); }

void BM_Thread(benchmark::State& state) {
  const XmlNodePtr node = threadNode();
  for (auto _ : state) benchmark::DoNotOptimize(ours(node));
}
BENCHMARK(BM_Thread)->Name("MvKorvXMLCast::thread")->Unit(benchmark::kMillisecond);

void BM_Reference(benchmark::State& state) {
  for (auto _ : state) benchmark::DoNotOptimize(reference());
}
BENCHMARK(BM_Reference)->Name("BRepAlgoAPI_Cut")->Unit(benchmark::kMillisecond);

}  // namespace

int main(int argc, char** argv) {
  KvDbDatabase db;
  kvdbSetWorkingDatabase(&db);
  MvStandardMgr& mgr = MvSystem::standardMgr();
  mgr.setThreadType(1, mgr.currentSetting(), MvStandardMgr::kThreadDetailed);
  std::printf("thread_grooves: a detailed outer thread of %d grooves cut into a shaft, groove by groove, beside one "
              "OpenCASCADE cut by the compound of the grooves\n",
              kGrooves);
  const XmlNodePtr node = threadNode();
  const double a = ours(node), b = reference();
  if (std::fabs(a - b) > 1e-6 * b) {
    std::fprintf(stderr, "the volumes differ: %.9g and %.9g\n", a, b);
    return 1;
  }
  const CpuPair p = cpuPaired([&] { benchmark::DoNotOptimize(ours(node)); },
                              [&] { benchmark::DoNotOptimize(reference()); }, 1.0);
  printCpuPair("MvKorvXMLCast::thread", "BRepAlgoAPI_Cut", p, 2);
  benchmark::Initialize(&argc, argv);
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  kvdbSetWorkingDatabase(nullptr);
  return 0;
}
