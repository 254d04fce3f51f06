// The entities' outline protocol: lines and arcs of each kind in world coordinates, the
// entities of block references (every cell of a grid), kinds kept as groups, and the nearest
// point.
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <sstream>

#include "db_test_util.h"
#include "korvane/db/dxffile/dxf_file.h"
#include "korvane/db/kvgi_recording.h"
#include "korvane/ge/kvge_outline_extents.h"
#include "tests/support/numbered.h"
#include "tests/support/run_program.h"

namespace {
constexpr double kPi = 3.14159265358979323846;

KvDbObjectId addTo(KvDbObjectId btrId, KvDbEntity* ent) {
  KvDbBlockTableRecord* btr = nullptr;
  if (kvdbOpenObject(btr, btrId, KvDb::kForWrite) != Kv::eOk) return KvDbObjectId();
  KvDbObjectId id;
  btr->appendKvDbEntity(id, ent);
  ent->close();
  btr->close();
  return id;
}

// A new empty block of the drawing.
KvDbObjectId addBlock(KvDbDatabase* db, const char* name) {
  KvDbBlockTable* bt = nullptr;
  if (kvdbOpenObject(bt, db->blockTableId(), KvDb::kForWrite) != Kv::eOk) return KvDbObjectId();
  auto* rec = new KvDbBlockTableRecord;
  rec->setName(name);
  KvDbObjectId id;
  if (bt->add(id, rec) == Kv::eOk) rec->close();
  else delete rec;
  bt->close();
  return id;
}

KvGeOutline outlineOf(KvDbObjectId id, const KvGeMatrix3d& xf = KvGeMatrix3d::kIdentity) {
  KvGeOutline o;
  KvDbEntity* e = nullptr;
  if (kvdbOpenObject(e, id, KvDb::kForRead) == Kv::eOk) {
    e->addOutline(o, xf);
    e->close();
  }
  return o;
}

std::vector<KvGePoint3d> corners(const KvGeOutline::Path& p) { return KvGeOutline::chordPoints(p); }

KvDbObjectId newBlock(KvDbDatabase* db, const std::string& name) {
  KvDbBlockTable* bt = nullptr;
  EXPECT_EQ(kvdbOpenObject(bt, db->blockTableId(), KvDb::kForWrite), Kv::eOk);
  auto* rec = new KvDbBlockTableRecord;
  rec->setName(name.c_str());
  KvDbObjectId id;
  EXPECT_EQ(bt->add(id, rec), Kv::eOk);
  rec->close();
  bt->close();
  return id;
}

KvDbExtents extentsOf(KvDbObjectId id) {
  KvDbObjectPointer<KvDbEntity> e(id, KvDb::kForRead);
  KvDbExtents ext;
  EXPECT_EQ(e->getGeomExtents(ext), Kv::eOk);
  return ext;
}
}  // namespace

using EntityOutline = DbTest;

