// The spatial index of a drawing's layouts beside a walk of the whole drawing: after every kind
// of change (appended, moved, erased and unerased, taken back by undo, a vertex or an attribute
// moved, a block definition changed, a text style's font, an entity taken into a block, changes
// piling up unasked, a file read) the entities it finds in a region are exactly those whose
// boxes meet the region, in the order of the walk, with those that have no box.
#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <string>
#include <vector>

#include "korvane/db/dxffile/dxf_file.h"
#include "korvane/db/kvdb.h"
#include "korvane/db/kvdb_blocks.h"
#include "korvane/db/kvdb_spatial_index.h"
#include "korvane/db/kvdb_undo.h"
#include "korvane/ge/kvge_kernel.h"
#include "korvane/ge/kvge_outline_extents.h"

namespace {

struct Rect {
  double x1, y1, x2, y2;
  bool meets(const KvDbExtents& b) const {
    return b.minPoint().x <= x2 && b.maxPoint().x >= x1 && b.minPoint().y <= y2 && b.maxPoint().y >= y1;
  }
};

// Regions over the test drawings: narrow strips across them both ways (a box that grew, shrank
// or moved by more than a strip's step shows in one of them), and the whole plane. No edge runs
// along an entity's box.
std::vector<Rect> regions() {
  std::vector<Rect> out;
  for (double x = -35.3713; x < 65; x += 0.6131) out.push_back({x, -1e3, x + 0.2917, 1e3});
  for (double y = -25.5319; y < 45; y += 0.6131) out.push_back({-1e3, y, 1e3, y + 0.2917});
  out.push_back({-1e6, -1e6, 1e6, 1e6});
  return out;
}

class SpatialIndex : public ::testing::Test {
 protected:
  void SetUp() override { use(std::make_unique<KvDbDatabase>()); }
  void TearDown() override {
    kvdbSetWorkingDatabase(nullptr);
    db.reset();
  }
  void use(std::unique_ptr<KvDbDatabase> d) {
    kvdbSetWorkingDatabase(nullptr);
    db = std::move(d);
    kvdbSetWorkingDatabase(db.get());
  }

  KvDbObjectId add(KvDbEntity* e, bool paper = false) {
    KvDbBlockTableRecord* space = nullptr;
    EXPECT_EQ(kvdbOpenObject(space, paper ? db->paperSpaceId() : db->modelSpaceId(), KvDb::kForWrite), Kv::eOk);
    KvDbObjectId id;
    EXPECT_EQ(space->appendKvDbEntity(id, e), Kv::eOk);
    e->close();
    space->close();
    return id;
  }
  KvDbObjectId make(resbuf* list) {
    KvRbChain l(list);
    EXPECT_EQ(kvdbEntMake(l.get()), RTNORM);
    kds_name n;
    kvdbEntLast(n);
    KvDbObjectId id;
    kvdbGetObjectId(id, n);
    return id;
  }
  void move(KvDbObjectId id, double dx, double dy) {
    KvDbEntity* e = nullptr;
    ASSERT_EQ(kvdbOpenObject(e, id, KvDb::kForWrite), Kv::eOk);
    EXPECT_EQ(e->transformBy(KvGeMatrix3d::translation(KvGeVector3d(dx, dy, 0))), Kv::eOk);
    e->close();
  }
  void erase(KvDbObjectId id, bool erased) {
    KvDbEntity* e = nullptr;
    ASSERT_EQ(kvdbOpenObject(e, id, KvDb::kForWrite, true), Kv::eOk);
    EXPECT_EQ(e->erase(erased), Kv::eOk);
    e->close();
  }

