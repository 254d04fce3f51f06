// Entity lists and neutral entities: lists of every kind read into neutral entities (hand-made
// lists, the host's own lists of a drawing's entities, bad lists), and neutral entities filed
// out as lists through the main module's export, bound at run time.
#include <dlfcn.h>
#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "korvane/db/kvdb.h"
#include "korvane/db/kvdb_database.h"
#include "korvm/base/dynlink.h"
#include "korvm/mv/mv_korv/mv_korv_services.h"
#include "mavren/mv_load.h"
#include "win/kvwin_modules.h"

namespace {

constexpr double kPi = 3.14159265358979323846;

struct Pt {
  double p[3];
};
// The list builder is given a bare pointer, so the coordinates have to live somewhere until it has
// run. Each point is allocated by itself, so pointers handed out earlier stay good when the vector
// grows. The points are kept until the thread ends.
const double* at(double x, double y, double z = 0) {
  thread_local std::vector<std::unique_ptr<Pt>> kept;
  kept.push_back(std::make_unique<Pt>(Pt{{x, y, z}}));
  return kept.back()->p;
}

// Converts and checks that the result and the pointer agree: true with an entity, false with null.
// The start value is no valid address, so a conversion that released or left alone the old pointer
// would crash or be noticed. The caller owns the entity.
std::unique_ptr<MvDbEntity> read(const resbuf* list) {
  MvDbEntity* e = reinterpret_cast<MvDbEntity*>(0x1);  // whatever the caller held is not released
  bool ok = MvCast::convert(list, e);
  EXPECT_EQ(ok, e != nullptr);
  return std::unique_ptr<MvDbEntity>(e);
}

bool near(const MvPoint& a, const MvPoint& b) { return a.distanceTo(b) < 1e-9; }
// The length of the difference is used, so two vectors of the same direction but different length
// do not count as near.
bool near(const MvVector& a, const MvVector& b) { return (a - b).length() < 1e-9; }

// A framed sub-list: list begin, the entries, list end.
resbuf* framed(resbuf* entries) {
  // Takes over the entries, which must not be null, and answers one chain with the new head. In
  // the builder's arguments a plain 0 ends the list.
  resbuf* head = kvutBuildList(RTLB, 0);
  head->next = entries;
  resbuf* tail = entries;
  while (tail->next) tail = tail->next;
  tail->next = kvutBuildList(RTLE, 0);
  return head;
}
// Hooks the chains together in order and answers the first, which then owns the rest. There must
// be at least one part, and no part may be null.
resbuf* joined(std::vector<resbuf*> parts) {
  // Written as i + 1 < size, since size() - 1 would wrap round to a huge number for an empty
  // vector.
  for (size_t i = 0; i + 1 < parts.size(); ++i) {
    resbuf* tail = parts[i];
    while (tail->next) tail = tail->next;
    tail->next = parts[i + 1];
  }
  return parts.front();
}

TEST(EntityListsTest, HandMadeListsOfEveryKind) {
  struct Case {
    const char* name;
    resbuf* list;
    std::function<void(const MvDbEntity*)> check;  // null: the list converts to nothing
  };
  // Group 0 is written as RTDXF0 because a plain 0 would end the argument list. Every list here is
  // handed to a KvRbChain in the loop below, which frees it.
  std::vector<Case> cases = {
      {"line, its common groups, a kind name the table lacks before it",
       kvutBuildList(RTDXF0, "SPLINE", RTDXF0, "LINE", 8, "Walls", 6, "DASHED", 48, 2.0, 62, 1, 60, 1, 370, 35, 5, "2A",
                     10, at(1, 2), 11, at(4, 6), 0),
       [](const MvDbEntity* e) {
         // SPLINE comes first but is not in the table of kinds, so the search goes on to the next
         // group 0 and finds LINE.
         auto* l = dynamic_cast<const MvDbLine*>(e);
         ASSERT_TRUE(l);
         EXPECT_TRUE(near(l->startPoint(), MvPoint(1, 2, 0)));
         EXPECT_TRUE(near(l->endPoint(), MvPoint(4, 6, 0)));
         EXPECT_STREQ(l->layer().c_str(), "Walls");
         EXPECT_STREQ(l->linestyle().c_str(), "DASHED");
         EXPECT_EQ(l->linestyleScale(), 2.0);
         // Group 60 works in reverse: 1 means hidden, so visibility is false. The next case has 0
         // and is visible.
         EXPECT_FALSE(l->visibility());
         EXPECT_EQ(l->color().type(), 1);
         EXPECT_EQ(l->lineWeight(), 35);
         // The handle is text in hexadecimal: "2A" is 42.
         EXPECT_EQ(l->handle().value(), 0x2Au);
       }},
      {"visible line", kvutBuildList(RTDXF0, "LINE", 60, 0, 10, at(0, 0), 11, at(1, 0), 0),
       [](const MvDbEntity* e) { EXPECT_TRUE(e->visibility()); }},
      {"circle without a normal (hand-made lists leave it out)",
       kvutBuildList(RTDXF0, "CIRCLE", 10, at(5, 5), 40, 2.0, 0),
       [](const MvDbEntity* e) {
         auto* c = dynamic_cast<const MvDbCircle*>(e);
         ASSERT_TRUE(c);
         EXPECT_TRUE(near(c->center(), MvPoint(5, 5, 0)));
         EXPECT_EQ(c->radius(), 2.0);
         // A missing group 210 counts as the world Z axis, so the centre needs no turning.
         EXPECT_TRUE(near(c->normal(), MvVector(0, 0, 1)));
       }},
      {"circle upside down: its centre is in the plane's coordinates",
       kvutBuildList(RTDXF0, "CIRCLE", 10, at(5, 5, 1), 40, 2.0, 210, at(0, 0, -1), 0),
       [](const MvDbEntity* e) {
         auto* c = dynamic_cast<const MvDbCircle*>(e);
         ASSERT_TRUE(c);
         // For the normal (0, 0, -1) the plane's X axis is world -X and its Y axis is world Y. So
         // (5, 5, 1) becomes -5 along X, 5 along Y and -1 along Z.
         EXPECT_TRUE(near(c->center(), MvPoint(-5, 5, -1)));
       }},
      {"circle without a radius", kvutBuildList(RTDXF0, "CIRCLE", 10, at(5, 5), 0), nullptr},
      {"circle without a centre", kvutBuildList(RTDXF0, "CIRCLE", 40, 1.0, 0), nullptr},
      {"quarter arc", kvutBuildList(RTDXF0, "ARC", 10, at(1, 1), 40, 3.0, 50, 0.0, 51, kPi / 2, 0),
       [](const MvDbEntity* e) {
         auto* a = dynamic_cast<const MvDbArc*>(e);
         ASSERT_TRUE(a);
         EXPECT_TRUE(near(a->center(), MvPoint(1, 1, 0)));
         // Groups 50 and 51 are angles in radians and become directions from the centre: 0 gives
         // (1, 0, 0), and half of pi gives (0, 1, 0).
         EXPECT_TRUE(near(a->startVector(), MvVector(1, 0, 0)));
         EXPECT_TRUE(near(a->endVector(), MvVector(0, 1, 0)));
       }},
      {"arc without its end angle", kvutBuildList(RTDXF0, "ARC", 10, at(1, 1), 40, 3.0, 50, 0.0, 0), nullptr},
      {"full ellipse", kvutBuildList(RTDXF0, "ELLIPSE", 10, at(0, 0), 11, at(4, 0), 40, 0.5, 41, 0.0, 42, 2 * kPi, 0),
       [](const MvDbEntity* e) {
         auto* el = dynamic_cast<const MvDbEllipse*>(e);
         ASSERT_TRUE(el);
         // Group 11 is the major axis as a vector from the centre, here of length 4. Group 40 is
         // the ratio of the radii, so the minor one is 4 * 0.5 = 2. The range from 0 to two pi
         // makes it a whole ellipse.
         EXPECT_EQ(el->majorRadius(), 4.0);
         EXPECT_EQ(el->minorRadius(), 2.0);
       }},
      {"half ellipse", kvutBuildList(RTDXF0, "ELLIPSE", 10, at(0, 0), 11, at(4, 0), 40, 0.5, 41, 0.0, 42, kPi, 0),
       [](const MvDbEntity* e) {
         auto* a = dynamic_cast<const MvDbEllArc*>(e);
         ASSERT_TRUE(a);
         // Less than a full turn gives the arc type instead. The vectors are scaled to length 1
         // before comparing, since their length is not part of this check.
         EXPECT_TRUE(near(a->startVector().normal(), MvVector(1, 0, 0)));
         EXPECT_TRUE(near(a->endVector().normal(), MvVector(-1, 0, 0)));
       }},
      {"ellipse from a start parameter on",
       kvutBuildList(RTDXF0, "ELLIPSE", 10, at(0, 0), 11, at(4, 0), 40, 0.5, 41, 0.5, 42, 2 * kPi, 0),
       [](const MvDbEntity* e) { EXPECT_TRUE(dynamic_cast<const MvDbEllArc*>(e)); }},
      {"ellipse without its end parameter", kvutBuildList(RTDXF0, "ELLIPSE", 10, at(0, 0), 11, at(4, 0), 40, 0.5, 41, 0.0, 0),
       nullptr},
      {"ellipse without its axis", kvutBuildList(RTDXF0, "ELLIPSE", 10, at(0, 0), 40, 0.5, 41, 0.0, 42, kPi, 0), nullptr},
      {"lightweight polyline: elevation, bulge, closed by an odd 70, widths only where given",
       kvutBuildList(RTDXF0, "LWPOLYLINE", 8, "Outline", 70, 3, 38, 2.0, 10, at(0, 0), 10, at(10, 0), 40, 1.0, 41, 2.0, 42,
                     0.5, 10, at(10, 10), 0),
       [](const MvDbEntity* e) {
         auto* pl = dynamic_cast<const MvDbPolyline*>(e);
         ASSERT_TRUE(pl);
         ASSERT_EQ(pl->numVerts(), 3);
         // The lowest bit of group 70 closes the polyline, so 3 closes it as 1 would.
         EXPECT_TRUE(pl->isClosed());
         MvDbPolyline::Vertex v0, v1, v2;
         pl->getVertex(0, v0);
         pl->getVertex(1, v1);
         pl->getVertex(2, v2);
         // Group 38 gives one height for all vertices, which is where the z of 2 comes from.
         EXPECT_TRUE(near(v0.point, MvPoint(0, 0, 2)));
         EXPECT_TRUE(near(v2.point, MvPoint(10, 10, 2)));  // the last, added after the list
         // Bulge and widths belong to the group 10 before them. They come after (10, 0), so they
         // go to vertex 1, while vertex 0 keeps a width of 0.
         EXPECT_EQ(v1.bulge, 0.5);
         EXPECT_EQ(v1.startWidth, 1.0);
         EXPECT_EQ(v1.endWidth, 2.0);
         EXPECT_EQ(v0.startWidth, 0.0);
         EXPECT_STREQ(pl->layer().c_str(), "Outline");
       }},
      {"lightweight polyline in a plane upside down",
       kvutBuildList(RTDXF0, "LWPOLYLINE", 10, at(1, 0), 10, at(2, 0), 210, at(0, 0, -1), 0),
       [](const MvDbEntity* e) {
         auto* pl = dynamic_cast<const MvDbPolyline*>(e);
         ASSERT_TRUE(pl);
         MvDbPolyline::Vertex v;
         pl->getVertex(1, v);
         // The vertices are in the plane's coordinates, and for this normal x changes its sign: 2
         // becomes -2.
         EXPECT_TRUE(near(v.point, MvPoint(-2, 0, 0)));
         EXPECT_TRUE(near(pl->normal(), MvVector(0, 0, -1)));
       }},
      {"lightweight polyline without a vertex", kvutBuildList(RTDXF0, "LWPOLYLINE", 70, 0, 0), nullptr},
      {"old-style polyline: framed vertices and end, the header's point passed over",
       joined({kvutBuildList(RTDXF0, "POLYLINE", 66, 1, 10, at(0, 0, 7), 70, 1, 0),
               framed(kvutBuildList(RTDXF0, "VERTEX", 10, at(1, 1), 42, 1.0, 0)),
               framed(kvutBuildList(RTDXF0, "VERTEX", 10, at(5, 1), 40, 0.5, 41, 0.5, 0)),
               framed(kvutBuildList(RTDXF0, "SEQEND", 0))}),
       [](const MvDbEntity* e) {
         auto* pl = dynamic_cast<const MvDbPolyline*>(e);
         ASSERT_TRUE(pl);
         // The group 10 of the header is no vertex, or there would be three. Its height of 7 is
         // not used either, as vertex 0 lies at z 0.
         ASSERT_EQ(pl->numVerts(), 2);
         EXPECT_TRUE(pl->isClosed());
         MvDbPolyline::Vertex v0, v1;
         pl->getVertex(0, v0);
         pl->getVertex(1, v1);
         EXPECT_TRUE(near(v0.point, MvPoint(1, 1, 0)));
         EXPECT_EQ(v0.bulge, 1.0);
         EXPECT_EQ(v1.startWidth, 0.5);
       }},
      {"old-style polyline whose vertex list the list ends inside",
       joined({kvutBuildList(RTDXF0, "POLYLINE", 70, 0, 0), kvutBuildList(RTLB, RTDXF0, "VERTEX", 10, at(1, 1), 0)}),
       [](const MvDbEntity* e) { EXPECT_EQ(dynamic_cast<const MvDbPolyline*>(e)->numVerts(), 1); }},
      {"no kind of the table", kvutBuildList(RTDXF0, "SOLID", 10, at(0, 0), 0), nullptr},
      {"no group 0", kvutBuildList(10, at(0, 0), 11, at(1, 1), 0), nullptr},
      {"line without its end", kvutBuildList(RTDXF0, "LINE", 10, at(0, 0), 0), nullptr},
      {"a point that is no number", kvutBuildList(RTDXF0, "LINE", 10, at(NAN, 0), 11, at(1, 1), 0), nullptr},
      {"an infinite radius", kvutBuildList(RTDXF0, "CIRCLE", 10, at(0, 0), 40, INFINITY, 0), nullptr},
      {"a negative radius", kvutBuildList(RTDXF0, "CIRCLE", 10, at(0, 0), 40, -1.0, 0), nullptr},
      {"a zero normal", kvutBuildList(RTDXF0, "CIRCLE", 10, at(0, 0), 40, 1.0, 210, at(0, 0, 0), 0), nullptr},
      {"a negative width", kvutBuildList(RTDXF0, "LWPOLYLINE", 10, at(0, 0), 40, -2.0, 10, at(1, 0), 0), nullptr},
  };
  // A layer group whose text is missing: its value cannot be what the code says.
  resbuf* noText = kvutBuildList(RTDXF0, "LINE", 8, "x", 10, at(0, 0), 11, at(1, 1), 0);
  // The string belongs to the list node, so it is freed before the pointer is cleared. With a null
  // string the chain can still be released in the usual way.
  std::free(noText->next->resval.str);
  noText->next->resval.str = nullptr;
  cases.push_back({"a text group without text", noText, nullptr});

  for (Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Owns the list from here on, so it is freed on each way out of the pass, the early continue
    // included.
    KvRbChain list(c.list);
    ASSERT_TRUE(list);
    std::unique_ptr<MvDbEntity> e = read(list.get());
    if (!c.check) {
      EXPECT_FALSE(e);
      continue;
    }
    ASSERT_TRUE(e);
    c.check(e.get());
  }
  MvDbEntity* e = nullptr;
  // No list at all is a plain failure and not a crash.
  EXPECT_FALSE(MvCast::convert(static_cast<const resbuf*>(nullptr), e));
}

// Gives each test a fresh database as the working one, so that entities can be found again by the
// names in their lists.
class DrawingListsTest : public ::testing::Test {
 protected:
  void SetUp() override {
    m_db = new KvDbDatabase(true);
    kvdbSetWorkingDatabase(m_db);
  }
  void TearDown() override {
    // The working database is unset first, so the global pointer does not point to a deleted
    // database in between.
    kvdbSetWorkingDatabase(nullptr);
    delete m_db;
  }
  // The entity joins model space; its list as the host answers it.
  KvRbChain listOf(KvDbEntity* e) {
    KvDbObjectPointer<KvDbBlockTableRecord> ms(m_db->modelSpaceId(), KvDb::kForWrite);
    KvDbObjectId id;
    EXPECT_EQ(ms->appendKvDbEntity(id, e), Kv::eOk);
    e->close();
    // The host's list call wants the entity name as a pair of integers, so the id is converted
    // first. The entity is already closed by then. The returned chain owns the list.
    int64_t name[2];
    EXPECT_TRUE(MvCast::convert(id, name));
    return KvRbChain(kvdbEntGet(name));
  }
  KvDbDatabase* m_db = nullptr;
};

TEST_F(DrawingListsTest, TheHostsOwnListsAndTextsThroughTheDrawing) {
  KvRbChain line = listOf(new KvDbLine({1, 2, 0}, {3, 4, 0}));
  auto l = read(line.get());
  ASSERT_TRUE(dynamic_cast<MvDbLine*>(l.get()));
  EXPECT_TRUE(near(static_cast<MvDbLine*>(l.get())->endPoint(), MvPoint(3, 4, 0)));

  auto* arcEntity = new KvDbArc({0, 0, 0}, {0, 0, 1}, 5, 0, kPi);
  // The temporary chain lives to the end of the full expression, so the list is freed after read
  // has finished with it.
  auto a = read(listOf(arcEntity).get());
  ASSERT_TRUE(dynamic_cast<MvDbArc*>(a.get()));
  EXPECT_TRUE(near(static_cast<MvDbArc*>(a.get())->endVector(), MvVector(-1, 0, 0)));

  auto* pl = new KvDbPolyline;
  pl->addVertexAt(0, KvGePoint2d(0, 0));
  pl->addVertexAt(1, KvGePoint2d(4, 0), 1.0);
  pl->addVertexAt(2, KvGePoint2d(4, 4));
  pl->setClosed(true);
  auto p = read(listOf(pl).get());
  ASSERT_TRUE(dynamic_cast<MvDbPolyline*>(p.get()));
  EXPECT_EQ(static_cast<MvDbPolyline*>(p.get())->numVerts(), 3);
  EXPECT_TRUE(static_cast<MvDbPolyline*>(p.get())->isClosed());

  auto t = read(listOf(new KvDbText({1, 1, 0}, "Note", 2.5)).get());
  // A text is not built from the list's groups alone but through the drawing, using the entity
  // name in the list. The nameless list below has the same kind and string and still fails.
  ASSERT_TRUE(dynamic_cast<MvDbText*>(t.get()));
  EXPECT_STREQ(static_cast<MvDbText*>(t.get())->textString().c_str(), "Note");

  // Multiline texts are found and opened, and do not convert.
  auto* mtext = new KvDbMText;
  mtext->setContents("Two\\Plines");
  mtext->setLocation({0, 0, 0});
  // The list does name an entity that can be opened, so the null comes from its kind and not from
  // a failed lookup.
  EXPECT_FALSE(read(listOf(mtext).get()));
  // A text list without a name, or naming nothing.
  KvRbChain nameless(kvutBuildList(RTDXF0, "TEXT", 1, "Note", 0));
  EXPECT_FALSE(read(nameless.get()));
}

// The main module's export as the bridge binds it: the real main module, or a stand-in that
// files every entity without a layer.
class ListsFromNeutralTest : public ::testing::Test {
 protected:
  // The bridge's record of bound addresses keeps what earlier tests bound: the tests count what
  // they bind themselves.
  void SetUp() override { m_pairsBefore = mvKorvDynLinkRegistry()->pairCount(); }
  // The difference from the count at the start of the test, so what earlier tests bound does not
  // matter.
  int pairsBound() const { return mvKorvDynLinkRegistry()->pairCount() - m_pairsBefore; }
  int m_pairsBefore = 0;
  // Withdrawn after each test, so the next one binds to the module that it registers itself and
  // not to the one before.
  void TearDown() override { mv_load_GetMWLObject()->withdrawModule("MAVREN15"); }
  void registerMainModule(const char* file) {
    // By its path: the Windows names of the modules ignore folders.
    void* h = dlopen(file, RTLD_NOW | RTLD_LOCAL);
    // An ASSERT in a helper leaves just the helper, not the test. The caller goes on without a
    // module, and its own checks then fail.
    ASSERT_TRUE(h) << dlerror();
    ASSERT_EQ(mv_load_GetMWLObject()->registerModule("MAVREN15", h), 1);
  }
};

TEST_F(ListsFromNeutralTest, RoundTripsThroughTheMainModule) {
  registerMainModule(KORV_MAIN_MODULE);
  std::vector<std::unique_ptr<MvDbEntity>> kinds;
  kinds.push_back(std::make_unique<MvDbLine>(MvPoint(1, 2, 0), MvPoint(5, 7, 0)));
  kinds.push_back(std::make_unique<MvDbCircle>(MvPoint(3, 3, 0), 2.0));
  kinds.push_back(std::make_unique<MvDbArc>(MvPoint(0, 0, 0), 4.0, MvVector(1, 0, 0), MvVector(0, 1, 0)));
  kinds.push_back(std::make_unique<MvDbEllipse>(MvPoint(1, 1, 0), MvVector(1, 0, 0), 6.0, 3.0));
  kinds.push_back(std::make_unique<MvDbEllArc>(MvPoint(1, 1, 0), MvVector(1, 0, 0), 6.0, 3.0, MvVector(0, 1, 0),
                                               MvVector(-1, 0, 0)));
  auto pl = std::make_unique<MvDbPolyline>();
  pl->addVertex(0, MvPoint(0, 0, 0));
  pl->addVertex(1, MvPoint(4, 0, 0), 0.5);
  pl->addVertex(2, MvPoint(4, 4, 0));
  pl->setClosed(true);
  kinds.push_back(std::move(pl));
  // Just the first entity gets a layer. The others show what happens to a list that is filed out
  // without one.
  kinds[0]->setLayer("Walls");
  for (auto& e : kinds) {
    SCOPED_TRACE(typeid(*e).name());
    resbuf* list = kvutBuildList(RTSTR, "held before", 0);  // released by the conversion
    ASSERT_TRUE(MvCast::convert(e.get(), list));
    KvRbChain chain(list);
    auto back = read(chain.get());
    ASSERT_TRUE(back);
    // The exact type must come back: a whole ellipse must not return as an elliptical arc, nor the
    // other way round.
    EXPECT_EQ(typeid(*back), typeid(*e));
    MvExtents was, is;
    // Extents are compared because every kind has them, so one check covers all the different
    // geometries without looking into their fields.
    ASSERT_EQ(e->getGeomExtents(was), 0);
    ASSERT_EQ(back->getGeomExtents(is), 0);
    EXPECT_TRUE(near(was.minPoint(), is.minPoint()) && near(was.maxPoint(), is.maxPoint()));
    // A neutral entity without a layer files out a list without one, which gets the curve's
    // layer of how it shows under a contour (none set: "-BHIU").
    EXPECT_STREQ(back->layer().c_str(), e->layer().isEmpty() ? "-BHIU" : e->layer().c_str());
  }
  // The binding recorded one address, and the later calls used it.
  EXPECT_EQ(pairsBound(), 1);
  // The address stays in the descriptor after the last call, which is what the later conversions
  // used instead of binding again.
  EXPECT_TRUE(mvKorvEntityToRbDescriptor()->address);
}

TEST_F(ListsFromNeutralTest, AListWithoutLayerGetsOneBehindItsFirstMarker) {
  registerMainModule(KORV_ENTITY_TO_RB_DOUBLE);
  struct Case {
    int hide;
    const char* layer;
  } cases[] = {{0, "-BHIU"}, {1, "-BHIU"}, {2, "-BHDD"}, {3, "-BHHH"}, {4, "-BHII"}, {5, "-BHMM"}};
  for (const Case& c : cases) {
    MvDbLine line(MvPoint(0, 0, 0), MvPoint(1, 0, 0));
    // Sets how the line shows under a contour, which picks the layer. 0 and 1 lead to the same
    // name, and 2 to 5 each have their own.
    ASSERT_EQ(line.setHideOnEdges(c.hide), 0);
    resbuf* list = nullptr;
    ASSERT_TRUE(MvCast::convert(&line, list));
    KvRbChain chain(list);
    // Three nodes are needed before the next checks may follow the pointers: the kind, the first
    // marker of group 100, and the layer put in behind it.
    ASSERT_TRUE(chain->next && chain->next->next);
    EXPECT_EQ(chain->next->restype, 100);
    EXPECT_EQ(chain->next->next->restype, 8);
    EXPECT_STREQ(chain->next->next->resval.str, c.layer);
  }
  // Not a curve: its own layer.
  MvDbPoint point(MvPoint(1, 1, 0));
  point.setLayer("Marks");
  resbuf* list = nullptr;
  ASSERT_TRUE(MvCast::convert(&point, list));
  KvRbChain chain(list);
  // The point has a layer of its own, and this one is put in at the same place. The names chosen
  // by the hide setting are for curves.
  EXPECT_STREQ(chain->next->next->resval.str, "Marks");
}

TEST_F(ListsFromNeutralTest, WithoutTheMainModuleNothingIsFiledAndNothingKept) {
  MvDbLine line(MvPoint(0, 0, 0), MvPoint(1, 0, 0));
  // Repeated so that a failed binding that left something behind each time would show in the count
  // after the loop.
  for (int i = 0; i < 3; ++i) {
    resbuf* list = kvutBuildList(RTSTR, "held before", 0);
    EXPECT_FALSE(MvCast::convert(&line, list));
    // The old list is released and the pointer set to null even when the conversion fails, so the
    // caller must not keep another pointer into it.
    EXPECT_FALSE(list);
  }
  EXPECT_FALSE(mvKorvEntityToRbDescriptor()->address);
  EXPECT_EQ(pairsBound(), 0);
  // The main module comes, is used, and goes: its address is dropped, not called.
  registerMainModule(KORV_MAIN_MODULE);
  resbuf* list = nullptr;
  ASSERT_TRUE(MvCast::convert(&line, list));
  // The exchange empties list before the chain frees it. Otherwise the next conversion, which
  // releases what it is given, would free the same nodes twice.
  KvRbChain(std::exchange(list, nullptr)).reset();
  EXPECT_TRUE(mvKorvEntityToRbDescriptor()->address);
  mv_load_GetMWLObject()->withdrawModule("MAVREN15");
  // The bound address is checked against the loader before use, so the call fails cleanly once the
  // module is withdrawn.
  EXPECT_FALSE(MvCast::convert(&line, list));
  EXPECT_FALSE(mvKorvEntityToRbDescriptor()->address);
}

}  // namespace
