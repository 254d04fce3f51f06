// Neutral entities drawn into a recording world draw: what each kind puts in the display list,
// the selection markers it numbers, the properties it applies, and what it leaves out.
#include <gtest/gtest.h>

#include <cmath>
#include <memory>
#include <vector>

#include "korvane/db/kvdb.h"
#include "korvane/db/kvdb_database.h"
#include "korvane/db/kvgi_recording.h"
#include "korvm/mv/mv_korv/mv_korv_services.h"

namespace {

// The fixture gives each test a new working database and a recorder over it. Tests build neutral
// entities on the stack, hand them to MvGi::draw with a marker counter passed by reference, and
// then compare the recorder's items and the counter. Items pile up over successive draws, so a
// test that looks at one draw clears the list first. Clearing removes the items but not the
// traits, which carry over from one draw to the next.
constexpr double kPi = 3.14159265358979323846;

using Items = std::vector<KvGiRecordingWorldDraw::Item>;

// Keeps the drawing order, so one comparison with an expected list checks the numbers, their order
// and how many primitives were drawn.
std::vector<int64_t> markers(const Items& items) {
  std::vector<int64_t> out;
  for (const auto& i : items) out.push_back(i.marker);
  return out;
}

// A square of side 4, counterclockwise from the origin. lastBulge sits on vertex 3, where the
// closing segment from (0,4) to (0,0) starts, so it shapes a segment when closed is true.
MvDbPolyline square(bool closed, double lastBulge = 0) {
  MvDbPolyline pl;
  pl.addVertex(0, MvPoint(0, 0, 0));
  pl.addVertex(1, MvPoint(4, 0, 0));
  pl.addVertex(2, MvPoint(4, 4, 0));
  pl.addVertex(3, MvPoint(0, 4, 0), lastBulge);
  pl.setClosed(closed);
  return pl;
}

class MvGiTest : public ::testing::Test {
 protected:
  void SetUp() override {
    m_db = new KvDbDatabase(true);
    kvdbSetWorkingDatabase(m_db);
    m_wd = std::make_unique<KvGiRecordingWorldDraw>(m_db);
  }
  void TearDown() override {
    // The recorder was given the database pointer, so it goes first. The working database is
    // cleared before the delete, so that it does not point at a deleted object.
    m_wd.reset();
    kvdbSetWorkingDatabase(nullptr);
    delete m_db;
  }
  KvDbDatabase* m_db = nullptr;
  std::unique_ptr<KvGiRecordingWorldDraw> m_wd;
};

TEST_F(MvGiTest, EachKindDrawsItsPrimitive) {
  MvDbLine line(MvPoint(0, 0, 0), MvPoint(3, 4, 0));
  MvDbRay ray(MvPoint(1, 1, 0), MvVector(1, 0, 0));
  MvDbXLine xline(MvPoint(2, 2, 0), MvVector(0, 1, 0));
  MvDbCircle circle(MvPoint(5, 5, 0), 2.0);
  // From +X round to -X is half a circle, which the sweep of pi below checks.
  MvDbArc arc(MvPoint(0, 0, 0), 3.0, MvVector(1, 0, 0), MvVector(-1, 0, 0));
  MvDbEllipse ellipse(MvPoint(0, 0, 0), MvVector(1, 0, 0), 4.0, 2.0);
  MvDbPoint point(MvPoint(7, 8, 0));
  MvDbText text(MvPoint(1, 1, 0), "Note", 2.5);
  MvDbPolyline pl = square(false);
  // A spline without any data is the one case here that answers 3, and it must leave the display
  // list empty.
  MvDbSpline spline;
  struct Case {
    const MvDbEntity* entity;
    int answer;
    const char* kind;  // of the first item; null: nothing drawn
  } cases[] = {{&line, 0, "polyline"}, {&ray, 0, "ray"},         {&xline, 0, "xline"},  {&circle, 0, "circle"},
               {&arc, 0, "arc"},       {&ellipse, 0, "polyline"}, {&point, 0, "polyline"}, {&text, 0, "text"},
               {&pl, 0, "pline"},      {&spline, 3, nullptr}};
  for (const Case& c : cases) {
    SCOPED_TRACE(typeid(*c.entity).name());
    m_wd->items.clear();
    int marker = 0;
    EXPECT_EQ(MvGi::draw(*c.entity, m_wd.get(), marker, false, false), c.answer);
    if (!c.kind) {
      EXPECT_TRUE(m_wd->items.empty());
      continue;
    }
    ASSERT_FALSE(m_wd->items.empty());
    // Checks the first item alone, so a kind that records several primitives passes too.
    EXPECT_EQ(m_wd->items.front().kind, c.kind);
  }
  // The geometry as given.
  m_wd->items.clear();
  // The four draws share one list without clearing, so the indexes below follow the call order:
  // arc, circle, ray, point.
  int marker = 0;
  MvGi::draw(arc, m_wd.get(), marker, false);
  MvGi::draw(circle, m_wd.get(), marker, false);
  MvGi::draw(ray, m_wd.get(), marker, false);
  MvGi::draw(point, m_wd.get(), marker, false);
  const Items& items = m_wd->items;
  ASSERT_EQ(items.size(), 4u);
  EXPECT_NEAR(items[0].sweep, kPi, 1e-12);
  EXPECT_EQ(items[0].radius, 3.0);
  EXPECT_EQ(items[1].fill, kKvGiFillNever);
  EXPECT_TRUE(items[1].center.isEqualTo(KvGePoint3d(5, 5, 0)));
  // The ray's second point is its base plus its direction, (1,1) + (1,0) = (2,1). It gives the
  // direction and is not an end.
  EXPECT_TRUE(items[2].points[1].isEqualTo(KvGePoint3d(2, 1, 0)));
  ASSERT_EQ(items[3].points.size(), 2u);
  EXPECT_TRUE(items[3].points[0].isEqualTo(items[3].points[1]));  // a point as a point
}

TEST_F(MvGiTest, MarkersFollowTheCounterRules) {
  MvDbLine a(MvPoint(0, 0, 0), MvPoint(1, 0, 0)), b(MvPoint(0, 1, 0), MvPoint(1, 1, 0)), c(MvPoint(0, 2, 0), MvPoint(1, 2, 0));
  MvDbArc arc(MvPoint(0, 0, 0), 1.0, MvVector(1, 0, 0), MvVector(0, 1, 0));
  // The null entry is skipped without using up a number: the three lines get 5, 6 and 7, and the
  // counter stops at 8, not 9.
  std::vector<const MvDbEntity*> three = {&a, &b, nullptr, &c};
  int marker = 5;
  EXPECT_EQ(MvGi::draw(MvContainer<const MvDbEntity*>(three), m_wd.get(), marker, false, false), 0);
  EXPECT_EQ(markers(m_wd->items), (std::vector<int64_t>{5, 6, 7}));
  EXPECT_EQ(marker, 8);

  m_wd->items.clear();
  marker = 5;
  // The arc is marked with the counter but does not advance it, so the line after it gets 5 as
  // well. The line then moves the counter to 6.
  MvGi::draw(arc, m_wd.get(), marker, false);
  MvGi::draw(a, m_wd.get(), marker, false);
  EXPECT_EQ(markers(m_wd->items), (std::vector<int64_t>{5, 5}));
  EXPECT_EQ(marker, 6);

  // Counter 0: lines mark nothing (the traits keep what they had), an arc marks 0.
  KvGiRecordingWorldDraw fresh(m_db);
  // This needs a recorder of its own. The traits of m_wd still hold marker 5 from the draws above,
  // so a line that sets no marker would show 5 there instead of the initial -1.
  marker = 0;
  MvGi::draw(a, &fresh, marker, false);
  MvGi::draw(arc, &fresh, marker, false);
  EXPECT_EQ(markers(fresh.items), (std::vector<int64_t>{-1, 0}));
  EXPECT_EQ(marker, 0);

  // Invisible: nothing drawn, the counter unchanged.
  m_wd->items.clear();
  a.setVisibility(false);
  marker = 5;
  EXPECT_EQ(MvGi::draw(a, m_wd.get(), marker, false), 0);
  // The same line goes through the general entity overload too, so both ways in are shown to
  // respect visibility.
  EXPECT_EQ(MvGi::draw(static_cast<const MvDbEntity&>(a), m_wd.get(), marker, false, false), 0);
  EXPECT_TRUE(m_wd->items.empty());
  EXPECT_EQ(marker, 5);
}

TEST_F(MvGiTest, PolylinesWholeOrSegmentBySegment) {
  // Closed, per segment: four marked segments, the last the closing one with its bulge.
  MvDbPolyline closed = square(true, 0.25);
  int marker = 1;
  EXPECT_EQ(MvGi::draw(closed, m_wd.get(), marker, false, true), 0);
  // The reference stays bound to the recorder's list, so the later clears and draws show through
  // it.
  const Items& items = m_wd->items;
  ASSERT_EQ(items.size(), 4u);
  EXPECT_EQ(markers(items), (std::vector<int64_t>{1, 2, 3, 4}));
  ASSERT_EQ(items[3].points.size(), 2u);
  // The closing segment runs from vertex 3 back to vertex 0 and carries one bulge, that of its
  // start vertex.
  EXPECT_TRUE(items[3].points[0].isEqualTo(KvGePoint3d(0, 4, 0)));
  EXPECT_TRUE(items[3].points[1].isEqualTo(KvGePoint3d(0, 0, 0)));
  EXPECT_EQ(items[3].bulges, (std::vector<double>{0.25}));
  // Whole: one call for all segments, one marker.
  m_wd->items.clear();
  EXPECT_EQ(MvGi::draw(closed, m_wd.get(), marker, false, false), 0);
  ASSERT_EQ(items.size(), 1u);
  EXPECT_EQ(items[0].count, 0u);
  // Four vertices give five points because the closed outline also returns to its start.
  EXPECT_EQ(items[0].points.size(), 5u);
  // A counter below 0 draws per segment in one call too.
  m_wd->items.clear();
  marker = -1;
  MvGi::draw(closed, m_wd.get(), marker, false, true);
  EXPECT_EQ(items.size(), 1u);
  // One vertex: nothing to draw.
  m_wd->items.clear();
  MvDbPolyline one;
  // A single vertex makes no segment. That counts as success with answer 0, not as an error, and
  // no marker is used up.
  one.addVertex(0, MvPoint(1, 1, 0));
  marker = 1;
  EXPECT_EQ(MvGi::draw(one, m_wd.get(), marker, false, true), 0);
  EXPECT_TRUE(items.empty());
  EXPECT_EQ(marker, 1);
}

TEST_F(MvGiTest, PropertiesGoOntoTheTraitsWhenAsked) {
  KvDbLayerTableRecord* layer = new KvDbLayerTableRecord;
  layer->setName("Walls");
  {
    // The inner scope ends the table's write access before the draws below look up the layer by
    // name.
    KvDbObjectPointer<KvDbLayerTable> table(m_db->layerTableId(), KvDb::kForWrite);
    ASSERT_EQ(table->add(layer), Kv::eOk);
    layer->close();
  }
  MvDbLine line(MvPoint(0, 0, 0), MvPoint(1, 0, 0));
  line.setLayer("Walls");
  line.setLineWeight(50);
  line.setColor(MvColor(10, 20, 30));
  int marker = 0;
  MvGi::draw(line, m_wd.get(), marker, true);
  line.setColor(MvColor(MvColor::kByLayer));
  line.setLayer("NoSuchLayer");
  // The list is not cleared between the three draws, so each index is one draw and shows which
  // traits it changed and which it inherited.
  MvGi::draw(line, m_wd.get(), marker, true);
  line.setColor(MvColor(3));
  // Colour 3 would appear in the third item if the last argument were ignored. The item must still
  // show the by-layer colour set by the second draw.
  MvGi::draw(line, m_wd.get(), marker, false);
  const Items& items = m_wd->items;
  ASSERT_EQ(items.size(), 3u);
  EXPECT_EQ(items[0].layer, layer->objectId());
  EXPECT_EQ(items[0].lineWeight, 50);
  EXPECT_TRUE(items[0].color.isByColor());
  // The true colour is packed as red, green, blue from the high byte down: 10, 20, 30 gives
  // 0x0A141E.
  EXPECT_EQ(items[0].color.trueColor(), (10 << 16) | (20 << 8) | 30);
  EXPECT_EQ(items[1].layer, layer->objectId());  // an unknown layer is not set
  EXPECT_TRUE(items[1].color.isByLayer());
  EXPECT_TRUE(items[2].color.isByLayer());  // without properties the traits stay as they are
}

TEST_F(MvGiTest, LoopsAndRegionsMarkByEdgeOrLoop) {
  // Four curves joined end to end: along the bottom, a half circle from (x+1,0) up to (x+1,1),
  // back along the top and down the left side. The caller receives the new loop and must give it
  // an owner.
  auto loopOf = [](double x) {
    auto* loop = new MvDbLoop;
    loop->appendCurve(new MvDbLine(MvPoint(x, 0, 0), MvPoint(x + 1, 0, 0)));
    loop->appendCurve(new MvDbArc(MvPoint(x + 1, 0.5, 0), 0.5, MvVector(0, -1, 0), MvVector(0, 1, 0)));
    loop->appendCurve(new MvDbLine(MvPoint(x + 1, 1, 0), MvPoint(x, 1, 0)));
    loop->appendCurve(new MvDbLine(MvPoint(x, 1, 0), MvPoint(x, 0, 0)));
    return loop;
  };
  std::unique_ptr<MvDbLoop> loop(loopOf(0));
  int marker = 3;
  EXPECT_EQ(MvGi::draw(*loop, m_wd.get(), marker, false, true), 0);
  // Within a loop the arc advances the counter like the lines do, unlike an arc drawn by itself.
  EXPECT_EQ(markers(m_wd->items), (std::vector<int64_t>{3, 4, 5, 6}));
  m_wd->items.clear();
  EXPECT_EQ(MvGi::draw(*loop, m_wd.get(), marker, false, false), 0);
  // The counter stood at 7 after the first draw. Without splitting, the four edges share that
  // number and the counter moves once, to 8.
  EXPECT_EQ(markers(m_wd->items), (std::vector<int64_t>{7, 7, 7, 7}));
  EXPECT_EQ(marker, 8);

  MvDbRegion region;
  // What the first addLoop returns is passed as the first argument of the second, so the loops
  // must be added in this order.
  unsigned outer = region.addLoop(0, loopOf(0));
  region.addLoop(outer, loopOf(0.2));
  m_wd->items.clear();
  marker = 1;
  EXPECT_EQ(MvGi::draw(region, m_wd.get(), marker, false, true), 0);
  // The last argument is true, as in the edge-by-edge draw above, yet a region numbers by loop:
  // four edges with 1, then four with 2.
  EXPECT_EQ(markers(m_wd->items), (std::vector<int64_t>{1, 1, 1, 1, 2, 2, 2, 2}));
}

TEST_F(MvGiTest, DimensionsDrawAsTheirBlockInTheCurrentStyle) {
  MvDbRotatedDim dim(MvPoint(0, 0, 0), MvPoint(10, 0, 0), MvPoint(5, 5, 0), MvVector(1, 0, 0));
  // Reads the recorder's list when called, so the same lambda measures both draws. It answers 0 if
  // no shell was drawn, so the check for a size above 0 also proves that there is an arrow.
  auto arrowSize = [&]() {
    // The arrows are the filled triangles; their length along the dimension line.
    for (const auto& item : m_wd->items)
      if (item.kind == "shell") return item.points[0].distanceTo(item.points[1]);
    return 0.0;
  };
  int marker = 0;
  ASSERT_EQ(MvGi::draw(dim, m_wd.get(), marker, false), 0);
  ASSERT_FALSE(m_wd->items.empty());
  double standard = arrowSize();
  EXPECT_GT(standard, 0);
  bool hasText = false;
  for (const auto& item : m_wd->items) hasText = hasText || item.kind == "text";
  EXPECT_TRUE(hasText);

  // A current style with arrows four times as long.
  {
    // The record must be closed again before the next draw, which the enclosing scope ensures.
    KvDbObjectPointer<KvDbDimStyleTableRecord> current(m_db->dimstyle(), KvDb::kForWrite);
    ASSERT_TRUE(current);
    const double asz = current->dimasz() * 4;
    KvDbFieldList& vars = current->tailFieldsForWrite();
    // The size is group 41 of the record, which may be absent from the list. An existing group is
    // changed in place and one is appended if none was found, so no second group 41 appears beside
    // the first.
    bool set = false;
    for (KvDbField& f : vars)
      if (f.code == 41) f.real[0] = asz, set = true;
    if (!set) vars.push_back(KvDbField::ofReal(41, asz));
  }
  m_wd->items.clear();
  ASSERT_EQ(MvGi::draw(dim, m_wd.get(), marker, false), 0);
  // The same dimension object is drawn again, so the new size can come from nothing but the style
  // as it stands at the time of the draw.
  EXPECT_NEAR(arrowSize(), 4 * standard, 1e-6);
}

}  // namespace