TEST_F(EntityOutline, CurvesGiveTheirCourse) {
  KvDbObjectId ms = db->modelSpaceId();
  // A line: one straight piece.
  KvGeOutline line = outlineOf(addTo(ms, new KvDbLine({1, 2, 0}, {4, 6, 0})));
  ASSERT_EQ(line.paths.size(), 1u);
  EXPECT_TRUE(line.paths[0].start.isEqualTo({1, 2, 0}));
  ASSERT_EQ(line.paths[0].pieces.size(), 1u);
  EXPECT_FALSE(line.paths[0].pieces[0].isArc);
  EXPECT_TRUE(line.paths[0].pieces[0].end.isEqualTo({4, 6, 0}));

  // A circle in a tilted plane: an arc of a full turn around its world centre.
  KvGeVector3d n = KvGeVector3d(0, 1, 1).normal();
  KvGeOutline circle = outlineOf(addTo(ms, new KvDbCircle({5, 5, 5}, n, 2)));
  ASSERT_EQ(circle.paths.size(), 1u);
  ASSERT_TRUE(circle.paths[0].pieces[0].isArc);
  const KvGeEllipArc3d& a = circle.paths[0].pieces[0].arc;
  EXPECT_TRUE(a.center().isEqualTo({5, 5, 5}, KvGeTol(1e-9, 1e-9)));
  EXPECT_NEAR(a.majorRadius(), 2, 1e-12);
  EXPECT_NEAR(a.majorAxis().dotProduct(n), 0, 1e-12);
  EXPECT_NEAR(a.normal().dotProduct(n), 1, 1e-12);
  EXPECT_NEAR(a.endAng() - a.startAng(), 2 * kPi, 1e-12);

  // A lightweight polyline: a straight segment then a half circle (bulge 1), each piece
  // numbered by its segment; closed, the last segment returns to the start.
  auto* pl = new KvDbPolyline;
  pl->addVertexAt(0, {0, 0});
  pl->addVertexAt(1, {10, 0}, 1.0);
  pl->addVertexAt(2, {10, 10});
  pl->setClosed(true);
  KvGeOutline poly = outlineOf(addTo(ms, pl));
  ASSERT_EQ(poly.paths.size(), 1u);
  const auto& pieces = poly.paths[0].pieces;
  ASSERT_EQ(pieces.size(), 3u);
  EXPECT_FALSE(pieces[0].isArc);
  EXPECT_TRUE(pieces[1].isArc);
  EXPECT_NEAR(pieces[1].arc.endAng() - pieces[1].arc.startAng(), kPi, 1e-12);
  EXPECT_TRUE(pieces[1].arc.center().isEqualTo({10, 5, 0}, KvGeTol(1e-9, 1e-9)));
  EXPECT_TRUE(pieces[1].arc.startPoint().isEqualTo({10, 0, 0}, KvGeTol(1e-9, 1e-9)));
  EXPECT_TRUE(pieces[1].arc.endPoint().isEqualTo({10, 10, 0}, KvGeTol(1e-9, 1e-9)));
  EXPECT_TRUE(pieces[1].end.isEqualTo({10, 10, 0}));
  EXPECT_TRUE(pieces[2].end.isEqualTo({0, 0, 0}));
  for (int i = 0; i < 3; ++i) EXPECT_EQ(pieces[static_cast<size_t>(i)].part, i);

  // A ray: infinite, from its base on.
  auto* ray = new KvDbRay;
  ray->setBasePoint({1, 1, 0});
  ray->setUnitDir({0, 1, 0});
  KvGeOutline r = outlineOf(addTo(ms, ray));
  EXPECT_TRUE(r.infinite);
  EXPECT_TRUE(r.paths[0].start.isEqualTo({1, 1, 0}));
  EXPECT_GT(r.paths[0].pieces[0].end.y, 1e9);
}

TEST_F(EntityOutline, TextsAndSolidsGiveFilledBoxes) {
  KvDbObjectId ms = db->modelSpaceId();
  // "Ab" at height 2: two characters of the standard font, no descender; turned a quarter.
  KvGeOutline text = outlineOf(addTo(ms, new KvDbText({1, 1, 0}, "Ab", 2.0, kPi / 2)));
  double lo[3], hi[3];
  kvdbTextBox("Ab", 2.0, 1.0, "txt", 0, lo, hi);
  EXPECT_DOUBLE_EQ(hi[0], 4.0);
  ASSERT_EQ(text.paths.size(), 1u);
  EXPECT_TRUE(text.paths[0].filled);
  std::vector<KvGePoint3d> box = corners(text.paths[0]);
  ASSERT_EQ(box.size(), 5u);
  KvGeTol tol(1e-9, 1e-9);
  EXPECT_TRUE(box[0].isEqualTo({1, 1, 0}, tol));
  EXPECT_TRUE(box[1].isEqualTo({1, 5, 0}, tol));
  EXPECT_TRUE(box[2].isEqualTo({-1, 5, 0}, tol));

  // A solid lists its corners as 1 2 4 3.
  auto* solid = new KvDbSolid;
  KvGePoint3d c[4] = {{0, 0, 0}, {2, 0, 0}, {0, 2, 0}, {2, 2, 0}};
  for (int i = 0; i < 4; ++i) solid->setPointAt(i, c[i]);
  box = corners(outlineOf(addTo(ms, solid)).paths[0]);
  ASSERT_EQ(box.size(), 5u);
  EXPECT_TRUE(box[2].isEqualTo(c[3]));
  EXPECT_TRUE(box[3].isEqualTo(c[2]));
}

