// Drawing files: any bytes must give a drawing or a line-numbered error, never a crash; and a
// drawing read must draw (every entity and block, through the main module's device-context
// back end and the host's graphics system) and measure itself without reading out of bounds; its
// hatches must convert to the neutral model and back.
#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>

#include "korvane/db/dxffile/dxf_file.h"
#include "korvane/db/kvdb.h"
#include "korvane/db/kvdb_database.h"
#include "korvane/ed/kved_graphics.h"
#include "korvm/input/dc_world_draw.h"
#include "korvm/mv/mv_korv/mv_korv_services.h"
#include "kvme/kvme_modules.h"
#include "win/kvwin_window.h"

namespace {

CWnd* window() {
  static CWnd* w = [] {
    auto* made = new CWnd("fuzz");
    made->MoveWindow(0, 0, 64, 48);
    return made;
  }();
  return w;
}

void drawAll(KvDbDatabase* db) {
  KvDbDatabase* before = kvdbWorkingDatabase();
  kvdbSetWorkingDatabase(db);
  KvDbObjectIdArray ids;
  KvDbExtents box;
  {
    KvDbObjectPointer<KvDbBlockTableRecord> ms(db->modelSpaceId(), KvDb::kForRead);
    if (ms)
      for (const KvDbObjectId& id : ms->entityIds()) ids.push_back(id);
    KvDbObjectPointer<KvDbBlockTable> blocks(db->blockTableId(), KvDb::kForRead);
    if (blocks)
      for (const KvDbObjectId& id : blocks->recordIds()) {
        ids.push_back(id);
        KvDbObjectPointer<KvDbBlockTableRecord> rec(id, KvDb::kForRead, true);
        KvDbExtents ext;
        if (rec && rec->getGeomExtents(ext) == Kv::eOk) box.addExt(ext);
      }
  }
  for (const KvDbObjectId& id : ids) {
    KvDbObjectPointer<KvDbEntity> e(id, KvDb::kForRead, true);
    KvDbExtents ext;
    if (e && e->getGeomExtents(ext) == Kv::eOk) box.addExt(ext);
  }
  const KvGePoint3d c = box.isValid() ? KvGePoint3d((box.minPoint().x + box.maxPoint().x) / 2,
                                                    (box.minPoint().y + box.maxPoint().y) / 2, 0)
                                      : KvGePoint3d::kOrigin;
  const double w = box.isValid() ? box.maxPoint().x - box.minPoint().x + 1 : 10;
  const double h = box.isValid() ? box.maxPoint().y - box.minPoint().y + 1 : 10;
  {
    MvlDCWorldDraw world(window());
    world.setView(c + KvGeVector3d::kZAxis, c, KvGeVector3d::kYAxis, w, h);
    CDC* dc = window()->GetDC();
    world.setDC(dc);
    for (const KvDbObjectId& id : ids) {
      KvDbObjectPointer<KvDbObject> obj(id, KvDb::kForRead, true);
      if (obj) world.geometry().draw(obj.get());
    }
    world.setDC(nullptr);
    window()->ReleaseDC(dc);
  }
  KvGsDevice device(window());
  KvGsView view;
  device.add(&view);
  view.setView(c + KvGeVector3d::kZAxis, c, KvGeVector3d::kYAxis, w, h);
  for (const KvDbObjectId& id : ids) {
    KvDbObjectPointer<KvDbObject> obj(id, KvDb::kForRead);
    if (obj) view.add(obj.get(), nullptr);
  }
  view.update();
  device.erase(&view);
  kvdbSetWorkingDatabase(before);
}

// Hatches: the boundary read in each loop's forms, checked, and converted to the neutral model
// and back, as the bridge module does with what a drawing holds.
void convertHatches(KvDbDatabase* db) {
  KvDbObjectPointer<KvDbBlockTableRecord> ms(db->modelSpaceId(), KvDb::kForRead);
  if (!ms) return;
  for (const KvDbObjectId& id : ms->entityIds()) {
    KvDbObjectPointer<KvDbHatch> h(id, KvDb::kForRead);
    if (!h) continue;
    h->evaluateHatch();
    for (int i = 0; i < h->numLoops(); ++i) {
      int type = 0;
      KvArray<KvGeCurve2d*> edges;
      KvArray<int> types;
      if (h->getLoopAt(i, type, edges, types) == Kv::eOk)
        for (KvGeCurve2d* c : edges) delete c;
      KvGePoint2dArray vertices;
      KvGeDoubleArray bulges;
      h->getLoopAt(i, type, vertices, bulges);
    }
    std::unique_ptr<MvDbEntity> neutral(MvCast::from(static_cast<const KvDbEntity*>(h.get())));
    if (neutral) delete MvCast::from(neutral.get(), db, 0);
  }
}

}  // namespace

// The faces texts can come out in (fontconfig keeps what it finds for the run): made once before
// the inputs, so that an input's new face is not taken for a leak of that input.
extern "C" int LLVMFuzzerInitialize(int*, char***) {
  // The main module's classes, so that its objects in drawings (entity filters) read their own
  // data rather than being kept as unknown objects.
  initKvMeClasses("korvm.kvx");
  CDC* dc = window()->GetDC();
  for (uint32_t pitch : {static_cast<uint32_t>(FF_SWISS), static_cast<uint32_t>(FF_ROMAN),
                         static_cast<uint32_t>(FIXED_PITCH)})
    for (int weight : {FW_NORMAL, FW_BOLD})
      for (uint32_t italic : {0u, 1u}) {
        HFONT f = CreateFontA(12, 0, 0, 0, weight, italic, 0, 0, ANSI_CHARSET, 0, 0, 0, pitch, "fuzz face");
        HGDIOBJ old = dc->SelectObject(f);
        dc->TextOut(0, 10, "x", 1);
        dc->SelectObject(old);
        DeleteObject(f);
      }
  window()->ReleaseDC(dc);
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::string error;
  auto db = kvdxfReadText(std::string(reinterpret_cast<const char*>(data), size), error);
  if (db) {
    std::string out;
    kvdxfWriteText(db.get(), out, error);
    drawAll(db.get());
    convertHatches(db.get());
  }
  return 0;
}
