// A variant list of 100,000 entries (texts, reals, points) filed through the bridge module's
// DWG archive adapter and read back, beside the same values written and read directly on the
// host's memory DWG filer, with the names checked as the record asks (none empty, none holding
// '@', none repeated), as the adapter's reader checks them: the same work. Aim: the adapter
// within 2 times that reference. For scale, once more beside the direct run without the check
// (no aim: it does less).
//
// Processor time per run of the two run in turn until each has taken a second in all (every run
// checked to read back every entry), freed memory kept by the process (else a run that gives its
// pages back has the other side's next run pay for fresh ones); then the Google Benchmark cases.
//
//   archive_filing_bench [Google Benchmark options]
#include <benchmark/benchmark.h>
#include <malloc.h>

#include <cstdio>
#include <cstdlib>
#include <string>
#include <string_view>
#include <unordered_set>
#include <vector>

#include "bench_timing.h"
#include "korvm/mv/mv_korv/mv_korv_services.h"
#include "tests/support/numbered.h"

namespace {

constexpr int kEntries = 100000;

const MvVariant& list() {
  static const MvVariant l = [] {
    MvVariant v(MvVariant::kList, MvVariant::kSystemFlag);
    for (int i = 0; i < kEntries; ++i) {
      const std::string name = korvtest::numbered("E", i);
      switch (i % 3) {
        case 0: v.appendEntry(name.c_str(), MvVariant(korvtest::numbered("text ", i).c_str(), MvVariant::kSystemFlag)); break;
        case 1: v.appendEntry(name.c_str(), MvVariant(i * 0.5, MvVariant::kSystemFlag)); break;
        default: v.appendEntry(name.c_str(), MvVariant(MvPoint(i, -i, 1), MvVariant::kSystemFlag)); break;
      }
    }
    return v;
  }();
  return l;
}

// Through the adapter: the framework's variant record both ways; the entries read back.
int throughAdapter() {
  KvDbMemoryDwgFiler out(nullptr);
  MvKorvDwgFiler w(&out, true);
  w.write(list(), "");
  KvDbMemoryDwgFiler in(nullptr, out.bytes());
  MvKorvDwgFiler r(&in, false);
  MvVariant back;
  try {
    r.read(back);
  } catch (const MvSysErr&) {
    return -1;
  }
  return back.count();
}

// The same values straight on the host filer: per entry its name, type code, type and value;
// with checkNames, the names checked as the adapter's reader checks them.
int direct(bool checkNames) {
  const MvVariant& l = list();
  KvDbMemoryDwgFiler out(nullptr);
  out.writeInt32(static_cast<int32_t>(l.typeCode()));
  out.writeInt32(MvVariant::kList);
  out.writeInt32(l.count());
  for (int i = 0; i < l.count(); ++i) {
    const MvVariant& e = *l.elementAt(i);
    out.writeString(l.nameAt(i));
    out.writeInt32(static_cast<int32_t>(e.typeCode()));
    out.writeInt32(e.type());
    if (e.type() == MvVariant::kString) out.writeString(e.asString().c_str());
    else if (e.type() == MvVariant::kReal) out.writeDouble(e.asReal());
    else out.writePoint3d(mvCast(e.point()));
  }
  KvDbMemoryDwgFiler in(nullptr, out.bytes());
  int32_t code = 0, type = 0, n = 0;
  in.readInt32(&code), in.readInt32(&type), in.readInt32(&n);
  std::vector<std::string> names;
  std::vector<MvVariant> values;
  for (int i = 0; i < n; ++i) {
    std::string name, text;
    double d = 0;
    KvGePoint3d p;
    if (in.readString(&name) || in.readInt32(&code) || in.readInt32(&type)) return -1;
    if (type == MvVariant::kString) in.readString(&text), values.emplace_back(text.c_str(), code);
    else if (type == MvVariant::kReal) in.readDouble(&d), values.emplace_back(d, code);
    else in.readPoint3d(&p), values.emplace_back(mvCast(p), code);
    names.push_back(std::move(name));
  }
  if (!checkNames) return static_cast<int>(values.size());
  // What the record asks of a list's names, which the adapter's reader checks as it reads: none
  // empty, none holding '@', none repeated.
  std::unordered_set<std::string_view> seen;
  seen.reserve(names.size());
  for (const std::string& name : names)
    if (name.empty() || name.find('@') != std::string::npos || !seen.insert(name).second) return -1;
  return static_cast<int>(values.size());
}

void BM_ThroughAdapter(benchmark::State& state) {
  list();
  for (auto _ : state) benchmark::DoNotOptimize(throughAdapter());
}
BENCHMARK(BM_ThroughAdapter)->Unit(benchmark::kMillisecond);

void BM_Direct(benchmark::State& state) {
  list();
  for (auto _ : state) benchmark::DoNotOptimize(direct(true));
}
BENCHMARK(BM_Direct)->Unit(benchmark::kMillisecond);

}  // namespace

int main(int argc, char** argv) {
  // Freed memory stays with the process: a run that returns its memory to the kernel would have
  // the next run, the other side's, pay for the fresh pages.
  mallopt(M_TRIM_THRESHOLD, 1 << 30);
  mallopt(M_MMAP_THRESHOLD, 1 << 30);
  list();
  const char* what = "entries read back";
  const auto ours = counted(throughAdapter, kEntries, what);
  const CpuPair p = cpuPaired(ours, counted([] { return direct(true); }, kEntries, what), 1.0);
  const CpuPair bare = cpuPaired(ours, counted([] { return direct(false); }, kEntries, what), 1.0);
  std::printf("archive filing: a variant list of %d entries written and read back\n", kEntries);
  printCpuPair("MvKorvDwgFiler", "memory DWG filer directly, names checked (the same work)", p, 2);
  std::printf("for scale, without the names' check: MvKorvDwgFiler %.2f ms; memory DWG filer directly %.2f ms; ratio "
              "%.2f (no aim), processor time over %d runs each\n",
              bare.ours * 1e3, bare.ref * 1e3, bare.ratio(), bare.runs);

  benchmark::Initialize(&argc, argv);
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  return 0;
}