TEST_F(EntityOutline, BlockReferencesGiveTheirBlocksEntitiesAndAttributes) {
  KvDbBlockTable* bt = nullptr;
  ASSERT_EQ(kvdbOpenObject(bt, db->blockTableId(), KvDb::kForWrite), Kv::eOk);
  auto* rec = new KvDbBlockTableRecord;
  rec->setName("PART");
  KvDbObjectId btr;
  ASSERT_EQ(bt->add(btr, rec), Kv::eOk);
  rec->close();
  bt->close();
  addTo(btr, new KvDbLine({0, 0, 0}, {1, 0, 0}));
  auto* hidden = new KvDbLine({0, 0, 0}, {0, 5, 0});
  hidden->setVisibility(KvDb::kInvisible);
  addTo(btr, hidden);

  auto* ref = new KvDbBlockReference({10, 10, 0}, btr);
  ref->setScaleFactors({2, 2, 2});
  ref->setRotation(kPi / 2);
  KvDbObjectId refId = addTo(db->modelSpaceId(), ref);
  KvDbBlockReference* open = nullptr;
  ASSERT_EQ(kvdbOpenObject(open, refId, KvDb::kForWrite), Kv::eOk);
  auto* attr = new KvDbAttribute;
  attr->setPosition({30, 30, 0});
  attr->setTextString("X");
  ASSERT_EQ(open->appendAttribute(attr), Kv::eOk);
  auto* invisible = new KvDbAttribute;  // neither drawn, picked nor measured
  invisible->setPosition({90, 90, 0});
  invisible->setTextString("Y");
  invisible->setAttributeFlags(1);
  ASSERT_EQ(open->appendAttribute(invisible), Kv::eOk);
  open->close();

  KvGeOutline o = outlineOf(refId, KvGeMatrix3d::translation({0, 0, 1}));
  ASSERT_EQ(o.paths.size(), 2u);  // the visible line and the attribute's box
  EXPECT_TRUE(o.paths[0].start.isEqualTo({10, 10, 1}, KvGeTol(1e-9, 1e-9)));
  EXPECT_TRUE(o.paths[0].pieces[0].end.isEqualTo({10, 12, 1}, KvGeTol(1e-9, 1e-9)));
  EXPECT_TRUE(o.paths[1].filled);
  EXPECT_TRUE(o.paths[1].start.isEqualTo({30, 30, 1}, KvGeTol(1e-9, 1e-9)));

  // The extents hold what the outline holds: the block's line and the visible attribute.
  KvDbExtents ext;
  {
    KvDbObjectPointer<KvDbBlockReference> r(refId, KvDb::kForRead);
    ASSERT_EQ(r->getGeomExtents(ext), Kv::eOk);
  }
  EXPECT_NEAR(ext.minPoint().x, 10, 1e-9);
  EXPECT_NEAR(ext.minPoint().y, 10, 1e-9);
  EXPECT_GT(ext.maxPoint().y, 30);
  EXPECT_LT(ext.maxPoint().y, 90);
}

