// An entity preview painting 10,000 mixed entities (lines, circles, arcs, lightweight polylines)
// into a 1000 x 1000 window through the device-context back end, beside drawing the same device
// polylines straight onto a cairo surface of the same size in the same run (the polylines the
// paint drew, taken from the GDI journal once). The aim: the paint at most 3 times the
// straight drawing.
//
// Prints both times and their ratio; then runs the Google Benchmark cases. --entities N
// changes the number of entities.
#include <benchmark/benchmark.h>

#include <cairo.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <vector>

#include "bench_document.h"
#include "bench_timing.h"
#include "korvane/db/kvdb.h"
#include "korvm/input/entity_preview_kinds.h"
#include "win/kvwin_dc.h"
#include "win/kvwin_window.h"

namespace {

int g_entities = 10000;
CWnd* g_window = nullptr;
MvlEntityPreview* g_preview = nullptr;
std::vector<std::vector<POINT>> g_polylines;

// A drawing of mixed entities spread over 1000 x 1000 units (a fixed sequence).
void drawing() {
  static bool made = [] {
    benchStartDocument();
    KvDbDatabase* db = kvdbWorkingDatabase();
    KvDbBlockTableRecord* space = nullptr;
    if (kvdbOpenObject(space, db->modelSpaceId(), KvDb::kForWrite) != Kv::eOk) std::abort();
    unsigned seed = 12345;
    auto next = [&seed](double range) {
      seed = seed * 1103515245u + 12345u;
      return (seed >> 8) % 100000 / 100000.0 * range;
    };
    KvDbObjectIdArray ids;
    for (int i = 0; i < g_entities; ++i) {
      const double x = next(1000), y = next(1000), r = 1 + next(20);
      KvDbEntity* e = nullptr;
      switch (i % 5) {
        case 0:
        case 1: e = new KvDbLine({x, y, 0}, {x + next(60) - 30, y + next(60) - 30, 0}); break;
        case 2: e = new KvDbCircle({x, y, 0}, {0, 0, 1}, r); break;
        case 3: e = new KvDbArc({x, y, 0}, {0, 0, 1}, r, next(3), 3 + next(3)); break;
        default: {
          auto* pl = new KvDbPolyline;
          for (unsigned k = 0; k < 5; ++k) pl->addVertexAt(k, {x + next(40), y + next(40)}, k == 2 ? 0.5 : 0.0);
          e = pl;
        }
      }
      e->setDatabaseDefaults(db);
      e->setColorIndex(static_cast<int16_t>(1 + i % 7));
      KvDbObjectId id;
      if (space->appendKvDbEntity(id, e) != Kv::eOk) std::abort();
      e->close();
      ids.push_back(id);
    }
    space->close();
    g_window = new CWnd("preview");
    g_window->MoveWindow(0, 0, 1000, 1000);
    g_preview = mvl_new_entity_preview_c(0);
    g_preview->setWindow(g_window);
    g_preview->addEntityIds(ids);
    return true;
  }();
  (void)made;
}

// One paint of the whole preview.
void paint() {
  CDC* dc = g_window->GetDC();
  if (g_preview->drawIn(dc, RECT{0, 0, 1000, 1000}, RGB(0, 0, 0)) != 0) std::abort();
  g_window->ReleaseDC(dc);
}

// The polylines a paint draws, in device points.
void capturePolylines() {
  kvwinGdiJournalClear();
  kvwinGdiJournalOn(true);
  paint();
  kvwinGdiJournalOn(false);
  for (const KvWinGdiCall& c : kvwinGdiJournal())
    if (c.op == "Polyline") g_polylines.push_back(c.points);
  kvwinGdiJournalClear();
}

// The same polylines straight onto a cairo surface, stroked one by one as the device context
// strokes them.
void straight(cairo_surface_t* s) {
  cairo_t* cr = cairo_create(s);
  cairo_set_antialias(cr, CAIRO_ANTIALIAS_NONE);
  cairo_set_source_rgb(cr, 0, 0, 0);
  cairo_paint(cr);
  cairo_set_line_width(cr, 1);
  int colour = 0;
  for (const std::vector<POINT>& pl : g_polylines) {
    cairo_set_source_rgb(cr, (colour & 1) ? 1 : 0, (colour & 2) ? 1 : 0, (colour & 4) ? 1 : 0.5);
    ++colour;
    cairo_move_to(cr, pl[0].x + 0.5, pl[0].y + 0.5);
    for (size_t i = 1; i < pl.size(); ++i) cairo_line_to(cr, pl[i].x + 0.5, pl[i].y + 0.5);
    cairo_stroke(cr);
  }
  cairo_destroy(cr);
  cairo_surface_flush(s);
}

void sideBySide() {
  drawing();
  paint();  // the first paint fits the view
  capturePolylines();
  size_t points = 0;
  for (const auto& pl : g_polylines) points += pl.size();
  cairo_surface_t* s = cairo_image_surface_create(CAIRO_FORMAT_RGB24, 1000, 1000);
  const double tPaint = bestOf(5, paint);
  const double tStraight = bestOf(5, [s] { straight(s); });
  cairo_surface_destroy(s);
  std::printf("preview of %d entities into 1000 x 1000: paint %.1f ms; the same %zu polylines (%zu points) "
              "straight onto cairo %.1f ms; ratio %.2f (aim: at most 3: %s)\n",
              g_entities, tPaint * 1000, g_polylines.size(), points, tStraight * 1000, tPaint / tStraight,
              verdict(tPaint <= 3 * tStraight));
}

void BM_PreviewPaint(benchmark::State& state) {
  drawing();
  for (auto _ : state) paint();
}
BENCHMARK(BM_PreviewPaint)->Unit(benchmark::kMillisecond);

void BM_StraightCairo(benchmark::State& state) {
  drawing();
  if (g_polylines.empty()) capturePolylines();
  cairo_surface_t* s = cairo_image_surface_create(CAIRO_FORMAT_RGB24, 1000, 1000);
  for (auto _ : state) straight(s);
  cairo_surface_destroy(s);
}
BENCHMARK(BM_StraightCairo)->Unit(benchmark::kMillisecond);

}  // namespace

int main(int argc, char** argv) {
  for (int i = 1; i + 1 < argc; ++i)
    if (std::strcmp(argv[i], "--entities") == 0) g_entities = std::max(1, std::atoi(argv[i + 1]));
  sideBySide();
  benchmark::Initialize(&argc, argv);
  benchmark::RunSpecifiedBenchmarks();
  return 0;
}
