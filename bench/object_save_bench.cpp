// Saving a drawing of 10,000 complex objects (two lines each) with the main module, whose editor
// reactor restores the objects' carrier entities for the save and erases them again after it,
// beside the host saving the same drawing without the module's reactor (as a run without
// modules saves it: the carriers stay erased and are not written), in the same run.
//
// Prints both processor times per save and their ratio (aim: at most 2); then runs the Google
// Benchmark case.
#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstdlib>
#include <string>

#include "bench_document.h"
#include "bench_timing.h"
#include "korvane/db/kvdb.h"
#include "korvane/ed/kved_documents.h"
#include "korvm/app/event_dispatcher.h"
#include "korvm/objects/edreactor.h"
#include "korvm/objects/obj_object.h"

namespace {

constexpr int kObjects = 10000;

std::string target() { return std::string(KORV_BIN_DIR) + "/object_save_bench.dxf"; }

KvApDocument* document() {
  static KvApDocument* doc = [] {
    benchStartDocument();
    const std::vector<KvDbObjectId> lines = benchAddLines(2 * kObjects);
    for (int i = 0; i < kObjects; ++i) {
      KvNvObjObjectImpl object{KvDbObjectId()};
      const KvNvObjIdArray members{lines[2 * static_cast<size_t>(i)], lines[2 * static_cast<size_t>(i) + 1]};
      if (object.createComplexObject(members, {"MVL"}, {"BENCH"}, {}, nullptr, nullptr, 1, 0, 0) != 0) std::abort();
    }
    return kvDocManagerPtr()->curDocument();
  }();
  return doc;
}

void save() {
  if (kvDocManagerPtr()->saveDocument(document(), target().c_str()) != RTNORM) std::abort();
}

// The host's save of the same drawing with the module's editor reactor detached meanwhile.
void hostSave() {
  MvDisp* disp = mvl_disp_get();
  MvlObjEdReactor* ed = MvlObjEdReactor::instance(false);
  if (!disp || !ed) std::abort();
  disp->removeHostReactor(ed);
  save();
  disp->addHostReactor(ed, "MvlObjEdReactor", 3, 0.5);
}

void BM_ObjectSave(benchmark::State& state) {
  document();
  for (auto _ : state) save();
}
BENCHMARK(BM_ObjectSave)->Unit(benchmark::kMillisecond);

}  // namespace

int main(int argc, char** argv) {
  document();
  const CpuPair p = cpuPaired(save, hostSave, 2.0);
  std::printf("object save: a drawing of %d complex objects of two lines each\n", kObjects);
  printCpuPair("save with the object system", "host save without it", p, 2);

  benchmark::Initialize(&argc, argv);
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  std::remove(target().c_str());
  return 0;
}