  // A drawing of every kind the index treats apart: simple curves, a text, polylines of both
  // kinds (the old one with vertices), a block of two curves and references to it (one with an
  // attribute, one turned a quarter and scaled), a construction line (no box), and a line in
  // paper space.
  void drawing() {
    line = add(new KvDbLine(KvGePoint3d(0, 0, 0), KvGePoint3d(10, 0, 0)));
    circle = add(new KvDbCircle(KvGePoint3d(20, 5, 0), KvGeVector3d::kZAxis, 2));
    add(new KvDbArc(KvGePoint3d(-10, 10, 0), 3, 0.3, 2.0));
    text = add(new KvDbText(KvGePoint3d(30, 20, 0), "WORD", 2, 0));
    auto* pl = new KvDbPolyline;
    pl->addVertexAt(0, KvGePoint2d(40, 0));
    pl->addVertexAt(1, KvGePoint2d(45, 5), 0.5);
    pl->addVertexAt(2, KvGePoint2d(50, 0));
    add(pl);
    make(kvutBuildList(RTDXF0, "POLYLINE", 66, 1, 70, 0, 0));
    make(kvutBuildList(RTDXF0, "VERTEX", 10, pt(0, 30), 0));
    make(kvutBuildList(RTDXF0, "VERTEX", 10, pt(5, 32), 0));
    old = make(kvutBuildList(RTDXF0, "SEQEND", 0));
    vertex = subEntity(old, 1);
    make(kvutBuildList(RTDXF0, "BLOCK", 2, "B", 70, 0, 10, pt(0, 0), 0));
    make(kvutBuildList(RTDXF0, "LINE", 10, pt(0, 0), 11, pt(2, 1), 0));
    make(kvutBuildList(RTDXF0, "CIRCLE", 10, pt(1, 1), 40, 0.5, 0));
    make(kvutBuildList(RTDXF0, "ENDBLK", 0));
    make(kvutBuildList(RTDXF0, "INSERT", 2, "B", 66, 1, 10, pt(-20, -10), 0));
    make(kvutBuildList(RTDXF0, "ATTRIB", 10, pt(-20, -12), 40, 0.5, 1, "VALUE", 2, "TAG", 70, 0, 0));
    ref = make(kvutBuildList(RTDXF0, "SEQEND", 0));
    attrib = subEntity(ref, 0);
    make(kvutBuildList(RTDXF0, "INSERT", 2, "B", 10, pt(15, 30), 41, 3.0, 42, 3.0, 43, 3.0, 50, 1.5707963267948966, 0));
    make(kvutBuildList(RTDXF0, "XLINE", 10, pt(0, 0), 11, pt(1, 1), 0));
    add(new KvDbLine(KvGePoint3d(1, 1, 0), KvGePoint3d(3, 2, 0)), true);
    spline = add(new KvDbSpline({{-30, -20, 0}, {-27, -14, 0}, {-24, -22, 0}, {-21, -18, 0}}, 4, 0));
    add(new KvDbSpline(3, false, false, false, {{55, 30, 0}, {58, 40, 0}, {61, 25, 0}, {64, 35, 0}},
                       {0, 0, 0, 0, 1, 1, 1, 1}, {}, 0, 0));
  }
  // The n-th sub-entity of an entity (a vertex, an attribute).
  static KvDbObjectId subEntity(KvDbObjectId owner, int n) {
    KvDbEntity* e = nullptr;
    if (kvdbOpenObject(e, owner, KvDb::kForRead) != Kv::eOk) return KvDbObjectId();
    const std::vector<KvDbObjectId> subs = e->subEntityIds();
    e->close();
    return n < static_cast<int>(subs.size()) ? subs[static_cast<size_t>(n)] : KvDbObjectId();
  }
  // A record of a table by name.
  static KvDbObjectId record(KvDbObjectId table, const char* name) {
    KvDbSymbolTable* t = nullptr;
    KvDbObjectId id;
    if (kvdbOpenObject(t, table, KvDb::kForRead) != Kv::eOk) return id;
    t->getAt(name, id);
    t->close();
    return id;
  }
  static const double* pt(double x, double y) {
    static double store[64][3];
    static int next = 0;
    double* p = store[next++ % 64];
    p[0] = x;
    p[1] = y;
    p[2] = 0;
    return p;
  }

