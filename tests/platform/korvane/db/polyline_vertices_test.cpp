// Polylines with many vertices: a lightweight polyline's vertices appended, read back, inserted
// and removed in the middle, its bulges set where a vertex had none, and its vertices found
// again after its groups were changed from outside its setters (an entity list, reading, the
// groups themselves); an old-style polyline's vertex entities appended and walked.
#include <memory>

#include "db_test_util.h"

namespace {

constexpr unsigned kMany = 100000;

KvGePoint2d pointOf(unsigned i) { return KvGePoint2d(i, static_cast<double>(i % 7) / 2); }
double bulgeOf(unsigned i) { return i % 3 == 0 ? 0.25 : 0.0; }

// Every vertex as expected: its point, bulge and widths.
void expectVertices(const KvDbPolyline& pl, const std::vector<KvDbPolylineVertex>& want) {
  ASSERT_EQ(pl.numVerts(), want.size());
  for (unsigned k = 0; k < want.size(); ++k) {
    KvGePoint2d p;
    double bulge = -1, s = -1, e = -1;
    ASSERT_EQ(pl.getPointAt(k, p), Kv::eOk) << k;
    ASSERT_EQ(pl.getBulgeAt(k, bulge), Kv::eOk) << k;
    ASSERT_EQ(pl.getWidthsAt(k, s, e), Kv::eOk) << k;
    ASSERT_TRUE(p == want[k].point && bulge == want[k].bulge && s == want[k].startWidth && e == want[k].endWidth)
        << k << ": " << p.x << "," << p.y << " " << bulge << " " << s << " " << e;
  }
  KvGePoint2d p;
  double x = 0;
  EXPECT_EQ(pl.getPointAt(static_cast<unsigned>(want.size()), p), Kv::eInvalidIndex);
  EXPECT_EQ(pl.getBulgeAt(static_cast<unsigned>(want.size()), x), Kv::eInvalidIndex);
}

}  // namespace

TEST(PolylineVertices, ManyAppendedReadBackInsertedAndRemovedInTheMiddle) {
  KvDbPolyline pl;
  std::vector<KvDbPolylineVertex> want;
  for (unsigned i = 0; i < kMany; ++i) {
    ASSERT_EQ(pl.addVertexAt(pl.numVerts(), pointOf(i), bulgeOf(i), i % 5, 0), Kv::eOk);
    want.push_back({pointOf(i), bulgeOf(i), static_cast<double>(i % 5), 0});
  }
  // Past the end appends.
  ASSERT_EQ(pl.addVertexAt(kMany + 10, {-1, -1}, 0.5), Kv::eOk);
  want.push_back({{-1, -1}, 0.5, 0, 0});
  expectVertices(pl, want);

  const unsigned middle = kMany / 2;
  ASSERT_EQ(pl.removeVertexAt(middle), Kv::eOk);
  want.erase(want.begin() + middle);
  ASSERT_EQ(pl.addVertexAt(middle - 1, {-2, -2}, -0.5, 1, 2), Kv::eOk);
  want.insert(want.begin() + (middle - 1), {{-2, -2}, -0.5, 1, 2});
  ASSERT_EQ(pl.addVertexAt(0, {-3, -3}), Kv::eOk);
  want.insert(want.begin(), {{-3, -3}, 0, 0, 0});
  ASSERT_EQ(pl.removeVertexAt(static_cast<unsigned>(want.size() - 1)), Kv::eOk);
  want.pop_back();
  ASSERT_EQ(pl.setPointAt(middle, {-4, -4}), Kv::eOk);
  want[middle].point = {-4, -4};
  ASSERT_EQ(pl.setBulgeAt(middle + 1, 0.75), Kv::eOk);
  want[middle + 1].bulge = 0.75;
  EXPECT_EQ(pl.removeVertexAt(static_cast<unsigned>(want.size())), Kv::eInvalidIndex);
  EXPECT_EQ(pl.setPointAt(static_cast<unsigned>(want.size()), {0, 0}), Kv::eInvalidIndex);
  expectVertices(pl, want);
}

