// A data set of 10,000 entries (reals, 16- and 32-bit integers and texts in turn), a tenth of
// them nested sets of three values, converted to its stored chain and read back into a new set
// (toXrecordChain, fromXrecordChain), beside building the same chain node for node with the
// host's kvutBuildList and walking it. Aim: ours within 2 times that reference (one pass each
// way over the entries, as the reference makes one; its set's lookups by name should not cost
// more than the building again).
//
// Processor time per run of the two run in turn until each has taken half a second in all
// (runs of some milliseconds), each checked to meet every entry; then the Google Benchmark cases.
//
//   pdm_datasets_bench [Google Benchmark options]
#include <benchmark/benchmark.h>

#include <cstdio>
#include <string>
#include <vector>

#include "bench_timing.h"
#include "korvm/pdm/pdm_data_set.h"

namespace {

constexpr int kEntries = 10000;
constexpr int kNestedValues = 3;
char kText[] = "Zeichnungsnummer";

std::string nameOf(int i) {
  char name[16];
  std::snprintf(name, sizeof name, "E%05d", i);
  return name;
}

bool isNested(int i) { return i % 10 == 0; }

// A real, a 16- or 32-bit integer or a text, in turn.
KvNvPDMValue plainValue(int i) {
  KvNvPDMValue v{};
  switch (i % 4) {
    case 0: v.type = kKvNvPDMReal; v.value.real = i * 0.5; break;
    case 1: v.type = kKvNvPDMShort; v.value.i16 = static_cast<int16_t>(i % 30000); break;
    case 2: v.type = kKvNvPDMLong; v.value.i32 = i * 1000; break;
    default: v.type = kKvNvPDMString; v.value.str = kText; break;
  }
  return v;
}

// The set, with its nested sets (stored by a client, who keeps them).
struct Tree {
  KvNvPDMDataSetImpl* set = new KvNvPDMDataSetImpl;
  std::vector<KvNvPDMDataSetImpl*> nested;
  Tree() {
    for (int i = 0; i < kEntries; ++i) {
      KvNvPDMValue v = plainValue(i);
      if (isNested(i)) {
        auto* n = new KvNvPDMDataSetImpl;
        for (int k = 0; k < kNestedValues; ++k) n->set(nameOf(k), plainValue(k));
        nested.push_back(n);
        v = KvNvPDMValue{};
        v.type = kKvNvPDMDataSet;
        v.dataSet = n;
      }
      set->set(nameOf(i), v);
    }
  }
  ~Tree() {
    set->release();
    for (KvNvPDMDataSetImpl* n : nested) n->release();
  }
};

// To the stored chain and back: the entries read.
int throughTheSet(KvNvPDMDataSetImpl* set) {
  KvRbChain stored(set->toXrecordChain());
  auto* back = new KvNvPDMDataSetImpl;
  int n = back->fromXrecordChain(stored.get()) ? back->count() : -1;
  back->release();
  return n;
}

// "{", the name, the value and "}" of one plain entry.
resbuf* entryNodes(const std::string& name, const KvNvPDMValue& v) {
  const char* n = name.c_str();
  switch (v.type) {
    case kKvNvPDMReal: return kvutBuildList(302, "{", 300, n, 40, v.value.real, 303, "}", 0);
    case kKvNvPDMShort: return kvutBuildList(302, "{", 300, n, 60, static_cast<int>(v.value.i16), 303, "}", 0);
    case kKvNvPDMLong: return kvutBuildList(302, "{", 300, n, 90, static_cast<int>(v.value.i32), 303, "}", 0);
    default: return kvutBuildList(302, "{", 300, n, 301, v.value.str, 303, "}", 0);
  }
}

// The same stored chain built with kvutBuildList, then walked: the entries met.
int builtByHand() {
  KvRbChain chain(kvutBuildList(90, 0, 302, "{", 0));
  KvRbAppender out(chain);
  for (int i = 0; i < kEntries; ++i) {
    if (!isNested(i)) {
      out.append(entryNodes(nameOf(i), plainValue(i)));
      continue;
    }
    out.append(kvutBuildList(302, "{", 300, nameOf(i).c_str(), 302, "{", 0));
    for (int k = 0; k < kNestedValues; ++k) out.append(entryNodes(nameOf(k), plainValue(k)));
    out.append(kvutBuildList(303, "}", 303, "}", 0));
  }
  out.append(kvutBuildList(303, "}", 0));
  int depth = 0, entries = 0;
  double sum = 0;
  for (const resbuf* rb = chain.get(); rb; rb = rb->next) {
    switch (rb->restype) {
      case 302: ++depth; break;
      case 303: --depth; break;
      case 300: entries += depth == 2; break;
      case 40: sum += rb->resval.real; break;
      case 60: sum += rb->resval.i16; break;
      case 90: sum += rb->resval.i32; break;
      default: break;
    }
  }
  benchmark::DoNotOptimize(sum);
  return entries;
}

void BM_DataSetToChainAndBack(benchmark::State& state) {
  Tree tree;
  for (auto _ : state) benchmark::DoNotOptimize(throughTheSet(tree.set));
}
BENCHMARK(BM_DataSetToChainAndBack)->Unit(benchmark::kMillisecond);

void BM_BuildListAndWalk(benchmark::State& state) {
  for (auto _ : state) benchmark::DoNotOptimize(builtByHand());
}
BENCHMARK(BM_BuildListAndWalk)->Unit(benchmark::kMillisecond);

}  // namespace

int main(int argc, char** argv) {
  CpuPair p;
  {
    Tree tree;
    p = cpuPaired(counted([&] { return throughTheSet(tree.set); }, kEntries, "entries read"),
                  counted(builtByHand, kEntries, "entries walked"), 0.5);
  }
  std::printf("pdm data sets: %d entries, %d of them nested sets of %d values\n", kEntries, kEntries / 10,
              kNestedValues);
  printCpuPair("data set to stored chain and back", "kvutBuildList build and walk", p, 2);

  benchmark::Initialize(&argc, argv);
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  return 0;
}