  // The box of an entity as the walk would measure it; false when it has none. A spline's is its
  // control points', a reference's its block's box of that kind through its transform (the index
  // does not bound the curves themselves).
  static bool boxOf(const KvDbEntity* e, KvDbExtents& box) {
    if (KvDbBlockReference::cast(e)) return kvdbHoldingBox(e, box) == Kv::eOk && box.isValid();
    if (const auto* spline = KvDbSpline::cast(e)) return spline->getHullExtents(box) == Kv::eOk;
    KvGeOutline outline;
    e->addOutline(outline);
    KvGePoint3d lo, hi;
    if (outline.infinite || !kvgeOutlineExtents(outline, lo, hi)) return false;
    box = KvDbExtents(lo, hi);
    return true;
  }
  // The walk: the entities of the drawing in order, without sub-entities, each with its space
  // and its box (none: not valid).
  struct Walked {
    KvDbObjectId id;
    bool paper;
    KvDbExtents box;
  };
  std::vector<Walked> walk() const {
    std::vector<Walked> out;
    for (KvDbObjectId id = db->firstEntity(); !id.isNull(); id = db->nextEntity(id)) {
      const KvDbObjectId owner = id.stub()->owner;
      if (KvDbEntity::cast(owner.stub()->obj)) continue;  // a vertex, an attribute, a sequence end
      const auto* space = KvDbBlockTableRecord::cast(owner.stub()->obj);
      if (!space || !space->isLayout()) continue;
      Walked w{id, !space->isModelSpace(), KvDbExtents()};
      if (!boxOf(KvDbEntity::cast(id.stub()->obj), w.box)) w.box = KvDbExtents();
      out.push_back(w);
    }
    return out;
  }
  std::vector<KvDbObjectId> found(bool paper, const Rect& r) const {
    return db->spatialIndex().entitiesMeeting(paper, [&](const KvDbExtents& b) { return r.meets(b); });
  }
  // The index finds in every region what the walk finds there: those that have no box or whose
  // box meets the region. The extents it keeps of each space are those of the space's entities
  // measured now (a construction line's base point alone).
  void expectSame(const std::string& after) const {
    const std::vector<Walked> all = walk();
    for (bool paper : {false, true})
      for (const Rect& r : regions()) {
        std::vector<KvDbObjectId> walked;
        for (const Walked& w : all)
          if (w.paper == paper && (!w.box.isValid() || r.meets(w.box))) walked.push_back(w.id);
        ASSERT_EQ(found(paper, r), walked)
            << after << ", " << (paper ? "paper" : "model") << " space, region " << r.x1 << "," << r.y1;
      }
    for (const KvDbObjectId& space : {db->modelSpaceId(), db->paperSpaceId()}) {
      KvDbExtents measured, kept;
      for (const Walked& w : all) {
        const auto* e = KvDbEntity::cast(w.id.stub()->obj);
        KvDbExtents box;
        if (w.id.stub()->owner != space) continue;
        if (const auto* x = KvDbXline::cast(e)) measured.addPoint(x->basePoint());
        else if (e->getGeomExtents(box) == Kv::eOk && box.isValid()) measured.addExt(box);
      }
      ASSERT_EQ(db->spatialIndex().drawingExtents(space, kept), measured.isValid()) << after;
      if (!measured.isValid()) continue;
      for (int k = 0; k < 3; ++k) {
        EXPECT_EQ(kept.minPoint()[k], measured.minPoint()[k]) << after << ", the extents' low " << k;
        EXPECT_EQ(kept.maxPoint()[k], measured.maxPoint()[k]) << after << ", the extents' high " << k;
      }
    }
  }

