// Entities out of nested blocks: mvl_b2e_trafo over 10,000 entity lists of eight kinds (lines,
// arcs, circles, texts, bulged lightweight polylines, ellipses, splines, points) with the matrix
// of a two-level path (a reference scaled and moved inside one turned and moved), each list
// copied and converted, beside the host copying the same entities and transforming the copies
// by the same matrix. Both copy each entity and transform the copy, ours through its list; the
// aim is within 1.5 times the host.
//
// The two run in turns until each has taken a second of processor time (a run takes some
// milliseconds). Prints the times per run, the ratio and the aim's verdict; then runs the Google
// Benchmark cases. No options besides Google Benchmark's.
#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <vector>

#include "bench_document.h"
#include "bench_timing.h"
#include "korvane/db/kvdb.h"
#include "korvane/db/kvdb_entity.h"
#include "korvane/db/kvdb_object.h"
#include "korvm/blocks/block_entities.h"

namespace {

constexpr int kEntities = 10000;
double g_matrix[4][4];
std::vector<KvRbChain> g_lists;
std::vector<KvDbObjectId> g_ids;

void make(resbuf* given, kds_name out = nullptr) {
  KvRbChain list(given);
  kds_name name = {0, 0};
  if (kvdbEntMakeX(list.get(), name) != RTNORM) std::abort();
  if (out) std::memcpy(out, name, sizeof name);
}

resbuf* entity(int i) {
  const double p[3] = {double(i % 100), double(i / 100), 0};
  const double q[3] = {p[0] + 0.5, p[1] + 0.25, 0};
  const double axis[3] = {0.4, 0.1, 0};
  switch (i % 8) {
    case 0: return kvutBuildList(RTDXF0, "LINE", 10, p, 11, q, 0);
    case 1: return kvutBuildList(RTDXF0, "ARC", 10, p, 40, 0.4, 50, 0.2, 51, 2.5, 0);
    case 2: return kvutBuildList(RTDXF0, "CIRCLE", 10, p, 40, 0.3, 0);
    case 3: return kvutBuildList(RTDXF0, "TEXT", 10, p, 40, 0.2, 1, "text", 50, 0.3, 0);
    case 4:
      return kvutBuildList(RTDXF0, "LWPOLYLINE", 90, 3, 70, 0, 10, p, 42, 0.3, 10, q, 40, 0.1, 41, 0.1, 10, p, 0);
    case 5: return kvutBuildList(RTDXF0, "ELLIPSE", 10, p, 11, axis, 40, 0.5, 41, 0.3, 42, 5.0, 0);
    case 6: {
      const double c1[3] = {p[0] + 0.2, p[1] + 0.4, 0}, c2[3] = {p[0] + 0.6, p[1] - 0.1, 0};
      return kvutBuildList(RTDXF0, "SPLINE", 70, 8, 71, 3, 72, 8, 73, 4, 40, 0.0, 40, 0.0, 40, 0.0, 40, 0.0, 40, 1.0,
                           40, 1.0, 40, 1.0, 40, 1.0, 10, p, 10, c1, 10, c2, 10, q, 0);
    }
    default: return kvutBuildList(RTDXF0, "POINT", 10, p, 0);
  }
}

void drawing() {
  if (!g_lists.empty()) return;
  benchStartDocument();
  const double origin[3] = {0, 0, 0}, at[3] = {10, 0, 0}, outerAt[3] = {100, 5, 0};
  make(kvutBuildList(RTDXF0, "BLOCK", 2, "IN", 70, 0, 10, origin, 0));
  make(kvutBuildList(RTDXF0, "POINT", 10, origin, 0));
  make(kvutBuildList(RTDXF0, "ENDBLK", 0));
  make(kvutBuildList(RTDXF0, "BLOCK", 2, "OUT", 70, 0, 10, origin, 0));
  make(kvutBuildList(RTDXF0, "INSERT", 2, "IN", 10, at, 41, 2.0, 42, 2.0, 43, 2.0, 50, 0.0, 0));
  make(kvutBuildList(RTDXF0, "ENDBLK", 0));
  kds_name outer, inner;
  make(kvutBuildList(RTDXF0, "INSERT", 2, "OUT", 10, outerAt, 41, 1.5, 42, 1.5, 43, 1.5, 50, 0.7, 0), outer);
  KvRbChain out(kvdbTblSearch("BLOCK", "OUT", 0));
  for (const resbuf* rb = out.get(); rb; rb = rb->next)
    if (rb->restype == -2) std::memcpy(inner, rb->resval.name, sizeof inner);
  KvRbChain path(kvutBuildList(RTENAME, inner, RTENAME, outer, 0));
  mvl_b2e_matreq m{};
  m.path = path.get();
  if (!mvl_b2e_trafomatbest(&m)) std::abort();
  std::memcpy(g_matrix, m.matrix, sizeof g_matrix);
  for (int i = 0; i < kEntities; ++i) {
    kds_name name;
    make(entity(i), name);
    g_lists.emplace_back(kvdbEntGet(name));
    KvDbObjectId id;
    if (!g_lists.back() || kvdbGetObjectId(id, name) != Kv::eOk) std::abort();
    g_ids.push_back(id);
  }
}

int convertAll() {
  int n = 0;
  for (const KvRbChain& list : g_lists) {
    resbuf* copy = kvutCopyChain(list.get());
    n += mvl_b2e_trafo(&copy, g_matrix, nullptr, nullptr, nullptr, 0) == 1 ? 1 : 0;
    KvRbChain release(copy);
  }
  return n;
}

int hostAll() {
  KvGeMatrix3d m;
  std::memcpy(m.entry, g_matrix, sizeof g_matrix);
  int n = 0;
  for (KvDbObjectId id : g_ids) {
    KvDbObjectPointer<KvDbEntity> e(id, KvDb::kForRead);
    std::unique_ptr<KvDbObject> copy(e ? e->cloneObject() : nullptr);
    auto* c = KvDbEntity::cast(copy.get());
    n += c && c->transformBy(m) == Kv::eOk ? 1 : 0;
  }
  return n;
}

void BM_B2eTrafo(benchmark::State& state) {
  drawing();
  for (auto _ : state) benchmark::DoNotOptimize(convertAll());
}
BENCHMARK(BM_B2eTrafo)->Unit(benchmark::kMillisecond);

void BM_HostTransform(benchmark::State& state) {
  drawing();
  for (auto _ : state) benchmark::DoNotOptimize(hostAll());
}
BENCHMARK(BM_HostTransform)->Unit(benchmark::kMillisecond);

}  // namespace

int main(int argc, char** argv) {
  drawing();
  if (convertAll() != kEntities || hostAll() != kEntities) {
    std::fprintf(stderr, "not every entity was converted (%d) or transformed (%d)\n", convertAll(), hostAll());
    return 1;
  }
  const CpuPair p = cpuPaired(convertAll, hostAll);
  std::printf("block to entity: %d entity lists of 8 kinds through a two-level path\n", kEntities);
  printCpuPair("mvl_b2e_trafo (copy and convert)", "host copy and transformBy", p, 1.5);

  benchmark::Initialize(&argc, argv);
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  return 0;
}
