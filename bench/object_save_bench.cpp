// Saving a drawing of 10,000 complex objects (two lines each) with the main module, whose editor
// reactor restores the objects' carrier entities for the save and erases them again after it,
// beside the host saving the same file without modules: the file the module wrote, read into a
// drawing of its own (as a run without modules opens it: the carriers are entities there like
// any other) and written by the host alone, in the same run. Both write the same entities with
// the same extended data; the module's share is the restore of 10,000 carriers before and their
// erase after. The aim is at most 2 times the host's save.
//
// The two save in turns until each has taken a second of processor time (a save takes some
// tens of milliseconds and writes some megabytes). Prints both processor times per save, their
// ratio and the aim's verdict; then runs the Google Benchmark case (five saves). No options
// besides Google Benchmark's.
#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstdlib>
#include <string>

#include "bench_document.h"
#include "bench_timing.h"
#include "korvane/db/kvdb.h"
#include "korvane/db/kvdb_read_drawing.h"
#include "korvane/ed/drawing_files.h"
#include "korvane/ed/kved_documents.h"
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

std::string hostTarget() { return std::string(KORV_BIN_DIR) + "/object_save_bench_host.dxf"; }

// The file the module saves, as a run without modules reads it.
KvDbDatabase* savedDrawing() {
  static KvDbDatabase* db = [] {
    save();
    KvDbDatabase* read = nullptr;
    if (kvdbReadDwgFile(target().c_str(), read) != Kv::eOk) std::abort();
    return read;
  }();
  return db;
}

// The host's save of that drawing, without modules in the way.
void hostSave() {
  std::string error;
  if (!kvedWriteDrawing(savedDrawing(), hostTarget(), KvDb::kNativeFormat, &error)) std::abort();
}

// The bytes of a file; empty when it cannot be read.
std::string fileBytes(const std::string& path) {
  std::string bytes;
  if (FILE* f = std::fopen(path.c_str(), "rb")) {
    char buf[65536];
    for (size_t n; (n = std::fread(buf, 1, sizeof buf, f)) > 0;) bytes.append(buf, n);
    std::fclose(f);
  }
  return bytes;
}

void BM_ObjectSave(benchmark::State& state) {
  document();
  for (auto _ : state) save();
}
BENCHMARK(BM_ObjectSave)->Unit(benchmark::kMillisecond)->Iterations(5);

}  // namespace

int main(int argc, char** argv) {
  document();
  savedDrawing();
  hostSave();
  // Both sides write the same file, byte for byte: a reference that wrote less would measure
  // something else.
  const std::string ours = fileBytes(target());
  if (ours.empty() || ours != fileBytes(hostTarget())) {
    std::fprintf(stderr, "the two saves wrote different files\n");
    return 1;
  }
  const CpuPair p = cpuPaired(save, hostSave);
  std::printf("object save: a drawing of %d complex objects of two lines each (%zu bytes written by each)\n", kObjects, ours.size());
  printCpuPair("save with the object system", "host save of the same file without modules", p, 2);

  benchmark::Initialize(&argc, argv);
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  std::remove(target().c_str());
  std::remove(hostTarget().c_str());
  return 0;
}
