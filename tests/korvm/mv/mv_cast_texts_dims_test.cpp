// Texts and dimensions between the host and the neutral model, on a drawing ezdxf wrote
// (make_texts_dimensions_drawing.py) and on hand-made cases.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <memory>
#include <string>
#include <vector>

#include "korvane/db/kvdb.h"
#include "korvane/db/kvdb_read_drawing.h"
#include "korvm/mv/mv_korv/mv_korv_services.h"

namespace {

constexpr double kTwoPi = 6.283185307179586;

std::string fmt(const KvGePoint3d& p) {
  char b[96];
  std::snprintf(b, sizeof b, "(%.9f %.9f %.9f)", p.x + 0.0, p.y + 0.0, p.z + 0.0);
  return b;
}
std::string fmt(double v) {
  char b[48];
  std::snprintf(b, sizeof b, "%.9f", v + 0.0);
  return b;
}

// What a text conversion must keep, as one comparable text.
std::string textData(const KvDbText* t) {
  return std::string(t->textString()) + " at " + fmt(t->position()) + " align " + fmt(t->alignmentPoint()) + " h " +
         fmt(t->height()) + " r " + fmt(t->rotation()) + " w " + fmt(t->widthFactor()) + " o " + fmt(t->oblique()) +
         " t " + fmt(t->thickness()) + " modes " + std::to_string(t->horizontalMode()) + "," +
         std::to_string(t->verticalMode()) + " mirror " + std::to_string(t->isMirroredInX()) +
         std::to_string(t->isMirroredInY()) + " style " + t->textStyleName() + " layer " + t->layer() + " colour " +
         std::to_string(t->colorIndex());
}

// An angle in [0, 2 pi): the rotation -90 degrees comes back as 270.
double turn(double a) { return std::fmod(std::fmod(a, kTwoPi) + kTwoPi, kTwoPi); }

// The shared data and defining points of a dimension, as one comparable text.
std::string dimData(const KvDbDimension* d) {
  std::string s = std::string(d->isA()->name()) + " text '" + d->dimensionText() + "' at " + fmt(d->textPosition()) +
                  " default " + std::to_string(d->isUsingDefaultTextPosition()) + " rot " + fmt(d->textRotation()) +
                  " normal " + fmt(KvGePoint3d::kOrigin + d->normal()) + " style " + d->dimensionStyleName();
  if (auto* r = KvDbRotatedDimension::cast(d))
    s += fmt(r->xLine1Point()) + fmt(r->xLine2Point()) + fmt(r->dimLinePoint()) + " " + fmt(turn(r->rotation())) + " " +
         fmt(r->oblique());
  if (auto* a = KvDbAlignedDimension::cast(d))
    s += fmt(a->xLine1Point()) + fmt(a->xLine2Point()) + fmt(a->dimLinePoint()) + " " + fmt(a->oblique());
  if (auto* a = KvDb2LineAngularDimension::cast(d))
    s += fmt(a->xLine1Start()) + fmt(a->xLine1End()) + fmt(a->xLine2Start()) + fmt(a->xLine2End()) + fmt(a->arcPoint());
  if (auto* a = KvDb3PointAngularDimension::cast(d))
    s += fmt(a->centerPoint()) + fmt(a->xLine1Point()) + fmt(a->xLine2Point()) + fmt(a->arcPoint());
  if (auto* r = KvDbRadialDimension::cast(d)) s += fmt(r->center()) + fmt(r->chordPoint());
  if (auto* r = KvDbDiametricDimension::cast(d)) s += fmt(r->chordPoint()) + fmt(r->farChordPoint());
  return s;
}

// Objects of the drawing still open (for read or write).
int openObjects(const KvDbDatabase* db) {
  int n = 0;
  for (const KvDbObjectId& id : db->allObjectIds())
    if (id.stub() && (id.stub()->readers > 0 || id.stub()->writer)) ++n;
  return n;
}

class MvCastTextsDimsTest : public ::testing::Test {
 protected:
  void SetUp() override {
    std::string error;
    ASSERT_EQ(kvdbReadDwgFile(KORV_TEST_DATA "/dxf/texts_dimensions.dxf", m_db, &error), Kv::eOk) << error;
    kvdbSetWorkingDatabase(m_db);
    KvDbObjectPointer<KvDbBlockTableRecord> ms(m_db->modelSpaceId(), KvDb::kForRead);
    ASSERT_TRUE(ms);
    m_ids = ms->entityIds();
  }
  void TearDown() override {
    EXPECT_EQ(openObjects(m_db), 0);
    kvdbSetWorkingDatabase(nullptr);
    delete m_db;
    MvCast::deleteScratchDatabase();
  }
  KvDbDatabase* m_db = nullptr;
  std::vector<KvDbObjectId> m_ids;
};

TEST_F(MvCastTextsDimsTest, TextsAndDimensionsOfTheDrawingRoundTrip) {
  int texts = 0, dims = 0, mtexts = 0;
  for (KvDbObjectId id : m_ids) {
    KvDbObjectPointer<KvDbEntity> e(id, KvDb::kForRead);
    ASSERT_TRUE(e);
    std::unique_ptr<MvDbEntity> neutral(MvCast::from(e.get()));
    if (KvDbMText::cast(e.get())) {
      EXPECT_EQ(neutral, nullptr) << "multiline texts do not convert";
      ++mtexts;
      continue;
    }
    ASSERT_TRUE(neutral) << e->isA()->name() << " " << id.handle().text();
    std::unique_ptr<KvDbEntity> back(MvCast::from(neutral.get(), m_db, 0));
    ASSERT_TRUE(back) << id.handle().text();
    ASSERT_EQ(back->isA(), e->isA()) << id.handle().text();
    if (auto* t = KvDbText::cast(e.get())) {
      EXPECT_EQ(textData(KvDbText::cast(back.get())), textData(t));
      ++texts;
    } else {
      auto* d = KvDbDimension::cast(e.get());
      ASSERT_TRUE(d);
      EXPECT_EQ(dimData(KvDbDimension::cast(back.get())), dimData(d));
      EXPECT_EQ(back->layer(), std::string(d->layer()));
      ++dims;
    }
  }
  EXPECT_EQ(mtexts, 1);
  EXPECT_GE(texts, 16);
  EXPECT_EQ(dims, 8);
}

TEST_F(MvCastTextsDimsTest, NeutralTextsBecomeSingleOrMultilineTexts) {
  // A line break makes a multiline text with "\P"; a flow from top to bottom too, unless a
  // single-line text is asked for.
  MvDbText broken({1, 2, 0}, "A\nB", 2.5);
  std::unique_ptr<KvDbEntity> m(MvCast::from(&broken, m_db, 0));
  ASSERT_TRUE(KvDbMText::cast(m.get()));
  EXPECT_EQ(KvDbMText::cast(m.get())->contents(), "A\\PB");
  EXPECT_EQ(KvDbMText::cast(m.get())->attachment(), 7);
  MvDbText flowing({0, 0, 0}, "AB", 2.5);
  flowing.setFlowDirection(3);
  std::unique_ptr<KvDbEntity> down(MvCast::from(&flowing, m_db, 0)), single(MvCast::from(&flowing, m_db, 2));
  ASSERT_TRUE(KvDbMText::cast(down.get()));
  EXPECT_EQ(KvDbMText::cast(down.get())->flowDirection(), 3);
  EXPECT_TRUE(KvDbText::cast(single.get()));
  flowing.setFlowDirection(5);
  std::unique_ptr<KvDbEntity> plain(MvCast::from(&flowing, m_db, 0)), forced(MvCast::from(&flowing, m_db, 4));
  EXPECT_TRUE(KvDbText::cast(plain.get()));
  EXPECT_TRUE(KvDbMText::cast(forced.get()));
  // A text at a quarter turn in the world plane.
  KvDbText up({0, 0, 0}, "Up", 2.5, M_PI / 2);
  std::unique_ptr<MvDbEntity> n(MvCast::from(&up));
  ASSERT_TRUE(n);
  const MvVector& r = static_cast<MvDbText*>(n.get())->rotation();
  EXPECT_NEAR(r.x, 0, 1e-12);
  EXPECT_NEAR(r.y, 1, 1e-12);
  EXPECT_NEAR(r.z, 0, 1e-12);
}

TEST_F(MvCastTextsDimsTest, MultilineTextsStandWhereTheModesSay) {
  struct Case {
    int16_t vertical, horizontal;
    bool atAlignment;
    int16_t attachment;  // 0: no multiline text for these modes
  } cases[] = {{0, 0, false, 7}, {0, 1, true, 8}, {0, 2, true, 9}, {0, 3, false, 7}, {0, 4, true, 5},
               {0, 5, false, 7}, {1, 1, false, 7}, {2, 0, true, 4},  {2, 1, true, 5},  {2, 2, true, 6},
               {3, 0, true, 1},  {3, 1, true, 2},  {3, 2, true, 3},  {2, 3, false, 0}, {3, 5, false, 0}};
  for (const Case& c : cases) {
    KvDbText text({1, 2, 0}, "Mode", 2.5);
    text.setAlignmentPoint({7, 8, 0});
    text.setHorizontalMode(c.horizontal);
    text.setVerticalMode(c.vertical);
    KvDbMText mtext;
    const int st = MvCast::textToMTextWorkaround(text, mtext, m_db);
    SCOPED_TRACE(std::to_string(c.vertical) + "," + std::to_string(c.horizontal));
    if (!c.attachment) {
      EXPECT_EQ(st, 1);
      MvDbText neutral({1, 2, 0}, "A\nB", 2.5);
      neutral.setHorizontalMode(c.horizontal);
      neutral.setVerticalMode(c.vertical);
      EXPECT_EQ(MvCast::from(&neutral, m_db, 0), nullptr);
      continue;
    }
    ASSERT_EQ(st, 0);
    EXPECT_EQ(mtext.attachment(), c.attachment);
    EXPECT_EQ(fmt(mtext.location()), fmt(c.atAlignment ? KvGePoint3d(7, 8, 0) : KvGePoint3d(1, 2, 0)));
    EXPECT_EQ(mtext.contents(), "Mode");
  }
}

TEST_F(MvCastTextsDimsTest, ATextWithoutStyleTakesStandardOfTheScratchDatabase) {
  kvdbSetWorkingDatabase(nullptr);
  KvDbText text({0, 0, 0}, "Free", 2.5);
  ASSERT_TRUE(text.textStyle().isNull());
  KvDbMText mtext;
  ASSERT_EQ(MvCast::textToMTextWorkaround(text, mtext, nullptr), 0);
  EXPECT_STRCASEEQ(mtext.textStyleName(), "STANDARD");
  KvDbDatabase* scratch = MvCast::scratchDatabase();
  ASSERT_NE(scratch, nullptr);
  EXPECT_EQ(MvCast::scratchDatabase(), scratch) << "made once";
  EXPECT_EQ(openObjects(scratch), 0);
}

TEST_F(MvCastTextsDimsTest, DimensionAnglesKeepTheHostsSense) {
  // A rotation of -90 degrees comes back as 270; a text rotation of 0.3 is kept as a full turn
  // less 0.3 and comes back as 0.3.
  KvDbRotatedDimension rotated(-M_PI / 2, {0, 0, 0}, {10, 5, 0}, {12, 0, 0});
  rotated.setTextRotation(0.3);
  std::unique_ptr<MvDbDimension> n(MvCast::from(&rotated));
  ASSERT_TRUE(n);
  auto* r = dynamic_cast<MvDbRotatedDim*>(n.get());
  ASSERT_TRUE(r);
  EXPECT_NEAR(MvVector(1, 0, 0).dirAngleTo(r->rotation(), MvVector(0, 0, 1)), 3 * M_PI / 2, 1e-12);
  EXPECT_NEAR(n->textRotation(), kTwoPi - 0.3, 1e-12);
  std::unique_ptr<KvDbDimension> back(MvCast::from(n.get(), m_db));
  ASSERT_TRUE(KvDbRotatedDimension::cast(back.get()));
  EXPECT_NEAR(KvDbRotatedDimension::cast(back.get())->rotation(), 3 * M_PI / 2, 1e-12);
  EXPECT_NEAR(back->textRotation(), 0.3, 1e-12);
  // Without a database the style stays the host's default.
  n->setDimensionStyle("NOSUCH");
  std::unique_ptr<KvDbDimension> bare(MvCast::from(n.get(), nullptr));
  ASSERT_TRUE(bare);
  EXPECT_STREQ(bare->dimensionStyleName(), "Standard");
}

TEST_F(MvCastTextsDimsTest, RadialLeaderLengthsAreNegativeInsideTheCircle) {
  // Radius 10 at 45 degrees: the horizontal through the text (t + dx, t) meets the leader at
  // (t, t). A text on the leader's own line (dx 0) lies in no plane of its three points: the
  // dimension's plane serves.
  const double s = std::sqrt(50.0);
  struct Case {
    double t, dx;
  } cases[] = {{12, 4}, {3, 4}, {3, 0}, {9, 0}};
  for (const Case& c : cases) {
    SCOPED_TRACE(std::to_string(c.t) + " " + std::to_string(c.dx));
    const double expected = std::fabs(c.t - s) * std::sqrt(2.0) * (c.t < s ? -1 : 1);
    KvDbRadialDimension radial({0, 0, 0}, {s, s, 0}, 0);
    radial.setTextPosition({c.t + c.dx, c.t, 0});
    std::unique_ptr<MvDbDimension> n(MvCast::from(&radial));
    ASSERT_TRUE(n);
    EXPECT_NEAR(static_cast<MvDbRadialDim*>(n.get())->leaderLength(), expected, 1e-9);
    KvDbDiametricDimension diametric({s, s, 0}, {-s, -s, 0}, 0);
    diametric.setTextPosition({c.t + c.dx, c.t, 0});
    std::unique_ptr<MvDbDimension> d(MvCast::from(&diametric));
    ASSERT_TRUE(d);
    EXPECT_NEAR(static_cast<MvDbDiametricDim*>(d.get())->leaderLength(), expected, 1e-9);
  }
}

TEST_F(MvCastTextsDimsTest, DegenerateDimensionsConvertToNothing) {
  // Neutral two-line angular dimensions: opposite lines on one line make a straight angle;
  // opposite lines side by side, or lines the same way, make none.
  MvDb2LAngularDim straight({0, 0, 0}, {5, 0, 0}, {10, 0, 0}, {7, 0, 0}, {5, 3, 0});
  MvDb2LAngularDim offset({0, 0, 0}, {5, 0, 0}, {10, 1, 0}, {7, 1, 0}, {5, 3, 0});
  MvDb2LAngularDim sameWay({0, 0, 0}, {5, 0, 0}, {0, 1, 0}, {5, 1, 0}, {5, 3, 0});
  std::unique_ptr<KvDbDimension> ok(MvCast::from(&straight, m_db));
  EXPECT_TRUE(KvDb2LineAngularDimension::cast(ok.get()));
  EXPECT_EQ(MvCast::from(&offset, m_db), nullptr);
  EXPECT_EQ(MvCast::from(&sameWay, m_db), nullptr);
  MvDb3PAngularDim together({0, 0, 0}, {5, 0, 0}, {9, 0, 0}, {3, 3, 0});
  EXPECT_EQ(MvCast::from(&together, m_db), nullptr);
  MvDbRotatedDim flat({1, 1, 0}, {1, 1, 0}, {3, 3, 0}, MvVector(1, 0, 0));
  EXPECT_EQ(MvCast::from(&flat, m_db), nullptr);

  // Host dimensions and texts as a drawing may hold them: groups that contradict each other
  // give nothing, and nothing stays open.
  KvDbAlignedDimension coincident({2, 2, 0}, {2, 2, 0}, {5, 5, 0});
  KvDb2LineAngularDimension parallel({0, 0, 0}, {5, 0, 0}, {0, 1, 0}, {5, 1, 0}, {3, 3, 0});
  KvDb3PointAngularDimension onCenter({0, 0, 0}, {0, 0, 0}, {5, 5, 0}, {3, 3, 0});
  KvDbRadialDimension noRadius({1, 1, 0}, {1, 1, 0}, 0);
  for (const KvDbDimension* d : std::vector<const KvDbDimension*>{&coincident, &parallel, &onCenter, &noRadius})
    EXPECT_EQ(MvCast::from(d), nullptr) << d->isA()->name();
  KvDbText badMode({0, 0, 0}, "x", 2.5);
  badMode.setField(KvDbField::ofInt(72, 9));
  KvDbText noHeight({0, 0, 0}, "x", 2.5);
  noHeight.setField(KvDbField::ofReal(40, 0));
  EXPECT_EQ(MvCast::from(&badMode), nullptr);
  EXPECT_EQ(MvCast::from(&noHeight), nullptr);
  EXPECT_EQ(openObjects(m_db), 0);
}

}  // namespace
