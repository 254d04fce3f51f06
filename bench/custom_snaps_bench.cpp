// The module's object snaps (arc radial, arc tangent, symmetry point) beside the host engine's
// END snap, in the same run over the same arc and line: 1,000,000 snaps each way through the
// engine (kvedOsnap at points alternately near the arc and near the line), and the snap
// information of the three modes called directly on the two entities. The aim: the module's
// modes at most 2 times END, and no allocation of their own per call on the arc branch.
//
// Prints the times, their ratio and the allocations per arc call; then runs the Google
// Benchmark cases. --calls N changes the number of calls.
#include <benchmark/benchmark.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <new>
#include <vector>

#include "bench_document.h"
#include "bench_timing.h"
#include "korvane/db/kvdb.h"
#include "korvane/db/kvdb_curves.h"
#include "korvane/ed/input/kved_input.h"
#include "korvane/ed/input/kved_osnap.h"
#include "korvane/ed/kved.h"
#include "korvm/app/event_dispatcher.h"
#include "korvm/base/module_callback.h"
#include "korvm/input/snap_services.h"

// Allocations are counted by replacing the global operators; g++ takes the replacement's free
// of what the replacement's malloc gave for a mismatch.
#pragma GCC diagnostic ignored "-Wmismatched-new-delete"

namespace {
std::atomic<long> g_allocations{0};
}  // namespace

void* operator new(std::size_t n) {
  ++g_allocations;
  if (void* p = std::malloc(n ? n : 1)) return p;
  throw std::bad_alloc();
}
void* operator new[](std::size_t n) {
  ++g_allocations;
  if (void* p = std::malloc(n ? n : 1)) return p;
  throw std::bad_alloc();
}
void operator delete(void* p) noexcept { std::free(p); }
void operator delete[](void* p) noexcept { std::free(p); }
void operator delete(void* p, std::size_t) noexcept { std::free(p); }
void operator delete[](void* p, std::size_t) noexcept { std::free(p); }

