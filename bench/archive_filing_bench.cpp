// A variant list of 100,000 entries (texts, reals, points) filed through the bridge module's
// DWG archive adapter and read back, beside the same values written and read directly on the
// host's memory DWG filer.
//
// Prints both times (best of five) and their ratio; then runs the Google Benchmark cases.
#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstdlib>
#include <string>

#include "bench_timing.h"
#include "korvm/mv/mv_korv/mv_korv_services.h"

namespace {

constexpr int kEntries = 100000;

const MvVariant& list() {
  static const MvVariant l = [] {
    MvVariant v(MvVariant::kList, MvVariant::kSystemFlag);
    for (int i = 0; i < kEntries; ++i) {
      const std::string name = "E" + std::to_string(i);
      switch (i % 3) {
        case 0: v.appendEntry(name.c_str(), MvVariant(("text " + std::to_string(i)).c_str(), MvVariant::kSystemFlag)); break;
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

// The same values straight on the host filer: per entry its name, type code, type and value.
int direct() {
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
  return static_cast<int>(values.size());
}

void BM_ThroughAdapter(benchmark::State& state) {
  list();
  for (auto _ : state) benchmark::DoNotOptimize(throughAdapter());
}
BENCHMARK(BM_ThroughAdapter)->Unit(benchmark::kMillisecond);

void BM_Direct(benchmark::State& state) {
  list();
  for (auto _ : state) benchmark::DoNotOptimize(direct());
}
BENCHMARK(BM_Direct)->Unit(benchmark::kMillisecond);

}  // namespace

int main(int argc, char** argv) {
  list();
  const double adapter = bestOfFiveCounted(throughAdapter, kEntries, "read back");
  const double plain = bestOfFiveCounted(direct, kEntries, "read back");
  std::printf("archive filing: a variant list of %d entries written and read back\n", kEntries);
  std::printf("MvKorvDwgFiler: %.2f ms; memory DWG filer directly: %.2f ms; ratio %.2fx\n", adapter * 1e3,
              plain * 1e3, adapter / plain);

  benchmark::Initialize(&argc, argv);
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  return 0;
}
