// The bridge module's value casts, plane matrices and extended-data dictionaries.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <memory>
#include <string>
#include <vector>

#include "korvane/db/kvdb.h"
#include "korvane/db/kvdb_read_drawing.h"
#include "korvm/mv/mv_korv/mv_korv_services.h"
#include "mavren/mv_system.h"

namespace {

// Points have to arrive with w = 1, and planar points and vectors with z = 0.
TEST(MvCastTest, PointsVectorsAndPlanesBothWays) {
  const MvPoint p = mvCast(KvGePoint3d(1, -2, 3));
  EXPECT_EQ(p, MvPoint(1, -2, 3));
  EXPECT_EQ(p.w, 1);
  EXPECT_EQ(mvCast(p), KvGePoint3d(1, -2, 3));
  const MvPoint p2 = mvCast(KvGePoint2d(4, 5));
  EXPECT_EQ(p2, MvPoint(4, 5, 0));
  EXPECT_EQ(p2.w, 1);
  EXPECT_EQ(mvCast(KvGeVector3d(0, 1, -1)), MvVector(0, 1, -1));
  EXPECT_EQ(mvCast(MvVector(7, 8, 9)), KvGeVector3d(7, 8, 9));
  EXPECT_EQ(mvCast(KvGeVector2d(-1, 2)), MvVector(-1, 2, 0));

  double a, b, c, d;
  // The normal (0,0,2) is scaled to unit length, so the plane z = 5 reads 1 * z - 5 = 0.
  mvCast(MvPlane(MvPoint(0, 0, 5), MvVector(0, 0, 2))).getCoefficients(a, b, c, d);
  EXPECT_DOUBLE_EQ(c, 1);
  EXPECT_DOUBLE_EQ(d, -5);
  // The unit normal has a = b = sqrt(0.5). Putting the point (1,0,0) into the equation gives d =
  // -a, about -0.7071.
  mvCast(KvGePlane(KvGePoint3d(1, 0, 0), KvGeVector3d(1, 1, 0))).getCoefficients(a, b, c, d);
  EXPECT_NEAR(a, std::sqrt(0.5), 1e-15);
  EXPECT_NEAR(b, std::sqrt(0.5), 1e-15);
  EXPECT_NEAR(d, -std::sqrt(0.5), 1e-15);
}

TEST(MvCastTest, MatricesElementByElementAndThePlaneMatrixRows) {
  double e[16];
  // Every element gets a different value, so a transposed copy would show: row 1, column 2 holds
  // 7, while row 2, column 1 holds 10.
  for (int i = 0; i < 16; ++i) e[i] = i + 1;
  const MvMatrix m(e);
  const KvGeMatrix3d k = mvCast(m);
  for (int r = 0; r < 4; ++r)
    for (int c = 0; c < 4; ++c) EXPECT_EQ(k(r, c), 4 * r + c + 1);
  EXPECT_TRUE(mvCast(k).isEqualTo(m, 0));

  KvGeMatrix2d plane;
  const double rows[3][3] = {{1, 2, 5}, {3, 4, 6}, {7, 8, 9}};
  for (int r = 0; r < 3; ++r)
    for (int c = 0; c < 3; ++c) plane(r, c) = rows[r][c];
  // The plane matrix is spread over four rows and columns: its third row and column move to the
  // fourth, and z gets an identity row and column. The row {1, 2, 5} becomes {1, 2, 0, 5}, which
  // keeps the translation in the last column.
  const double want[16] = {1, 2, 0, 5, 3, 4, 0, 6, 0, 0, 1, 0, 7, 8, 0, 9};
  EXPECT_TRUE(mvCast(plane).isEqualTo(MvMatrix(want), 0));
  // A move by (5, 6) in the plane moves a point in space by (5, 6, 0).
  MvPoint p(1, 1, 3);
  EXPECT_EQ(p.transformBy(mvCast(KvGeMatrix2d::translation(KvGeVector2d(5, 6)))), MvPoint(6, 7, 3));
}

// Checks the mapping from host colour methods to neutral type numbers, then the way back, and last
// that refused values leave a colour as it was.
TEST(MvCastTest, ColoursEveryMethodBothWays) {
  struct HostCase {
    KvCmColor host;
    int type;
  };
  KvCmColor byMethod[9];
  // Adding 0 to 8 to kByLayer relies on the nine methods having consecutive values.
  for (int m = 0; m < 9; ++m) ASSERT_EQ(byMethod[m].setColorMethod(KvCmColor::kByLayer + m), Kv::eOk);
  // Type 0 stands for by block, 103 for by layer and 102 for a direct RGB colour. An indexed
  // colour passes its own number through, 102 and 103 included. Methods 4 to 7 end as colour 7,
  // and method 8 ends as by layer.
  const HostCase hostCases[] = {
      {byMethod[0], 103}, {byMethod[1], 0}, {KvCmColor(255, 128, 0), 102}, {KvCmColor::byIndex(5), 5},
      {byMethod[4], 7},   {byMethod[5], 7}, {byMethod[6], 7},              {byMethod[7], 7},
      {byMethod[8], 103}, {KvCmColor::byIndex(103), 103}, {KvCmColor::byIndex(102), 102},
  };
  for (const HostCase& hc : hostCases) EXPECT_EQ(mvCast(hc.host).type(), hc.type) << int(hc.host.colorMethod());

  uint8_t r, g, b;
  ASSERT_TRUE(mvCast(KvCmColor(255, 128, 0)).getRgb(r, g, b));
  EXPECT_EQ((std::vector<int>{r, g, b}), (std::vector<int>{255, 128, 0}));
  EXPECT_EQ(mvCast(mvCast(MvColor(255, 128, 0))), MvColor(255, 128, 0));
  EXPECT_EQ(mvCast(MvColor(255, 128, 0)), KvCmColor(255, 128, 0));

  struct NeutralCase {
    int type;
    KvCmColor::ColorMethod method;
    int16_t index;
  };
  // The host index is checked along with the method: 0 for by block, 256 for by layer, and the
  // colour number itself for the others.
  const NeutralCase neutralCases[] = {
      {0, KvCmColor::kByBlock, 0}, {103, KvCmColor::kByLayer, 256}, {7, KvCmColor::kByACI, 7}, {255, KvCmColor::kByACI, 255}};
  for (const NeutralCase& nc : neutralCases) {
    const KvCmColor host = mvCast(MvColor(nc.type));
    EXPECT_EQ(host.colorMethod(), nc.method) << nc.type;
    EXPECT_EQ(host.colorIndex(), nc.index) << nc.type;
  }
  EXPECT_EQ(MvColor().type(), 7);

  // Refused values change nothing.
  KvCmColor kept = KvCmColor::byIndex(5);
  EXPECT_EQ(kept.setColorMethod(191), Kv::eInvalidInput);
  EXPECT_EQ(kept.setColorMethod(201), Kv::eInvalidInput);
  EXPECT_EQ(kept, KvCmColor::byIndex(5));
  MvColor neutral(9);
  // 256 and -1 lie just outside the range, whose ends 0 and 255 are used above.
  EXPECT_EQ(neutral.setType(256), 3);
  EXPECT_EQ(neutral.setType(-1), 3);
  EXPECT_EQ(neutral.type(), 9);
}

// The plane coordinates of a world point by the host's own rule.
MvPoint hostEcs(const MvPoint& p, double elevation, const MvVector& n) {
  // The reference value comes from the host's own coordinate function, not from the matrices under
  // test. That function takes no elevation, so it is subtracted from z here: a point at height 2
  // over a plane at elevation 2 gets z = 0.
  const double in[3] = {p.x, p.y, p.z}, nn[3] = {n.x, n.y, n.z};
  double out[3];
  EXPECT_EQ(kvdbWcs2Ecs(in, out, nn, 0), RTNORM);
  return MvPoint(out[0], out[1], out[2] - elevation);
}

TEST(MvCastTest, PlaneMatricesFollowTheArbitraryAxisRuleAndInvertEachOther) {
  // Chosen for the branches of the arbitrary axis rule. (0.01, 0.005, 1) has x and y both under
  // 1/64, so like the two vertical normals it builds its x axis from world Y, while the others use
  // world Z. Several are not of unit length, so the conversion has to normalise them.
  const MvVector normals[] = {{0, 0, 1}, {0, 0, -3}, {0.01, 0.005, 1}, {1, 0, 0}, {0, -1, 0}, {1, 2, 3}, {-0.3, 0.7, -0.2}};
  const MvPoint points[] = {{0, 0, 0}, {1, 2, 3}, {-7.5, 4, 0.25}};
  for (const MvVector& n : normals) {
    for (double elevation : {0.0, 2.0, -3.5}) {
      MvMatrix toPlane, toWorld;
      ASSERT_EQ(MvCast::getTransfWcsToEcs(toPlane, elevation, n), 0);
      ASSERT_EQ(MvCast::getTransfEcsToWcs(toWorld, elevation, n), 0);
      EXPECT_TRUE((toPlane * toWorld).isEqualTo(MvMatrix::kIdentity, 1e-12));
      for (const MvPoint& p : points) {
        // Transforming changes the point in place, so a copy is used and p stays available for the
        // check of the way back.
        MvPoint q = p;
        q.transformBy(toPlane);
        const MvPoint want = hostEcs(p, elevation, n);
        EXPECT_NEAR(q.distanceTo(want), 0, 1e-12) << n.x << " " << n.y << " " << n.z << " elevation " << elevation;
        // This moves q back into world coordinates, so it has to follow the comparison with the
        // host's result.
        EXPECT_NEAR(q.transformBy(toWorld).distanceTo(p), 0, 1e-12);
      }
    }
  }
  // A normal (0, 0, 1) at elevation 2 takes (0, 0, 2) to the origin.
  MvMatrix m;
  ASSERT_EQ(MvCast::getTransfWcsToEcs(m, 2, MvVector(0, 0, 1)), 0);
  MvPoint p(0, 0, 2);
  EXPECT_EQ(p.transformBy(m), MvPoint(0, 0, 0));
}

TEST(MvCastTest, PlaneMatricesRefuseBadNormalsAndLeaveTheMatrix) {
  const double nan = std::numeric_limits<double>::quiet_NaN();
  // A scaling by 3 is neither zero nor the identity, so a matrix that was cleared or reset would
  // be noticed.
  const MvMatrix marker = MvMatrix::scaling(3);
  MvMatrix m = marker;
  // A normal of zero or nearly zero length gives 3 in this direction, and values that are not
  // finite give 1. The opposite direction returns 1 for both.
  EXPECT_EQ(MvCast::getTransfWcsToEcs(m, 0, MvVector(0, 0, 0)), 3);
  EXPECT_EQ(MvCast::getTransfWcsToEcs(m, 0, MvVector(0, 0, 1e-12)), 3);
  EXPECT_EQ(MvCast::getTransfWcsToEcs(m, 0, MvVector(nan, 0, 1)), 1);
  EXPECT_EQ(MvCast::getTransfWcsToEcs(m, INFINITY, MvVector(0, 0, 1)), 1);
  EXPECT_EQ(MvCast::getTransfEcsToWcs(m, 0, MvVector(0, 0, 0)), 1);
  EXPECT_EQ(MvCast::getTransfEcsToWcs(m, nan, MvVector(0, 0, 1)), 1);
  // All six calls share one matrix, so this single check covers each of them.
  EXPECT_TRUE(m.isEqualTo(marker, 0));
}

// The extended data of the entities of a drawing that ezdxf wrote (make_multi_app_xdata_drawing.py).
class MvCastXDataTest : public ::testing::Test {
 protected:
  void SetUp() override {
    std::string error;
    ASSERT_EQ(kvdbReadDwgFile(KORV_TEST_DATA "/dxf/multi_app_xdata.dxf", m_db, &error), Kv::eOk) << error;
    kvdbSetWorkingDatabase(m_db);
    KvDbObjectPointer<KvDbBlockTableRecord> ms(m_db->modelSpaceId(), KvDb::kForRead);
    ASSERT_TRUE(ms);
    for (KvDbObjectId id : ms->entityIds()) {
      KvDbObjectPointer<KvDbEntity> e(id, KvDb::kForRead);
      ASSERT_TRUE(e);
      // A chain is stored for every entity, even an empty one, so the index in m_lists is the
      // entity's position in model space.
      m_lists.emplace_back(e->xData());
    }
    // The tests use the indexes 0 to 2 without checking them, so the count has to be right here.
    ASSERT_EQ(m_lists.size(), 3u);
  }
  void TearDown() override {
    kvdbSetWorkingDatabase(nullptr);
    delete m_db;
  }
  // The codes of a chain in order, with 1001 entries as their application names.
  static std::vector<std::string> codes(const resbuf* rb) {
    std::vector<std::string> out;
    // A null chain gives an empty list. A chain with application SOLO and one string comes out as
    // "SOLO", "1000".
    for (; rb; rb = rb->next)
      out.push_back(rb->restype == 1001 ? std::string(rb->resval.str) : std::to_string(rb->restype));
    return out;
  }