// A grid of references (MINSERT) reaches over every cell, is drawn and outlined (picked) in every
// cell: its cells are the first one moved along the reference's turned axes by the row and column
// spacings, which its scale does not scale. A transform takes every cell where it takes the cell's
// lines (the spacings scale, turn and mirror with it); a stretch that would shear its turned grid
// is refused and leaves it as it was.
TEST_F(EntityOutline, AGridOfReferencesShowsEveryCellAndTakesTransformsAlong) {
  const KvDbObjectId btr = addBlock(db.get(), "CELL");
  ASSERT_TRUE(btr.isValid());
  addTo(btr, new KvDbLine({0, 0, 0}, {0.5, 0, 0}));
  // Scaled 2 and turned a quarter at (10, 10): the cell in row r and column c holds the line
  // from (10 - 5 r, 10 + 2 c) up by 1; 3 rows, 4 columns.
  auto grid = [&] {
    auto* g = new KvDbBlockReference({10, 10, 0}, btr);
    g->setScaleFactors({2, 2, 2});
    g->setRotation(kPi / 2);
    g->setField(KvDbField::ofInt(70, 4));
    g->setField(KvDbField::ofInt(71, 3));
    g->setField(KvDbField::ofReal(44, 2.0));
    g->setField(KvDbField::ofReal(45, 5.0));
    return addTo(db->modelSpaceId(), g);
  };
  using Lines = std::vector<std::pair<KvGePoint3d, KvGePoint3d>>;
  Lines cells;
  for (int row = 0; row < 3; ++row)
    for (int column = 0; column < 4; ++column)
      cells.push_back({{10.0 - 5 * row, 10.0 + 2 * column, 0}, {10.0 - 5 * row, 11.0 + 2 * column, 0}});
  auto expectLines = [](const Lines& got, const Lines& want) {
    ASSERT_EQ(got.size(), want.size());
    for (const auto& [a, b] : want)
      EXPECT_TRUE(std::any_of(got.begin(), got.end(), [&](const auto& l) {
        return l.first.isEqualTo(a, KvGeTol(1e-9, 1e-9)) && l.second.isEqualTo(b, KvGeTol(1e-9, 1e-9));
      })) << "no line from " << a.x << "," << a.y << " to " << b.x << "," << b.y;
  };
  auto outlined = [](KvDbObjectId id) {
    Lines out;
    for (const KvGeOutline::Path& p : outlineOf(id).paths) out.push_back({p.start, corners(p).back()});
    return out;
  };

  const KvDbObjectId gridId = grid();
  {
    KvDbObjectPointer<KvDbBlockReference> r(gridId, KvDb::kForRead);
    ASSERT_TRUE(r.get());
    EXPECT_EQ(r->columnCount(), 4);
    EXPECT_EQ(r->rowCount(), 3);
    const KvGeVector3d corner = r->cellOffset(2, 3);
    EXPECT_TRUE(corner.isEqualTo({-10, 6, 0}, KvGeTol(1e-9, 1e-9)));
    KvDbExtents ext;
    ASSERT_EQ(r->getGeomExtents(ext), Kv::eOk);
    EXPECT_TRUE(ext.minPoint().isEqualTo({0, 10, 0}, KvGeTol(1e-9, 1e-9)));
    EXPECT_TRUE(ext.maxPoint().isEqualTo({10, 17, 0}, KvGeTol(1e-9, 1e-9)));
    KvGiRecordingWorldDraw wd(db.get());
    ASSERT_TRUE(wd.geometry().draw(r.get()));
    Lines drawn;
    for (const auto& item : wd.items)
      if (item.kind == "polyline") drawn.push_back({item.points.front(), item.points.back()});
    SCOPED_TRACE("drawn");
    expectLines(drawn, cells);
  }
  {
    SCOPED_TRACE("outlined");
    expectLines(outlined(gridId), cells);
  }

  KvGeMatrix3d mirror, stretch, shear;
  mirror.setToMirroring(KvGePoint3d(0, -1, 0), KvGePoint3d(3, 1, 0));
  stretch.entry[0][0] = 2;  // along the grid's rows, its axes being the world's turned a quarter
  shear.entry[0][1] = 1;
  const struct {
    const char* what;
    KvGeMatrix3d m;
  } maps[] = {
      {"scaled", KvGeMatrix3d::scaling(3, {1, 2, 0})},
      {"turned", KvGeMatrix3d::rotation(0.7, KvGeVector3d::kZAxis, {-4, 1, 0})},
      {"mirrored", mirror},
      {"stretched along its axes", stretch},
  };
  for (const auto& map : maps) {
    SCOPED_TRACE(map.what);
    const KvDbObjectId id = grid();
    {
      KvDbObjectPointer<KvDbBlockReference> r(id, KvDb::kForWrite);
      ASSERT_EQ(r->transformBy(map.m), Kv::eOk);
    }
    Lines moved;
    for (const auto& [a, b] : cells) moved.push_back({map.m * a, map.m * b});
    expectLines(outlined(id), moved);
  }
  const KvDbObjectId sheared = grid();
  KvDbObjectPointer<KvDbBlockReference> r(sheared, KvDb::kForWrite);
  const KvDbFieldList before = r->fields();
  EXPECT_EQ(r->transformBy(shear), Kv::eNotApplicable);
  EXPECT_TRUE(r->fields() == before);

  // A grid of the most cells a file can ask for, of a block that shows nothing: drawing and
  // picking it walk a bounded number of its cells and show nothing.
  const KvDbObjectId hidden = addBlock(db.get(), "HIDDEN");
  auto* def = new KvDbAttributeDefinition;
  def->setTag("TAG");
  addTo(hidden, def);
  auto* huge = new KvDbBlockReference({0, 0, 0}, hidden);
  huge->setField(KvDbField::ofInt(70, 32767));
  huge->setField(KvDbField::ofInt(71, 32767));
  huge->setField(KvDbField::ofReal(44, 1.0));
  huge->setField(KvDbField::ofReal(45, 1.0));
  const KvDbObjectId hugeId = addTo(db->modelSpaceId(), huge);
  EXPECT_TRUE(outlineOf(hugeId).paths.empty());
  KvDbObjectPointer<KvDbBlockReference> h(hugeId, KvDb::kForRead);
  KvGiRecordingWorldDraw wd(db.get());
  wd.geometry().draw(h.get());
  EXPECT_TRUE(wd.items.empty());
}