namespace {

const char* const kOurModes = "_ARCRadial,_ARCTangent,_SYMPoint";
KvDbObjectId g_arc, g_line;

// A document with an arc and a line, the module's components started and its snaps registered.
void drawing() {
  static bool made = [] {
    benchStartDocument();
    mvl_disp_get()->sendSysStarted("mvl");
    KvEdView v;
    v.height = 100;  // the aperture is one unit
    kvedSetView(v);
    KvDbDatabase* db = kvdbWorkingDatabase();
    KvDbBlockTableRecord* space = nullptr;
    if (kvdbOpenObject(space, db->modelSpaceId(), KvDb::kForWrite) != Kv::eOk) std::abort();
    auto* arc = new KvDbArc(KvGePoint3d(0, 0, 0), KvGeVector3d::kZAxis, 10, 0, 1.5707963267948966);
    auto* line = new KvDbLine(KvGePoint3d(20, 0, 0), KvGePoint3d(30, 0, 0));
    if (space->appendKvDbEntity(g_arc, arc) != Kv::eOk || space->appendKvDbEntity(g_line, line) != Kv::eOk)
      std::abort();
    arc->close();
    line->close();
    space->close();
    resbuf rb{};
    rb.restype = RTSHORT;
    rb.resval.i16 = 0;
    kvedSetVar("OSMODE", &rb);
    // The engine hands the modes LASTPOINT as last point: off the line, so that it has a mirror.
    rb.restype = RT3DPOINT;
    rb.resval.point[0] = 2;
    rb.resval.point[1] = 5;
    rb.resval.point[2] = 0;
    kvedSetVar("LASTPOINT", &rb);
    return true;
  }();
  (void)made;
}

// Points near the arc's start and near the line's end, in turn.
const double kPicks[2][3] = {{9.95, 0.03, 0}, {29.9, 0.03, 0}};

long throughEngine(const char* modes, long calls) {
  long snapped = 0;
  double r[3];
  for (long i = 0; i < calls; ++i) snapped += kvedOsnap(kPicks[i & 1], modes, r) == RTNORM;
  return snapped;
}

struct Infos {
  KvDbCustomOsnapInfo* modes[3];
};

Infos infos() {
  Infos in{};
  const char* names[3] = {"_ARCRadial", "_ARCTangent", "_SYMPoint"};
  for (int i = 0; i < 3; ++i) {
    KvDbCustomOsnapMode* m = kvdbCustomOsnapManager()->modeNamed(names[i]);
    if (!m) std::abort();
    in.modes[i] = KvDbCustomOsnapInfo::cast(KvDbEntity::desc()->queryX(m->entityOsnapClass()));
    if (!in.modes[i]) std::abort();
  }
  return in;
}

// The information of the given modes for the open entities in turn; the answers counted.
long direct(KvDbEntity* const ents[2], const Infos& in, int firstMode, int modes, long calls) {
  std::vector<KvGePoint3d> points;
  std::vector<int64_t> ids1, ids2;
  std::vector<KvGeCurve3d*> curves;
  points.reserve(8);
  curves.reserve(8);
  long answers = 0;
  const KvGePoint3d last(2, 5, 0), pick(5, 0, 0);
  for (long i = 0; i < calls; ++i) {
    KvDbEntity* e = ents[i & 1];
    for (int m = firstMode; m < firstMode + modes; ++m) {
      points.clear();
      curves.clear();
      in.modes[m]->getOsnapInfo(e, 0, pick, last, KvGeMatrix3d::kIdentity, points, ids1, curves, ids2);
      answers += static_cast<long>(points.size() + curves.size());
    }
  }
  return answers;
}

double seconds(const std::chrono::steady_clock::time_point& t0) {
  return std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
}

void sideBySide(long calls) {
  drawing();
  const double base[3] = {2, 5, 0};
  // The symmetry snap mirrors the base point of a pending request.
  KvEdInputContextScope request(KvEdInputRequest::GetPoint, base, "");
  auto t0 = std::chrono::steady_clock::now();
  long endSnapped = throughEngine("_END", calls);
  const double tEnd = seconds(t0);
  t0 = std::chrono::steady_clock::now();
  long ourSnapped = throughEngine(kOurModes, calls);
  const double tOurs = seconds(t0);
  if (endSnapped != calls || ourSnapped != calls) {
    std::fprintf(stderr, "snapped %ld (END) and %ld (modes) of %ld\n", endSnapped, ourSnapped, calls);
    std::exit(1);
  }
  std::printf("engine, %ld snaps: END %.3f s, the three modes %.3f s, ratio %.2f (aim: at most 2: %s)\n", calls,
              tEnd, tOurs, tOurs / tEnd, verdict(tOurs <= 2 * tEnd));

  Infos in = infos();
  KvDbObjectPointer<KvDbEntity> arc(g_arc, KvDb::kForRead), line(g_line, KvDb::kForRead);
  KvDbEntity* ents[2] = {arc.get(), line.get()};
  t0 = std::chrono::steady_clock::now();
  long answers = direct(ents, in, 0, 3, calls);
  const double tDirect = seconds(t0);
  std::printf("snap information of the three modes called directly, %ld calls: %.3f s (%ld answers)\n", calls,
              tDirect, answers);
  KvDbEntity* arcs[2] = {arc.get(), arc.get()};
  const long before = g_allocations.load();
  direct(arcs, in, 0, 2, 100000);
  const long allocs = g_allocations.load() - before;
  // A few allocations made once (a first call's) are no allocation per call.
  std::printf("arc branch: %ld allocations in 200000 calls, %.4f per call (aim: none per call: %s)\n", allocs,
              allocs / 200000.0, verdict(allocs < 200));
}

void BM_EngineEnd(benchmark::State& state) {
  drawing();
  for (auto _ : state) benchmark::DoNotOptimize(throughEngine("_END", 1000));
}
BENCHMARK(BM_EngineEnd)->Unit(benchmark::kMicrosecond);

void BM_EngineModes(benchmark::State& state) {
  drawing();
  const double base[3] = {2, 5, 0};
  KvEdInputContextScope request(KvEdInputRequest::GetPoint, base, "");
  for (auto _ : state) benchmark::DoNotOptimize(throughEngine(kOurModes, 1000));
}
BENCHMARK(BM_EngineModes)->Unit(benchmark::kMicrosecond);

}  // namespace

int main(int argc, char** argv) {
  long calls = 1000000;
  std::vector<char*> rest;
  for (int i = 0; i < argc; ++i) {
    if (std::strcmp(argv[i], "--calls") == 0 && i + 1 < argc) calls = std::atol(argv[++i]);
    else rest.push_back(argv[i]);
  }
  sideBySide(calls > 0 ? calls : 1);
  int n = static_cast<int>(rest.size());
  benchmark::Initialize(&n, rest.data());
  benchmark::RunSpecifiedBenchmarks();
  return 0;
}
