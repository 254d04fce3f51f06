// The host's polylines with many vertices: a lightweight polyline built by appending vertices one
// by one and read back vertex by vertex (point, bulge, widths), and an old-style 2D polyline in a
// drawing built by appending vertex entities and walked through its vertex iterator. Beside each,
// the same vertices pushed into and read from a plain array (the floor), as a ratio. Sizes
// 10,000 and 100,000: a lookup that searches from the first vertex makes the larger size 100
// times slower instead of 10 (the growth is printed; aim: under 15).
//
// The growth is processor time per run of the two sizes run in turns (10,000, 100,000, 10,000,
// ...) until each has taken a second: the best of a few runs of the smaller size, some
// milliseconds each, moved the growth from 11 to 31 between runs on a busy machine. The ratios
// to the array are the best of three runs.
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <vector>

#include "bench_timing.h"
#include "korvane/db/kvdb.h"
#include "korvane/db/kvdb_curves.h"
#include "korvane/db/kvdb_database.h"

namespace {

double g_sink = 0;

KvGePoint2d pointOf(int i) { return KvGePoint2d(i, i % 7); }
double bulgeOf(int i) { return i % 3 == 0 ? 0.25 : 0.0; }

void lightweight(int n) {
  KvDbPolyline pl;
  for (int i = 0; i < n; ++i) pl.addVertexAt(pl.numVerts(), pointOf(i), bulgeOf(i));
  for (unsigned k = 0; k < pl.numVerts(); ++k) {
    KvGePoint2d p;
    double bulge = 0, s = 0, e = 0;
    pl.getPointAt(k, p);
    pl.getBulgeAt(k, bulge);
    pl.getWidthsAt(k, s, e);
    g_sink += p.x + bulge + s + e;
  }
}

void heavyweight(int n) {
  KvDbDatabase db;
  KvDbBlockTableRecord* space = nullptr;
  if (kvdbOpenObject(space, db.modelSpaceId(), KvDb::kForWrite) != Kv::eOk) std::abort();
  auto* pl = new KvDb2dPolyline;
  KvDbObjectId id;
  if (space->appendKvDbEntity(id, pl) != Kv::eOk) std::abort();
  space->close();
  for (int i = 0; i < n; ++i) {
    const KvGePoint2d p = pointOf(i);
    pl->appendVertex(new KvDb2dVertex(KvGePoint3d(p.x, p.y, 0), bulgeOf(i)));
  }
  pl->close();
  KvDbObjectPointer<KvDb2dPolyline> read(id, KvDb::kForRead);
  std::unique_ptr<KvDbObjectIterator> it(read->vertexIterator());
  for (; !it->done(); it->step()) {
    KvDbObjectPointer<KvDb2dVertex> v(it->objectId(), KvDb::kForRead);
    g_sink += v->position().x + v->bulge();
  }
}

void plain(int n) {
  std::vector<KvDbPolylineVertex> v;
  for (int i = 0; i < n; ++i) v.push_back(KvDbPolylineVertex{pointOf(i), bulgeOf(i), 0, 0});
  for (const KvDbPolylineVertex& x : v) g_sink += x.point.x + x.bulge + x.startWidth + x.endWidth;
}

}  // namespace

int main() {
  std::printf("%-40s %12s %12s %10s\n", "polyline vertices", "ours ms", "array ms", "ratio");
  struct Kind {
    const char* name;
    void (*run)(int);
  } kinds[] = {{"lightweight: append, read back", lightweight}, {"2D with vertex entities: append, walk", heavyweight}};
  for (const Kind& k : kinds) {
    for (const int n : {10000, 100000}) {
      const double ours = 1000 * bestOf(3, [&] { k.run(n); });
      const double floor = 1000 * bestOf(3, [&] { plain(n); });
      std::printf("%-32s %7d %12.2f %12.3f %10.0f\n", k.name, n, ours, floor, ours / floor);
    }
    const CpuPair growth = cpuPaired([&] { k.run(100000); }, [&] { k.run(10000); });
    std::printf("%-40s growth 10,000 -> 100,000 vertices: %.1f (aim 15: %s), processor time over %d runs each in "
                "turns\n",
                k.name, growth.ratio(), growth.ratio() < 15 ? "met" : "not met", growth.runs);
  }
  return g_sink == 0.5 ? 1 : 0;
}