// A reference shows the constant attribute definitions of its block, not the others (its
// attributes stand for them): neither its outline nor its extents hold them; the block's own
// extents hold both.
TEST_F(EntityOutline, ReferencesLeaveOutAttributeDefinitionsThatAreNotConstant) {
  KvDbBlockTable* bt = nullptr;
  ASSERT_EQ(kvdbOpenObject(bt, db->blockTableId(), KvDb::kForWrite), Kv::eOk);
  auto* rec = new KvDbBlockTableRecord;
  rec->setName("ROW");
  KvDbObjectId btr;
  ASSERT_EQ(bt->add(btr, rec), Kv::eOk);
  rec->close();
  bt->close();
  addTo(btr, new KvDbLine({0, 0, 0}, {10, 0, 0}));
  auto definition = [&](const KvGePoint3d& at, int16_t flags) {
    auto* def = new KvDbAttributeDefinition;
    def->setPosition(at);
    def->setHeight(1.0);
    def->setTag("TAG");
    def->setTextString("V");
    def->setAttributeFlags(flags);
    addTo(btr, def);
  };
  definition({0, 50, 0}, 0);   // a plain one, far above the line
  definition({0, 20, 0}, 8);   // preset
  definition({0, -30, 0}, 2);  // constant: shown as its value
  KvDbObjectId refId = addTo(db->modelSpaceId(), new KvDbBlockReference({100, 0, 0}, btr));

  KvGeOutline o = outlineOf(refId);
  ASSERT_EQ(o.paths.size(), 2u);  // the line and the constant definition's box
  EXPECT_TRUE(o.paths[0].start.isEqualTo({100, 0, 0}, KvGeTol(1e-9, 1e-9)));
  EXPECT_TRUE(o.paths[1].filled);
  EXPECT_TRUE(o.paths[1].start.isEqualTo({100, -30, 0}, KvGeTol(1e-9, 1e-9)));

  KvDbExtents ext;
  {
    KvDbObjectPointer<KvDbBlockReference> ref(refId, KvDb::kForRead);
    ASSERT_EQ(ref->getGeomExtents(ext), Kv::eOk);
  }
  EXPECT_NEAR(ext.minPoint().y, -30, 1e-9);
  EXPECT_LT(ext.maxPoint().y, 20);
  EXPECT_NEAR(ext.minPoint().x, 100, 1e-9);
  {
    KvDbObjectPointer<KvDbBlockTableRecord> block(btr, KvDb::kForRead);
    ASSERT_EQ(block->getGeomExtents(ext), Kv::eOk);
  }
  EXPECT_GT(ext.maxPoint().y, 50);
  EXPECT_NEAR(ext.minPoint().y, -30, 1e-9);
}