// Vertices read from a list carry only the groups given: a bulge set on a vertex without one
// adds its group, and the vertices behind it are still found.
TEST_F(DbTest, PolylineVerticesOfAListWithFewGroupsAndChangesFromOutside) {
  const double p0[3] = {0, 0, 0}, p1[3] = {1, 0, 0}, p2[3] = {1, 1, 0}, p3[3] = {0, 1, 0};
  KvRbChain list(kvutBuildList(RTDXF0, "LWPOLYLINE", 100, "AcDbEntity", 100, "AcDbPolyline", 90, 4, 70, 0, 10, p0,
                               10, p1, 42, 0.5, 10, p2, 40, 2.0, 41, 3.0, 10, p3, 0));
  ASSERT_EQ(kvdbEntMake(list.get()), RTNORM);
  kds_name name;
  ASSERT_TRUE(lastName(name));
  KvDbObjectId id;
  ASSERT_EQ(kvdbGetObjectId(id, name), Kv::eOk);
  std::vector<KvDbPolylineVertex> want = {
      {{0, 0}, 0, 0, 0}, {{1, 0}, 0.5, 0, 0}, {{1, 1}, 0, 2, 3}, {{0, 1}, 0, 0, 0}};
  {
    KvDbObjectPointer<KvDbPolyline> pl(id, KvDb::kForWrite);
    ASSERT_TRUE(pl);
    expectVertices(*pl.get(), want);
    ASSERT_EQ(pl->setBulgeAt(0, -1), Kv::eOk);
    want[0].bulge = -1;
    ASSERT_EQ(pl->setBulgeAt(2, 0.125), Kv::eOk);
    want[2].bulge = 0.125;
    expectVertices(*pl.get(), want);
  }
  // A changed entity list with another number of vertices.
  KvRbChain got(kvdbEntGet(name));
  ASSERT_TRUE(got);
  resbuf* rb = got.get();
  while (rb->next && rb->next->restype != 10) rb = rb->next;
  KvRbChain rest(rb->next);  // the vertices go; one vertex comes instead
  rb->next = kvutBuildList(10, p2, 42, 0.25, 0);
  ASSERT_EQ(kvdbEntMod(got.get()), RTNORM);
  {
    KvDbObjectPointer<KvDbPolyline> pl(id, KvDb::kForWrite);
    ASSERT_TRUE(pl);
    expectVertices(*pl.get(), {{{1, 1}, 0.25, 0, 0}});
    // The groups changed in place.
    KvDbFieldList& tail = pl->tailFieldsForWrite();
    tail.insert(tail.begin(), KvDbField::ofPoint(10, {5, 5, 0}));
    expectVertices(*pl.get(), {{{5, 5}, 0, 0, 0}, {{1, 1}, 0.25, 0, 0}});
    // A copy (written out and read in again) has the same vertices.
    std::unique_ptr<KvDbPolyline> copy(KvDbPolyline::cast(pl->cloneObject()));
    ASSERT_TRUE(copy);
    expectVertices(*copy, {{{5, 5}, 0, 0, 0}, {{1, 1}, 0.25, 0, 0}});
  }
}

TEST_F(DbTest, ManyVertexEntitiesOfAnOldStylePolyline) {
  KvDbBlockTableRecord* space = nullptr;
  ASSERT_EQ(kvdbOpenObject(space, db->modelSpaceId(), KvDb::kForWrite), Kv::eOk);
  auto* pl = new KvDb2dPolyline;
  KvDbObjectId id;
  ASSERT_EQ(space->appendKvDbEntity(id, pl), Kv::eOk);
  space->close();
  std::vector<KvDbObjectId> vertices;
  for (unsigned i = 0; i < kMany; ++i) {
    KvDbObjectId v;
    ASSERT_EQ(pl->appendVertex(v, new KvDb2dVertex(KvGePoint3d(pointOf(i).x, pointOf(i).y, 0), bulgeOf(i))), Kv::eOk);
    vertices.push_back(v);
  }
  pl->close();
  // One vertex in the middle erased: the walk goes past it.
  {
    KvDbObjectPointer<KvDb2dVertex> v(vertices[kMany / 2], KvDb::kForWrite);
    ASSERT_TRUE(v);
    ASSERT_EQ(v->erase(), Kv::eOk);
  }
  KvDbObjectPointer<KvDb2dPolyline> read(id, KvDb::kForRead);
  ASSERT_TRUE(read);
  std::unique_ptr<KvDbObjectIterator> it(read->vertexIterator());
  unsigned i = 0;
  for (; !it->done(); it->step(), ++i) {
    if (i == kMany / 2) ++i;
    ASSERT_EQ(it->objectId(), vertices[i]) << i;
    KvDbObjectPointer<KvDb2dVertex> v(it->objectId(), KvDb::kForRead);
    ASSERT_TRUE(v);
    ASSERT_TRUE(v->position().x == pointOf(i).x && v->bulge() == bulgeOf(i)) << i;
  }
  EXPECT_EQ(i, kMany);
}