  KvDbDatabase* m_db = nullptr;
  // The chains are freed with the fixture, after TearDown has deleted the drawing, so they must
  // not depend on it.
  std::vector<KvRbChain> m_lists;
};

// Turns one entity's chain into a dictionary keyed by application, checks single values, builds a
// chain from it and reads that in again. Comparing the two dictionaries covers the values not
// checked one by one.
TEST_F(MvCastXDataTest, ApplicationsRoundTripThroughTheDictionary) {
  const resbuf* line = m_lists[0].get();
  MvXDataDict dict;
  ASSERT_EQ(MvCast::resbuf2VarDict(line, dict), 0);
  ASSERT_EQ(dict.size(), 2u);
  MvVariant b;
  ASSERT_TRUE(dict.lookup("mavren_b_13", b));  // keys compare without regard to case
  EXPECT_EQ(b.type(), MvVariant::kSequence);
  EXPECT_EQ(b.typeCode(), 1001u);
  // The eight are the entries listed after MAVREN_B_13 in the expected chain below. The
  // application name is the key and not an element, so index 2 is the 1070 entry.
  ASSERT_EQ(b.count(), 8);  // the 1004 chunk dropped
  EXPECT_EQ(b.elementAt(2)->typeCode(), 1070u);
  EXPECT_EQ(b.elementAt(2)->asLong(), -7);
  EXPECT_EQ(b.elementAt(3)->asLong(), 123456);
  EXPECT_EQ(b.elementAt(5)->typeCode(), 1040u);
  MvVariant a;
  ASSERT_TRUE(dict.lookup("A_APP", a));
  EXPECT_EQ(a.elementAt(2)->type(), MvVariant::kPoint);
  EXPECT_EQ(a.elementAt(2)->point(), MvPoint(1, 2, 3));
  EXPECT_EQ(a.elementAt(5)->type(), MvVariant::kVector);
  EXPECT_EQ(a.elementAt(5)->vector(), MvVector(0, 0, 1));

  // Back in the dictionary's order: a_app before MAVREN_B_13, the chunk gone, the rest in order.
  resbuf* out = nullptr;
  ASSERT_EQ(MvCast::varDict2Resbuf(dict, out), 0);
  // Takes over the chain that was built, so it is freed at the end of the test.
  KvRbChain back(out);
  EXPECT_EQ(codes(back.get()),
            (std::vector<std::string>{"a_app", "1003", "1005", "1010", "1011", "1012", "1013", "MAVREN_B_13", "1000",
                                      "1002", "1070", "1071", "1002", "1040", "1041", "1042"}));
  // Values unchanged: the round trip again gives the same dictionary.
  MvXDataDict again;
  ASSERT_EQ(MvCast::resbuf2VarDict(back.get(), again), 0);
  EXPECT_EQ(again, dict);
  // The applications are registered in the working drawing.
  EXPECT_TRUE(KvRbChain(kvdbTblSearch("APPID", "a_app", 0)));

  // A second entity's data joins the same dictionary.
  ASSERT_EQ(MvCast::resbuf2VarDict(m_lists[1].get(), dict), 0);
  // The two applications already there stay, and SOLO from the second entity makes three.
  EXPECT_EQ(dict.size(), 3u);
}

TEST_F(MvCastXDataTest, RefusedAndEmptyInput) {
  MvXDataDict dict;
  EXPECT_EQ(MvCast::resbuf2VarDict(nullptr, dict), 3);
  // A list that does not start with an application adds nothing.
  KvRbChain noApp(kvutBuildList(1000, "x", 1001, "SOLO", 1000, "y", RTNONE));
  EXPECT_EQ(MvCast::resbuf2VarDict(noApp.get(), dict), 0);
  EXPECT_TRUE(dict.empty());
  // An entity without extended data gives an empty dictionary, and that builds nothing.
  EXPECT_EQ(m_lists[2].get(), nullptr);
  resbuf* out = nullptr;
  // Nothing to build gives 1 and leaves the pointer null, which differs from the 3 for a slot that
  // is already in use.
  EXPECT_EQ(MvCast::varDict2Resbuf(dict, out), 1);
  EXPECT_EQ(out, nullptr);

  // An out pointer that holds a list is left alone.
  ASSERT_EQ(MvCast::resbuf2VarDict(m_lists[1].get(), dict), 0);
  KvRbChain held(kvutBuildList(1000, "mine", RTNONE));
  resbuf* slot = held.get();
  EXPECT_EQ(MvCast::varDict2Resbuf(dict, slot), 3);
  EXPECT_EQ(slot, held.get());
  EXPECT_STREQ(held->resval.str, "mine");
  EXPECT_EQ(held->next, nullptr);

  // Entries that are no application's data, and names the drawing cannot register, are left out.
  dict.setAt("NOTAPP", MvVariant("x", 1000));
  dict.setAt("bad name?", MvVariant(MvVariant::kSequence, 1001));
  // Skipped entries do not make the call fail: it still returns 0, and only SOLO reaches the
  // chain.
  ASSERT_EQ(MvCast::varDict2Resbuf(dict, out), 0);
  KvRbChain solo(out);
  EXPECT_EQ(codes(solo.get()), (std::vector<std::string>{"SOLO", "1000"}));
}

}  // namespace