// A reference's extents come from its block's entities measured once and kept until anything
// changes: a turned reference is measured by what its block holds, not by the box of its union,
// and a change inside a block nested in it shows.
// References nested 20 deep, four to a block, are measured at once.
TEST_F(EntityOutline, BlockExtentsAreKeptUntilTheBlocksChange) {
  auto block = [&](const char* name) { return newBlock(db.get(), name); };
  const KvDbObjectId inner = block("INNER"), outer = block("OUTER");
  const KvDbObjectId circle = addTo(inner, new KvDbCircle({0, 0, 0}, {0, 0, 1}, 1));
  const KvDbObjectId line = addTo(outer, new KvDbLine({0, 0, 0}, {2, 0, 0}));
  addTo(outer, new KvDbBlockReference({10, 0, 0}, inner));
  auto turned = [&](double angle, const KvGePoint3d& at) {
    auto* ref = new KvDbBlockReference(at, outer);
    ref->setRotation(angle);
    return addTo(db->modelSpaceId(), ref);
  };
  const KvDbObjectId quarter = turned(kPi / 2, {0, 0, 0}), eighth = turned(kPi / 4, {100, 0, 0});
  const KvGeTol tol(1e-9, 1e-9);
  KvDbExtents q = extentsOf(quarter);
  EXPECT_TRUE(q.minPoint().isEqualTo({-1, 0, 0}, tol)) << q.minPoint().x << " " << q.minPoint().y;
  EXPECT_TRUE(q.maxPoint().isEqualTo({1, 11, 0}, tol)) << q.maxPoint().x << " " << q.maxPoint().y;
  // Turned by 45 degrees: the line where it goes, the circle within its polygon (not the boxes
  // of the two turned).
  const double r = std::sqrt(0.5);
  KvDbExtents e = extentsOf(eighth);
  EXPECT_TRUE(e.minPoint().isEqualTo({100, 0, 0}, tol)) << e.minPoint().x << " " << e.minPoint().y;
  EXPECT_TRUE(e.maxPoint().isEqualTo({101 + 10 * r, 1 + 10 * r, 0}, KvGeTol(2e-3, 1e-9)))
      << e.maxPoint().x << " " << e.maxPoint().y;

  // A change in the nested block, an entity added to it, one erased from the outer block.
  {
    KvDbObjectPointer<KvDbCircle> c(circle, KvDb::kForWrite);
    c->setRadius(3);
  }
  EXPECT_TRUE(extentsOf(quarter).maxPoint().isEqualTo({3, 13, 0}, tol));
  addTo(inner, new KvDbLine({0, 0, 0}, {0, -20, 0}));
  EXPECT_TRUE(extentsOf(quarter).maxPoint().isEqualTo({20, 13, 0}, tol));
  {
    KvDbObjectPointer<KvDbLine> l(line, KvDb::kForWrite);
    l->erase();
  }
  EXPECT_TRUE(extentsOf(quarter).minPoint().isEqualTo({-3, 7, 0}, tol));

  // 4^19 lines in one reference.
  KvDbObjectId deeper = block("N20");
  addTo(deeper, new KvDbLine({0, 0, 0}, {1, 1, 0}));
  for (int level = 19; level >= 1; --level) {
    const KvDbObjectId b = block(korvtest::numbered("N", level).c_str());
    for (const KvGePoint3d& at : {KvGePoint3d(0, 0, 0), KvGePoint3d(1, 0, 0), KvGePoint3d(0, 1, 0), KvGePoint3d(1, 1, 0)})
      addTo(b, new KvDbBlockReference(at, deeper));
    deeper = b;
  }
  KvDbExtents all = extentsOf(addTo(db->modelSpaceId(), new KvDbBlockReference({0, 0, 0}, deeper)));
  EXPECT_TRUE(all.minPoint().isEqualTo({0, 0, 0}, tol));
  EXPECT_TRUE(all.maxPoint().isEqualTo({20, 20, 0}, tol));
}