  std::unique_ptr<KvDbDatabase> db;
  KvDbObjectId line, circle, text, old, vertex, ref, attrib, spline;
};

TEST_F(SpatialIndex, FollowsEveryChange) {
  drawing();
  expectSame("a new drawing");
  move(line, 3, 7);
  expectSame("a line moved");
  erase(circle, true);
  expectSame("a circle erased");
  erase(circle, false);
  expectSame("the circle unerased");
  KvDbUndoController* undo = db->startUndo();
  undo->setControl(true, false);
  undo->commandWillStart("MOVE");
  move(circle, -25, 12);
  add(new KvDbCircle(KvGePoint3d(-5, -5, 0), KvGeVector3d::kZAxis, 1));
  undo->commandEnded();
  expectSame("a circle moved and another added");
  ASSERT_EQ(undo->undo(1), 1);
  expectSame("both taken back");
  {
    KvDbVertex* v = nullptr;
    ASSERT_EQ(kvdbOpenObject(v, vertex, KvDb::kForWrite), Kv::eOk);
    v->setPosition(KvGePoint3d(-15, 35, 0));
    v->close();
  }
  expectSame("a vertex of the old polyline moved");
  move(attrib, 30, 0);
  expectSame("an attribute moved off its reference");
  {
    // The block's line grows far out: both references grow with it.
    KvDbBlockTableRecord* block = nullptr;
    KvDbObjectId blockId = record(db->blockTableId(), "B");
    ASSERT_EQ(kvdbOpenObject(block, blockId, KvDb::kForRead), Kv::eOk);
    const KvDbObjectId member = block->entityIds().front();
    block->close();
    KvDbLine* l = nullptr;
    ASSERT_EQ(kvdbOpenObject(l, member, KvDb::kForWrite), Kv::eOk);
    l->setEndPoint(KvGePoint3d(9, 6, 0));
    l->close();
  }
  expectSame("the block definition changed");
  {
    KvDbTextStyleTableRecord* style = nullptr;
    ASSERT_EQ(kvdbOpenObject(style, record(db->textStyleTableId(), "Standard"), KvDb::kForWrite), Kv::eOk);
    style->setFileName("isocp");
    style->close();
  }
  expectSame("the text style's font changed");
  {
    // The text goes into the block: no longer walked.
    KvDbBlockTableRecord* block = nullptr;
    ASSERT_EQ(kvdbOpenObject(block, record(db->blockTableId(), "B"), KvDb::kForWrite), Kv::eOk);
    EXPECT_EQ(block->assumeOwnershipOf({text}), Kv::eOk);
    block->close();
  }
  expectSame("the text taken into the block");
  move(spline, 4, 3);
  expectSame("a spline moved");
  for (int i = 0; i < 3000; ++i) move(line, i % 2 ? 0.01 : -0.01, 0.003);
  for (int i = 0; i < 2000; ++i) add(new KvDbLine(KvGePoint3d(i % 50, i / 50, 0), KvGePoint3d(i % 50 + 0.5, i / 50, 0)));
  expectSame("many changes unasked for");
}

TEST_F(SpatialIndex, FindsWhatAFileHolds) {
  drawing();
  move(line, 2, 2);
  std::string text, error;
  ASSERT_TRUE(kvdxfWriteText(db.get(), text, error)) << error;
  std::unique_ptr<KvDbDatabase> read = kvdxfReadText(text, error);
  ASSERT_TRUE(read) << error;
  use(std::move(read));
  expectSame("the drawing read back");
}

// A spline's box is its control points': every point of the curve lies in it, whatever the
// spline (definition data of each degree, out of the plane, weights that pull the curve, closed;
// fit data, whose curve overshoots its points), and measuring it needs no bound of the curve
// itself: splines of definition data leave the geometry kernel unloaded.
TEST_F(SpatialIndex, SplineBoxesHoldTheirCurvesWithoutTheKernel) {
  struct Case {
    const char* what;
    KvDbSpline* spline;
  } cases[] = {
      {"degree 1", new KvDbSpline(1, false, false, false, {{0, 0, 0}, {4, 3, 0}, {8, -2, 0}}, {0, 0, 1, 2, 2}, {}, 0, 0)},
      {"degree 2", new KvDbSpline(2, false, false, false, {{10, 0, 0}, {12, 9, 0}, {15, -6, 0}, {18, 0, 0}},
                                  {0, 0, 0, 0.5, 1, 1, 1}, {}, 0, 0)},
      {"degree 5, out of the plane",
       new KvDbSpline(5, false, false, false,
                      {{20, 0, 0}, {21, 8, 3}, {23, -7, -2}, {25, 9, 1}, {27, -8, 4}, {29, 2, 0}, {30, 0, 0}},
                      {0, 0, 0, 0, 0, 0, 0.5, 1, 1, 1, 1, 1, 1}, {}, 0, 0)},
      {"weights pulling",
       new KvDbSpline(3, true, false, false, {{35, 0, 0}, {36, 10, 0}, {40, -10, 0}, {41, 0, 0}},
                      {0, 0, 0, 0, 1, 1, 1, 1}, {1, 25, 0.05, 1}, 0, 0)},
      {"closed", new KvDbSpline(3, false, true, false, {{45, 0, 0}, {50, 5, 0}, {55, 0, 0}, {50, -5, 0}, {45, 0, 0}},
                                {0, 0, 0, 0, 1, 2, 2, 2, 2}, {}, 0, 0)},
  };
  std::vector<KvDbObjectId> ids;
  // The kernel stays loaded once a test before this one in the same process loaded it.
  const bool kernelBefore = kvgeKernelLoaded();
  for (const Case& c : cases) ids.push_back(add(c.spline));
  // Every point of each spline's curve, carried by toWorld, finds the entity that holds it there
  // (the spline itself, or a reference of it).
  auto expectEveryPointFound = [&](const KvGeMatrix3d& toWorld, const KvDbObjectId* holder, const char* where) {
    for (size_t i = 0; i < ids.size(); ++i) {
      KvDbSpline* sp = nullptr;
      ASSERT_EQ(kvdbOpenObject(sp, ids[i], KvDb::kForRead), Kv::eOk);
      KvGeNurbCurve3d curve;
      ASSERT_EQ(sp->getNurbCurve(curve), Kv::eOk) << cases[i].what;
      sp->close();
      const double t0 = curve.startParam(), t1 = curve.endParam();
      for (int k = 0; k <= 200; ++k) {
        const KvGePoint3d p = toWorld * curve.evalPoint(t0 + (t1 - t0) * k / 200);
        const Rect at{p.x - 1e-7, p.y - 1e-7, p.x + 1e-7, p.y + 1e-7};
        const std::vector<KvDbObjectId> here = found(false, at);
        EXPECT_NE(std::find(here.begin(), here.end(), holder ? *holder : ids[i]), here.end())
            << cases[i].what << where << " at " << k;
      }
    }
  };
  expectEveryPointFound(KvGeMatrix3d::kIdentity, nullptr, "");
  // The same splines in a block, referenced turned and scaled: the reference's box holds every
  // point of them, measured from their control points too.
  KvDbObjectId block;
  {
    KvDbBlockTable* table = nullptr;
    ASSERT_EQ(kvdbOpenObject(table, db->blockTableId(), KvDb::kForWrite), Kv::eOk);
    auto* rec = new KvDbBlockTableRecord;
    rec->setName("SPLINES");
    ASSERT_EQ(table->add(block, rec), Kv::eOk);
    for (const KvDbObjectId& id : ids) {
      KvDbSpline* sp = nullptr;
      ASSERT_EQ(kvdbOpenObject(sp, id, KvDb::kForRead), Kv::eOk);
      auto* copy = KvDbEntity::cast(sp->cloneObject());
      sp->close();
      ASSERT_NE(copy, nullptr);
      ASSERT_EQ(rec->appendKvDbEntity(copy), Kv::eOk);
      copy->close();
    }
    rec->close();
    table->close();
  }
  auto* turned = new KvDbBlockReference(KvGePoint3d(0, 100, 0), block);
  ASSERT_EQ(turned->setRotation(0.5), Kv::eOk);
  ASSERT_EQ(turned->setScaleFactors(KvGeVector3d(2, 2, 2)), Kv::eOk);
  const KvGeMatrix3d toWorld = turned->blockTransform();
  const KvDbObjectId reference = add(turned);
  expectEveryPointFound(toWorld, &reference, " in the block");
  if (!kernelBefore) {
    EXPECT_FALSE(kvgeKernelLoaded());
  }
  // A spline of fit data is boxed by the control points of its fit, then fitted, boxed alike.
  const KvDbObjectId fitted = add(new KvDbSpline({{0, 20, 0}, {5, 28, 0}, {10, 14, 0}, {15, 20, 0}}, 4, 0));
  expectSame("a spline of fit data added");
  KvDbExtents box;
  {
    KvDbSpline* sp = nullptr;
    ASSERT_EQ(kvdbOpenObject(sp, fitted, KvDb::kForRead), Kv::eOk);
    ASSERT_EQ(sp->getHullExtents(box), Kv::eOk);
    KvDbExtents tight;
    ASSERT_EQ(sp->getGeomExtents(tight), Kv::eOk);
    // The box taken before the curve was made is the box of the curve's control points.
    KvDbExtents hull;
    for (int i = 0; i < sp->nurbCurve()->numControlPoints(); ++i) hull.addPoint(sp->nurbCurve()->controlPointAt(i));
    for (int k = 0; k < 3; ++k) {
      EXPECT_NEAR(box.minPoint()[k], hull.minPoint()[k], 1e-12);
      EXPECT_NEAR(box.maxPoint()[k], hull.maxPoint()[k], 1e-12);
    }
    sp->close();
    // The fit overshoots its points: the curve, and the box with it, reach past them.
    EXPECT_GT(tight.maxPoint().y, 28);
    EXPECT_LE(box.minPoint().y, tight.minPoint().y);
    EXPECT_GE(box.maxPoint().y, tight.maxPoint().y);
  }
  // It is fitted once and keeps its curve until it changes: a move, even one made after the
  // curve was asked for in the same opening, moves the curve.
  {
    KvDbSpline* sp = nullptr;
    ASSERT_EQ(kvdbOpenObject(sp, fitted, KvDb::kForWrite), Kv::eOk);
    const KvGeNurbCurve3d* kept = sp->nurbCurve();
    ASSERT_NE(kept, nullptr);
    EXPECT_EQ(sp->nurbCurve(), kept);
    EXPECT_NEAR(kept->evalPoint(kept->startParam()).y, 20, 1e-9);
    ASSERT_EQ(sp->transformBy(KvGeMatrix3d::translation(KvGeVector3d(0, 10, 0))), Kv::eOk);
    const KvGeNurbCurve3d* moved = sp->nurbCurve();
    ASSERT_NE(moved, nullptr);
    EXPECT_NEAR(moved->evalPoint(moved->startParam()).y, 30, 1e-9);
    sp->close();
  }
  expectSame("the spline of fit data moved");
}

}  // namespace