// Chains of 20 blocks, each holding the one before it turned by 45 degrees off its origin,
// measure what their leaves are where the chain takes them (a box turned and boxed again grows
// by up to sqrt(2) a level): lines, points and texts exactly, arcs within the polygons around
// them (0.1 %); ezdxf measures the saved drawing's geometry the same. The leaves are not
// visited: a fan of such references, 4^19 circles, is measured at once.
TEST_F(EntityOutline, TurnedNestedReferencesDoNotGrow) {
  using Leaves = std::vector<KvDbEntity*> (*)();
  struct Case {
    const char* what;
    Leaves leaves;
    double tol;  // relative to the size
    bool geometry = true;  // ezdxf measures it alike (a text it measures by its font)
  } const cases[] = {
      {"lines and a point",
       [] {
         return std::vector<KvDbEntity*>{new KvDbLine({-1000, -1000, 0}, {1000, -1000, 0}),
                                         new KvDbLine({1000, -1000, 0}, {1000, 1000, 0}),
                                         new KvDbPoint({-1000, 1000, 0})};
       },
       1e-12},
      {"a circle", [] { return std::vector<KvDbEntity*>{new KvDbCircle({0, 0, 0}, {0, 0, 1}, 1000)}; }, 1e-3},
      {"an arc and a bulged polyline",
       [] {
         auto* pl = new KvDbPolyline;
         pl->addVertexAt(0, {0, 0}, 1.0);
         pl->addVertexAt(1, {300, 100}, -0.4);
         pl->addVertexAt(2, {600, -200});
         return std::vector<KvDbEntity*>{new KvDbArc({0, 0, 0}, {0, 0, 1}, 500, 0.2, 1.9), pl};
       },
       1e-3},
      {"a turned text", [] { return std::vector<KvDbEntity*>{new KvDbText({20, 30, 0}, "HULL", 100, 0.5)}; }, 1e-12, false},
  };
  const KvGeMatrix3d level =
      KvGeMatrix3d::translation({10, 5, 0}) * KvGeMatrix3d::rotation(kPi / 4, KvGeVector3d::kZAxis);
  auto turned = [](KvDbObjectId block, const KvGePoint3d& at) {
    auto* ref = new KvDbBlockReference(at, block);
    ref->setRotation(kPi / 4);
    return ref;
  };
  std::vector<KvDbExtents> measured;
  for (size_t i = 0; i < std::size(cases); ++i) {
    const Case& c = cases[i];
    SCOPED_TRACE(c.what);
    const KvDbObjectId leaf = newBlock(db.get(), "LEAF" + std::to_string(i));
    std::vector<KvDbObjectId> leaves;
    for (KvDbEntity* e : c.leaves()) leaves.push_back(addTo(leaf, e));
    KvDbObjectId inner = leaf;
    KvGeMatrix3d chain = KvGeMatrix3d::kIdentity;
    for (int k = 2; k <= 20; ++k) {
      const KvDbObjectId b = newBlock(db.get(), "CHAIN" + std::to_string(i) + "_" + std::to_string(k));
      addTo(b, turned(inner, {10, 5, 0}));
      chain = level * chain;
      inner = b;
    }
    const KvGePoint3d at(5000.0 * static_cast<double>(i), 0, 0);
    const KvDbExtents ours = extentsOf(addTo(db->modelSpaceId(), turned(inner, at)));
    measured.push_back(ours);
    // Where the leaves are.
    const KvGeMatrix3d whole =
        KvGeMatrix3d::translation(at - KvGePoint3d::kOrigin) * KvGeMatrix3d::rotation(kPi / 4, KvGeVector3d::kZAxis) * chain;
    KvDbExtents truth;
    for (const KvDbObjectId& id : leaves) {
      KvGePoint3d lo, hi;
      ASSERT_TRUE(kvgeOutlineExtents(outlineOf(id, whole), lo, hi));
      truth.addPoint(lo);
      truth.addPoint(hi);
    }
    const double size = truth.maxPoint().distanceTo(truth.minPoint());
    for (int k = 0; k < 2; ++k) {
      EXPECT_NEAR(ours.minPoint()[k], truth.minPoint()[k], c.tol * size) << k;
      EXPECT_NEAR(ours.maxPoint()[k], truth.maxPoint()[k], c.tol * size) << k;
      // Never inside what the leaves reach.
      EXPECT_LE(ours.minPoint()[k], truth.minPoint()[k] + 1e-9 * size) << k;
      EXPECT_GE(ours.maxPoint()[k], truth.maxPoint()[k] - 1e-9 * size) << k;
    }
  }

  // ezdxf reads the saved drawing's references where they are, within its flattening of curves.
  if (std::system("/usr/bin/python3 -c 'import ezdxf' >/dev/null 2>&1") == 0) {
    const std::filesystem::path file =
        std::filesystem::temp_directory_path() / ("kv_turned_" + std::to_string(::getpid()) + ".dxf");
    std::string error;
    ASSERT_TRUE(kvdxfWriteFile(db.get(), file.string(), error)) << error;
    std::string out;
    const std::string script =
        "import ezdxf,sys\n"
        "from ezdxf import bbox\n"
        "for e in ezdxf.readfile(sys.argv[1]).modelspace():\n"
        "  b=bbox.extents([e])\n"
        "  print('%.6f %.6f %.6f %.6f'%(b.extmin.x,b.extmin.y,b.extmax.x,b.extmax.y))\n";
    ASSERT_EQ(korvtest::runProgram("/usr/bin/python3 -c \"" + script + "\" '" + file.string() + "' 2>&1", &out), 0)
        << out;
    std::filesystem::remove(file);
    std::istringstream lines(out);
    for (size_t i = 0; i < std::size(cases); ++i) {
      SCOPED_TRACE(cases[i].what);
      double lo[2], hi[2];
      ASSERT_TRUE(lines >> lo[0] >> lo[1] >> hi[0] >> hi[1]) << out;
      if (!cases[i].geometry) continue;
      const KvDbExtents& ours = measured[i];
      const double size = ours.maxPoint().distanceTo(ours.minPoint());
      for (int k = 0; k < 2; ++k) {
        EXPECT_NEAR(ours.minPoint()[k], lo[k], 1e-2 * size) << k;
        EXPECT_NEAR(ours.maxPoint()[k], hi[k], 1e-2 * size) << k;
      }
    }
  }

  // 4^19 circles, each block four references turned by 45 degrees.
  KvDbObjectId deeper = newBlock(db.get(), "FAN20");
  addTo(deeper, new KvDbCircle({0, 0, 0}, {0, 0, 1}, 1));
  for (int k = 19; k >= 1; --k) {
    const KvDbObjectId b = newBlock(db.get(), "FAN" + std::to_string(k));
    for (const KvGePoint3d& at : {KvGePoint3d(0, 0, 0), KvGePoint3d(1, 0, 0), KvGePoint3d(0, 1, 0), KvGePoint3d(1, 1, 0)})
      addTo(b, turned(deeper, at));
    deeper = b;
  }
  const KvDbExtents fan = extentsOf(addTo(db->modelSpaceId(), new KvDbBlockReference({0, 0, 0}, deeper)));
  EXPECT_TRUE(fan.isValid());
  EXPECT_LT(fan.maxPoint().distanceTo(fan.minPoint()), 100);
}

TEST_F(EntityOutline, KindsKeptAsGroups) {
  // A line whose data was refused (kept as its groups) is outlined as a line.
  auto* kept = new KvDbGenericEntity("LINE");
  kept->tailFieldsForWrite() = {KvDbField::ofText(100, "KvDbLine"), KvDbField::ofPoint(10, {1, 1, 0}),
                                KvDbField::ofPoint(11, {3, 1, 0})};
  KvGeOutline line = outlineOf(addTo(db->modelSpaceId(), kept));
  ASSERT_EQ(line.paths.size(), 1u);
  ASSERT_EQ(line.paths[0].pieces.size(), 1u);
  EXPECT_TRUE(line.paths[0].pieces[0].end.isEqualTo({3, 1, 0}));
  // Other kinds give the points of their groups 10 to 18, one lone point each.
  auto* other = new KvDbGenericEntity("ACME_THING");
  other->tailFieldsForWrite() = {KvDbField::ofPoint(10, {1, 2, 3}), KvDbField::ofReal(40, 1),
                                 KvDbField::ofPoint(12, {4, 5, 6})};
  KvGeOutline cloud = outlineOf(addTo(db->modelSpaceId(), other));
  ASSERT_EQ(cloud.paths.size(), 2u);
  EXPECT_TRUE(cloud.paths[1].start.isEqualTo({4, 5, 6}));
  EXPECT_TRUE(cloud.paths[1].pieces.empty());
}

TEST_F(EntityOutline, ClosestPointAndArcsOfAnyAngles) {
  KvDbObjectId id = addTo(db->modelSpaceId(), new KvDbCircle({0, 0, 0}, {0, 0, 1}, 5));
  KvDbEntity* e = nullptr;
  ASSERT_EQ(kvdbOpenObject(e, id, KvDb::kForRead), Kv::eOk);
  KvGePoint3d q;
  ASSERT_EQ(e->getClosestPointTo({6, 8, 0}, q), Kv::eOk);
  EXPECT_TRUE(q.isEqualTo({3, 4, 0}, KvGeTol(1e-9, 1e-9)));
  e->close();
  // Angles far apart (as a file may give them) still make a drawable outline.
  KvDbArc arc({0, 0, 0}, {0, 0, 1}, 1, 0, 1);
  arc.fieldForWrite(51)->real[0] = 1e300;
  KvGeOutline o;
  arc.addOutline(o);
  ASSERT_EQ(o.paths.size(), 1u);
  EXPECT_LE(KvGeOutline::chordPoints(o.paths[0]).size(), 72001u);
}
