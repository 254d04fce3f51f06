// The framework's CAD system interface on the host: the guard, input in world coordinates,
// entity picks, layers, system variables, formats, scales, text extents, and the documents with
// their per-drawing globals.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "../../support/editor_fixture.h"
#include "../../support/host_vars.h"
#include "korvane/db/kvdb.h"
#include "korvane/ed/input/kved_input.h"
#include "korvane/db/kvdb_hyperlinks.h"
#include "korvane/ed/kved_sysvars.h"
#include "korvm/mv/mv_korv/mv_korv_services.h"
#include "mavren/cfg/mvl_cfg.h"
#include "korvane/rx/kvrx.h"
#include "mavren/mv_layer_service.h"
#include "mavren/mv_load.h"
#include "mavren/mv_system.h"

namespace {

using korvtest::shortVar;

// Puts the entity into model space of the working database, or into the block record given as
// owner. The entity is closed before the return, even after a failed append, so callers keep the
// id and must not use the pointer again.
KvDbObjectId append(KvDbEntity* e, KvDbObjectId owner = KvDbObjectId()) {
  KvDbDatabase* db = kvdbWorkingDatabase();
  KvDbObjectPointer<KvDbBlockTableRecord> ms(owner.isNull() ? db->modelSpaceId() : owner, KvDb::kForWrite);
  KvDbObjectId id;
  EXPECT_EQ(ms->appendKvDbEntity(id, e), Kv::eOk);
  e->close();
  return id;
}

// A user system turned 90 degrees about Z and moved to (10, 20, 0).
void turnUcs() {
  // The axes are the user X and Y directions in world terms, so user (x, y) lies at world (10 - y,
  // 20 + x). User (1, 2) comes out at (8, 21). The cross product of the two axes is (0, 0, 1), so
  // Z stays as it was.
  ASSERT_EQ(kvdbWorkingDatabase()->setUcs(KvGePoint3d(10, 20, 0), KvGeVector3d(0, 1, 0), KvGeVector3d(-1, 0, 0)),
            Kv::eOk);
}

// Carries one number, so a test can tell whether it holds the registered template, a fresh copy of
// it, or the copy of a certain drawing that it changed before.
struct Counter : MvDwgGlobals {
  explicit Counter(int v) : MvDwgGlobals("counter"), value(v) {}
  MvDwgGlobals* copy() const override { return new Counter(*this); }
  int value;
};

// Gives each test its own interface object and one open document. The tests share one process, so
// input queue, documents and notice log are emptied again at the end.
class KorvaneTest : public ::testing::Test {
 protected:
  // The interface is made and set in MvSystem before the first document is opened. That way it
  // hears of doc1 and can answer it as the current document without a further activation.
  void SetUp() override {
    kvedInputSetTerminal(0);
    cad = mvNewKorvane();
    ASSERT_NE(cad, nullptr);
    MvSystem::setCad(cad);
    MvSystem::clearSysDispLog();
    doc1 = kvDocManagerPtr()->newDocument();
    ASSERT_NE(doc1, nullptr);
  }
  // The busy check catches a test that took the guard with waitToRead or waitToWrite and did not
  // give it back. Documents are closed while cad still exists, and cad is deleted after them.
  void TearDown() override {
    EXPECT_FALSE(cad->isBusy());
    kvedInputClearQueue();
    kvDocManagerPtr()->closeAll();
    delete cad;
    MvSystem::clearSysDispLog();
  }
  MvKorvane* cad = nullptr;
  KvApDocument* doc1 = nullptr;
  KvHostOutputCapture output;
};

}  // namespace

TEST_F(KorvaneTest, BusyGuardAnswersFiveAndTouchesNothing) {
  // The test holds the guard on its own thread, so a call that waited for it would hang. Refused
  // calls have to come back at once with 5.
  ASSERT_TRUE(cad->waitToRead());  // a reader blocks the writers, not the readers
  MvPoint p;
  MvVector d;
  double len = 0;
  MvDbEntity* e = nullptr;
  // This answer must survive the refused getPoint, which the count of 1 shows. It stays queued
  // during the other refused calls and is thrown away in TearDown.
  kvedInputQueueText("1,1");
  EXPECT_EQ(cad->getPoint(p, "P: ", nullptr, kMvKeepOsmode, 0, nullptr, nullptr), 5);
  EXPECT_EQ(kvedInputQueuedCount(), 1);  // nothing was asked
  EXPECT_EQ(cad->getDirection(d, "", nullptr, MvVector(1, 0, 0), kMvKeepOsmode, 0, nullptr, nullptr), 5);
  EXPECT_EQ(cad->getLength(len, nullptr, "", nullptr, nullptr, nullptr, kMvKeepOsmode, 0, nullptr, nullptr), 5);
  EXPECT_EQ(cad->pickEntity("", 0xFF, e, p, 0), 5);
  EXPECT_EQ(cad->createLayer("NEW", MvColor(1), "CONTINUOUS", 0, 0), 5);
  EXPECT_EQ(cad->createLayer("", MvColor(1), "CONTINUOUS", 0, 0), 5);  // the guard before the checks
  EXPECT_EQ(cad->setCurrentLayer(""), 3);                               // the check before the guard
  EXPECT_EQ(cad->setCurrentLayer("0"), 5);
  EXPECT_EQ(cad->makeSlide("x.sld", nullptr), 5);
  // A null argument is found before the guard is tried, so the answer is 3 although the guard is
  // held.
  EXPECT_EQ(cad->registerGlobals(nullptr), 3);
  // A refused registration leaves the object with the caller, which is why the test deletes it
  // here. After a successful one it does not.
  Counter* c = new Counter(1);
  EXPECT_EQ(cad->registerGlobals(c), 5);
  delete c;
  MvString name;
  EXPECT_EQ(cad->currentLayer(name), 0);  // readers go on
  cad->doneReading();

  // A writer shuts out readers as well, so calls that passed under the reader above now answer 5.
  ASSERT_TRUE(cad->waitToWrite());
  EXPECT_EQ(cad->currentLayer(name), 5);
  // A yes or no answer has no room for the code 5, so a busy guard looks like a missing layer.
  // Layer "0" is found again once the writer is done.
  EXPECT_FALSE(cad->isLayerDefined("0"));
  MvVariant v;
  EXPECT_EQ(cad->sysVar("FILEDIA", v), 5);
  // The missing name is noticed before the guard, hence 3 and not 5.
  EXPECT_EQ(cad->sysVar(nullptr, v), 3);
  EXPECT_EQ(cad->dwgGlobals("counter"), nullptr);
  // The operations without the guard work on.
  EXPECT_EQ(cad->basicScale(), 1.0);
  MvCoSystem ucs;
  EXPECT_EQ(cad->getCurrentUcs(ucs), 0);
  cad->doneWriting(0);
  EXPECT_TRUE(cad->isLayerDefined("0"));
  // The refused createLayer was dropped for good and not put off until the guard came free.
  EXPECT_FALSE(cad->isLayerDefined("NEW"));
}

TEST_F(KorvaneTest, LengthPromptsDefaultsAndCancel) {
  struct Case {
    const char* prompt;
    bool withDefault;
    const char* shown;
  };
  // With a default, one trailing ": " is cut from the prompt, and the value in angle brackets and
  // a new ": " are put behind it. "A: b: " loses just its last colon and becomes "A: b <5>: ".
  // Without a default the prompt stays as given, and an empty one is replaced by a standard text.
  const Case cases[] = {{"Radius", true, "Radius <5>: "},
                        {"Radius: ", true, "Radius <5>: "},
                        {"A: b: ", true, "A: b <5>: "},
                        {"", false, "Specify length: "},
                        {"Radius: ", false, "Radius: "}};
  const double five = 5;
  for (const Case& c : cases) {
    // The first two cases expect the same text, so output left from the first would let the second
    // pass without a prompt of its own.
    output.clear();
    kvedInputQueueText("7.5");
    double len = 0;
    EXPECT_EQ(cad->getLength(len, nullptr, c.prompt, nullptr, c.withDefault ? &five : nullptr, nullptr, kMvKeepOsmode,
                             0, nullptr, nullptr),
              0);
    EXPECT_EQ(len, 7.5);
    EXPECT_NE(output.text().find(c.shown), std::string::npos) << c.prompt << " gave " << output.text();
  }
  double len = 0;
  // Enter takes the default: len goes from 7.5 or 0 to 5, and the result is 0 as for a typed
  // value.
  kvedInputQueueEnter();
  EXPECT_EQ(cad->getLength(len, nullptr, "R", nullptr, &five, nullptr, kMvKeepOsmode, 0, nullptr, nullptr), 0);
  EXPECT_EQ(len, 5);
  kvedInputQueueCancel();
  EXPECT_EQ(cad->getLength(len, nullptr, "R", nullptr, &five, nullptr, kMvKeepOsmode, 0, nullptr, nullptr), 10);
  // A default that is no number is refused with 3 as a bad argument. Nothing is queued for this
  // call, so it must fail before it asks.
  const double bad = NAN;
  EXPECT_EQ(cad->getLength(len, nullptr, "R", nullptr, &bad, nullptr, kMvKeepOsmode, 0, nullptr, nullptr), 3);
}

TEST_F(KorvaneTest, DirectionsAndPointsAreWorldCoordinatesUnderATurnedUcs) {
  turnUcs();
  MvVector d;
  kvedInputQueueText("0");  // along the user X axis: world Y
  EXPECT_EQ(cad->getDirection(d, "", nullptr, MvVector(1, 0, 0), kMvKeepOsmode, 0, nullptr, nullptr), 0);
  EXPECT_NE(output.text().find("Specify direction: "), std::string::npos);
  EXPECT_NEAR(d.x, 0, 1e-12);
  EXPECT_NEAR(d.y, 1, 1e-12);
  // Two points: the direction between them, of length 1, whatever ANGBASE says.
  resbuf rb{};
  rb.restype = RTREAL;
  // ANGBASE shifts the zero direction of angles, here by one radian. A direction taken from two
  // points must not pick up that shift.
  rb.resval.real = 1.0;
  ASSERT_EQ(kvedSetVar("ANGBASE", &rb), RTNORM);
  const MvPoint base(10, 20, 0);  // the user origin
  const double upt[3] = {0, -3, 0};  // user -Y: world +X
  // Queued points are in user coordinates. User (0, -3) is world (13, 20), and from the base (10,
  // 20) that gives (3, 0), cut to length 1 as (1, 0).
  kvedInputQueuePoint(upt);
  EXPECT_EQ(cad->getDirection(d, "Dir: ", &base, MvVector(1, 0, 0), kMvKeepOsmode, 0, nullptr, nullptr), 0);
  EXPECT_NEAR(d.x, 1, 1e-12);
  EXPECT_NEAR(d.y, 0, 1e-12);

  MvPoint p;
  kvedInputQueueText("1,2");
  EXPECT_EQ(cad->getPoint(p, "P: ", nullptr, kMvKeepOsmode, 0, nullptr, nullptr), 0);
  EXPECT_NEAR(p.x, 8, 1e-12);  // origin + 1 along world Y + 2 along world -X
  EXPECT_NEAR(p.y, 21, 1e-12);
  // Enter with a base point answers the base point itself with result 0. The user plane lies at
  // height 0, so the z of 5 can be told apart from a point picked in it.
  kvedInputQueueEnter();
  const MvPoint from(3, 4, 5);
  EXPECT_EQ(cad->getPoint(p, "P: ", &from, kMvKeepOsmode, 0, nullptr, nullptr), 0);
  EXPECT_EQ(p.z, 5);
}

TEST_F(KorvaneTest, OsmodeOverrideIsPutBackHoweverTheInputEnds) {
  // The start value 33 differs from both overrides used below, 0 and 4, so an override left behind
  // would show after the cancelled input as well as after the good one.
  korvtest::setShortVar("OSMODE", 33);
  MvPoint p;
  kvedInputQueueCancel();
  EXPECT_EQ(cad->getPoint(p, "P: ", nullptr, 0, 0, nullptr, nullptr), 10);
  EXPECT_EQ(shortVar("OSMODE"), 33);
  kvedInputQueueText("1,1");
  EXPECT_EQ(cad->getPoint(p, "P: ", nullptr, 4, 0, nullptr, nullptr), 0);
  EXPECT_EQ(shortVar("OSMODE"), 33);
}

TEST_F(KorvaneTest, PickEntityRefusesKindsAndTriesTheNextEntityThere) {
  append(new KvDbLine(KvGePoint3d(0, 0, 0), KvGePoint3d(10, 0, 0)));
  // The middle of the line, away from its ends, so the line is what lies under the pick.
  const double at[3] = {5, 0, 0};
  MvDbEntity* e = nullptr;
  MvPoint pick;
  // A line with circles only: refused, nothing else there, asked again, then cancelled.
  kvedInputQueuePoint(at);
  // A refused pick does not end the call but asks once more. This second answer is needed to get
  // out of it, and it makes the result 10.
  kvedInputQueueCancel();
  EXPECT_EQ(cad->pickEntity("Pick: ", kMvPickArcs, e, pick, 0), 10);
  EXPECT_EQ(e, nullptr);
  EXPECT_NE(output.text().find("\nInvalid selection!"), std::string::npos);

  // A circle through the same point is the next entity there.
  append(new KvDbCircle(KvGePoint3d(5, 2, 0), KvGeVector3d(0, 0, 1), 2));
  // The circle has its centre 2 above the pick and a radius of 2, so it touches (5, 0) just where
  // the line runs. Both entities are candidates, and the refused line must not hide the circle.
  kvedInputQueuePoint(at);
  ASSERT_EQ(cad->pickEntity("Pick: ", kMvPickArcs, e, pick, 0), 0);
  EXPECT_NE(dynamic_cast<MvDbCircle*>(e), nullptr);
  EXPECT_NEAR(pick.x, 5, 1e-9);
  // The picked entity is a neutral object that belongs to the caller. It is deleted and the
  // pointer cleared before the next pick writes to it.
  delete e;
  e = nullptr;

  // The point asked first (pick mode), with the OSMODE override.
  korvtest::setShortVar("OSMODE", 0);
  kvedInputQueuePoint(at);
  ASSERT_EQ(cad->pickEntity("Pick: ", kMvPickLines, e, pick, kMvKeepOsmode), 0);
  EXPECT_NE(dynamic_cast<MvDbLine*>(e), nullptr);
  delete e;
  e = nullptr;
  // Here the last argument is 1 in place of kMvKeepOsmode, so OSMODE is changed during the pick.
  // The cancel is the way out on which the old 0 could be lost.
  kvedInputQueueCancel();
  EXPECT_EQ(cad->pickEntity("Pick: ", kMvPickLines, e, pick, 1), 10);
  EXPECT_EQ(shortVar("OSMODE"), 0);
}

TEST_F(KorvaneTest, PickEntityNestedInABlockComesInWorldAndBlockReferencesAreRefused) {
  KvDbDatabase* db = kvdbWorkingDatabase();
  KvDbObjectId block;
  {
    // Table and record are both closed before the block is filled, because append opens the same
    // record for writing again.
    KvDbBlockTable* table = nullptr;
    ASSERT_EQ(db->getSymbolTable(table, KvDb::kForWrite), Kv::eOk);
    auto* btr = new KvDbBlockTableRecord;
    btr->setName("B");
    ASSERT_EQ(table->add(block, btr), Kv::eOk);
    btr->close();
    table->close();
  }
  append(new KvDbLine(KvGePoint3d(0, 0, 0), KvGePoint3d(10, 0, 0)), block);
  append(new KvDbBlockReference(KvGePoint3d(50, 50, 0), block));
  // The line runs from (0, 0) to (10, 0) inside the block, and the reference moves it by (50, 50).
  // In the drawing it lies from (50, 50) to (60, 50), with this point at its middle.
  const double at[3] = {55, 50, 0};
  MvDbEntity* e = nullptr;
  MvPoint pick;
  kvedInputQueuePoint(at);
  ASSERT_EQ(cad->pickEntity("", kMvPickLines, e, pick, 0), 0);
  auto* line = dynamic_cast<MvDbLine*>(e);
  ASSERT_NE(line, nullptr);
  // A start at x 0 would mean that the block's own coordinates were handed out without the
  // transform of the reference.
  EXPECT_NEAR(line->startPoint().x, 50, 1e-9);
  EXPECT_NEAR(line->endPoint().y, 50, 1e-9);
  delete e;
  e = nullptr;
  // Refused nested line; the block reference under the point is refused whatever the flags.
  kvedInputQueuePoint(at);
  // Neither the line nor the reference is accepted, so the call asks again and needs this cancel
  // to end.
  kvedInputQueueCancel();
  EXPECT_EQ(cad->pickEntity("", kMvPickArcs | kMvPickTexts, e, pick, 0), 10);
  EXPECT_EQ(e, nullptr);
  EXPECT_NE(output.text().find("Invalid selection!"), std::string::npos);
}

TEST_F(KorvaneTest, LayersCreateReadAndChange) {
  // A layer cannot take its linetype or its colour from a layer, and a negative line weight is no
  // weight. These three calls fail with 3 and create nothing, so the fourth still finds the name
  // "A" free.
  EXPECT_EQ(cad->createLayer("A", MvColor(1), "ByLayer", 0, 0), 3);
  EXPECT_EQ(cad->createLayer("A", MvColor(MvColor::kByLayer), "CONTINUOUS", 0, 0), 3);
  EXPECT_EQ(cad->createLayer("A", MvColor(1), "CONTINUOUS", -1, 0), 3);
  // An unknown linetype is no error: the layer is made with CONTINUOUS instead, as the reading
  // below shows.
  EXPECT_EQ(cad->createLayer("A", MvColor(1), "NOSUCHTYPE", 25, 0x4 | 0x1), 0);
  MvColor color;
  MvString lt;
  int lw = 0, flags = 0;
  // The layer was created as "A" and is asked for as "a", since layer names are compared without
  // regard to case.
  ASSERT_EQ(cad->getLayerProperties("a", color, lt, lw, flags), 0);
  EXPECT_EQ(color.type(), 1);
  EXPECT_TRUE(lt.equalsNoCase("CONTINUOUS"));
  EXPECT_EQ(lw, 25);
  EXPECT_EQ(flags, 0x5);
  // An existing layer is left as it is.
  EXPECT_EQ(cad->createLayer("A", MvColor(3), "CONTINUOUS", 50, 0), 0);
  ASSERT_EQ(cad->getLayerProperties("A", color, lt, lw, flags), 0);
  EXPECT_EQ(color.type(), 1);
  EXPECT_EQ(cad->setLayerProperties("A", MvColor(3), "CONTINUOUS", 50, 0x2), 0);
  ASSERT_EQ(cad->getLayerProperties("A", color, lt, lw, flags), 0);
  EXPECT_EQ(color.type(), 3);
  // The flags are replaced as a whole and not added to the old ones: 0x5 becomes 0x2, not 0x7.
  EXPECT_EQ(flags, 0x2);
  EXPECT_EQ(cad->setLayerProperties("MISSING", MvColor(3), "CONTINUOUS", 50, 0), 1);
  EXPECT_EQ(cad->getLayerProperties("MISSING", color, lt, lw, flags), 1);
  // An empty name is a bad argument and gives 3, while a well-formed name that is not in the
  // drawing gives 1.
  EXPECT_EQ(cad->getLayerProperties("", color, lt, lw, flags), 3);

  EXPECT_EQ(cad->setCurrentLayer("MISSING"), 1);
  EXPECT_EQ(cad->setCurrentLayer("A"), 0);
  MvString name;
  EXPECT_EQ(cad->currentLayer(name), 0);
  EXPECT_EQ(name, "A");
  EXPECT_TRUE(cad->isLayerDefined("a"));
  EXPECT_FALSE(cad->isLayerDefined(""));
  EXPECT_FALSE(cad->isLayerDefined(nullptr));
}

TEST_F(KorvaneTest, SystemVariablesAndNumberFormats) {
  MvVariant v;
  EXPECT_EQ(cad->sysVar("DIMSCALE", v), 0);
  EXPECT_EQ(v.type(), MvVariant::kReal);
  EXPECT_EQ(v.typeCode(), MvVariant::kSystemFlag);
  EXPECT_EQ(cad->sysVar("filedia", v), 0);
  EXPECT_EQ(v.type(), MvVariant::kShort);
  // Two different failures: CLAYER is known but not of a kind that sysVar hands out, which gives
  // 3, and a name the system does not know gives 1.
  EXPECT_EQ(cad->sysVar("CLAYER", v), 3);
  EXPECT_EQ(cad->sysVar("NOSUCHVAR", v), 1);

  struct Case {
    int format;
    const char* text;
  };
  // Precision 2 means two decimals in the first three formats. In the last two it is a power of
  // two, so fractions go down to quarters and 1.5 is reduced from 1 2/4 to 1 1/2.
  const Case cases[] = {{kMvRFormatDecimal, "1.50"}, {kMvRFormatEngineering, "1.50"}, {kMvRFormatScientific, "1.50E+00"},
                        {kMvRFormatFractional, "1 1/2"}, {kMvRFormatArchitectural, "0'-1 1/2\""}};
  for (const Case& c : cases) {
    MvString text;
    EXPECT_EQ(cad->realToString(text, 1.5, c.format, 2), 0);
    EXPECT_EQ(text, c.text) << c.format;
  }
  // Any other format: the drawing's own mode.
  korvtest::setShortVar("LUNITS", 5);
  MvString text;
  // 9 is none of the formats above, so LUNITS decides. With 5 the result equals that of the
  // fractional format.
  EXPECT_EQ(cad->realToString(text, 1.5, 9, 2), 0);
  EXPECT_EQ(text, "1 1/2");
}

TEST_F(KorvaneTest, UcsFollowsTilemode) {
  turnUcs();
  MvCoSystem ucs;
  ASSERT_EQ(cad->getCurrentUcs(ucs), 0);
  EXPECT_EQ(ucs.origin().x, 10);
  EXPECT_NEAR(ucs.xAxis().y, 1, 1e-12);
  EXPECT_NEAR(ucs.zAxis().z, 1, 1e-12);
  korvtest::setShortVar("TILEMODE", 0);
  // The same variable is filled again, so an origin of 0 also proves that the values of the turned
  // system were overwritten.
  ASSERT_EQ(cad->getCurrentUcs(ucs), 0);
  EXPECT_EQ(ucs.origin().x, 0);  // paper space keeps the world system
}

TEST_F(KorvaneTest, BasicScaleFromTheConfiguration) {
  // The key is no part of the configuration's schema: the test makes it.
  const char* table[] = {"[DRAWING]= dwg=0", "  MVLPLOTSCALE [MvlCfgString]= \"\"", "[]", "[]", nullptr};
  // The table has to be registered first, or the lookup of the key by its path of application,
  // section and name finds nothing.
  ASSERT_EQ(mvl_cfgapp_reg("MVL", table), 1);
  MvlCfgObject* key = mvl_cfggetat(nullptr, "MVL@DRAWING@MVLPLOTSCALE");
  ASSERT_NE(key, nullptr);
  // The scale is the first number divided by the second, so "1:50" gives 1 / 50 = 0.02. A text
  // that is not exactly two numbers around one colon, or that would divide by zero, falls back to
  // 1.
  const std::pair<const char*, double> cases[] = {{"1:50", 0.02}, {"2:1", 2}, {"1:0", 1}, {"100", 1},
                                                  {"1:2:3", 1}, {"a:b", 1}, {":4", 1}};
  for (const auto& [text, scale] : cases) {
    ASSERT_EQ(key->setString(text), 1);
    EXPECT_DOUBLE_EQ(cad->basicScale(), scale) << text;
  }
  // The configuration outlives this test, so the key is taken out again. With the key gone the
  // scale is 1, as for an unreadable text.
  mvl_cfgdel(key);
  EXPECT_EQ(cad->basicScale(), 1.0);
  // Without the utility module there is no drawing scale; with it, its scale.
  EXPECT_EQ(cad->drawingScaleAt(MvPoint(1, 2, 0)), 1.0);
  ASSERT_TRUE(kvrxDynamicLinker()->loadModule("knvutil15", true));
  void* cell = nullptr;
  // The loader writes the address of the module's test function into cell. That address is good
  // just as long as the module stays loaded, so setScale must not be called after the unload
  // below.
  ASSERT_NE(mv_load_GetMWLObject()->resolveFunction("KNVUTIL15", "knvutil_test_set_scale", &cell), nullptr);
  auto setScale = reinterpret_cast<void (*)(const char*)>(cell);
  ASSERT_NE(setScale, nullptr);
  setScale("1:5");
  // This scale runs the other way from basicScale: "1:5" gives 5 here, not 0.2.
  EXPECT_EQ(cad->drawingScaleAt(MvPoint(1, 2, 0)), 5.0);
  EXPECT_TRUE(kvrxDynamicLinker()->unloadModule("knvutil15", true));
  // Back to 1 after the unload, so the module is looked for at each call and no address into it is
  // used after it has gone.
  EXPECT_EQ(cad->drawingScaleAt(MvPoint(1, 2, 0)), 1.0);
}

TEST_F(KorvaneTest, TextExtentsOfSingleAndMultilineTexts) {
  MvArray<MvPoint> pts;
  MvDbText single(MvPoint(1, 2, 0), "ABC", 2.5);
  ASSERT_EQ(cad->getTextExtents(single, pts, kvdbWorkingDatabase()), 0);
  // Four corners for one text: 0 and 1 are the top left and right, and 2 is the bottom left. The
  // height is therefore corner 0 minus corner 2.
  ASSERT_EQ(pts.size(), 4u);
  EXPECT_NEAR(pts[2].x, 1, 1e-9);  // bottom left at the insertion point
  EXPECT_NEAR(pts[2].y, 2, 1e-9);
  EXPECT_GT(pts[1].x, pts[0].x);
  EXPECT_NEAR(pts[0].y - pts[2].y, 2.5, 0.5);
  MvDbText lines(MvPoint(0, 0, 0), "A\nB", 1);
  // The array still holds the first four corners, so those of this text start at index 4. A null
  // database is accepted here.
  ASSERT_EQ(cad->getTextExtents(lines, pts, nullptr), 0);
  ASSERT_EQ(pts.size(), 8u);  // appended
  // Two lines of height 1 plus the gap between them must be taller than 2. A box around a single
  // line would be about 1.
  EXPECT_GT(pts[4].y - pts[6].y, 2.0);
}

TEST_F(KorvaneTest, DocumentNoticesAndPerDrawingGlobals) {
  // doc1 was created and activated before any global was registered.
  EXPECT_EQ(cad->currentDocument(), doc1);
  EXPECT_EQ(cad->dwgGlobals("counter"), nullptr);
  auto* tmpl = new Counter(1);
  // Registering also serves drawings that are already open: doc1 gets its own copy at once, which
  // is why the pointer below differs from tmpl.
  ASSERT_EQ(cad->registerGlobals(tmpl), 0);
  auto* in1 = dynamic_cast<Counter*>(cad->dwgGlobals("counter"));
  ASSERT_NE(in1, nullptr);
  EXPECT_NE(in1, tmpl);
  // Marks the copy of doc1. If doc2 were filled from this copy, it would start with 11 and not
  // with the template's 1.
  in1->value = 11;

  // The notices of doc1 are dropped, so the list below holds just what opening doc2 sends.
  MvSystem::clearSysDispLog();
  KvApDocument* doc2 = kvDocManagerPtr()->newDocument();
  ASSERT_NE(doc2, nullptr);
  std::vector<std::pair<int, void*>> seen;
  for (const MvSysNotice& n : MvSystem::sysDispLog())
    if (n.notice >= 60) seen.push_back({n.notice, n.data.at("KorvDoc")->asPointer()});
  // The order matters as much as the numbers: doc1 is told that it is left before doc2 is
  // announced and then made current.
  EXPECT_EQ(seen, (std::vector<std::pair<int, void*>>{{62, doc1}, {60, doc2}, {61, doc2}}));
  auto* in2 = dynamic_cast<Counter*>(cad->dwgGlobals("counter"));
  ASSERT_NE(in2, nullptr);
  EXPECT_EQ(in2->value, 1);  // a copy of the template, not of another drawing's
  ASSERT_TRUE(kvDocManagerPtr()->activateDocument(doc1));
  // Going back to a drawing finds the very object from before, with its changed value, and not a
  // new copy.
  EXPECT_EQ(cad->dwgGlobals("counter"), in1);

  EXPECT_EQ(cad->records().size(), 3u);
  ASSERT_TRUE(kvDocManagerPtr()->closeDocument(doc2));
  // Closing a drawing removes exactly one record, so its globals do not pile up while other
  // drawings stay open.
  EXPECT_EQ(cad->records().size(), 2u);
  EXPECT_EQ(cad->unregisterGlobals("counter"), 0);
  EXPECT_EQ(cad->dwgGlobals("counter"), nullptr);
  // Closing the current document leaves none current until the next activation.
  MvVariant data(MvVariant::kList, MvVariant::kSystemFlag);
  data.appendEntry("KorvDoc", MvVariant::pointer(doc1, MvVariant::kSystemFlag));
  // The notice is handed over directly, so doc1 is still open in the document manager and TearDown
  // can close it in the usual way.
  cad->onReactor(63, &data);
  EXPECT_EQ(cad->currentDocument(), nullptr);
}

TEST_F(KorvaneTest, ReleaseOnlyForTheBridgeModule) {
  EXPECT_EQ(cad->release(nullptr), 1);
  EXPECT_EQ(cad->release("mv_korvx"), 1);
  MvKorvane* other = mvNewKorvane();
  ASSERT_NE(other, nullptr);
  // Module names are compared without regard to case. A release that answers 0 ends the object, so
  // the test neither uses nor deletes it afterwards. The refused releases above leave cad alive
  // for TearDown.
  EXPECT_EQ(other->release("MV_KORV"), 0);
}

namespace {

// An entity of the part class that block references of parts hold.
class TestPart : public KvDbEntity {
 public:
  KvRxClass* isA() const override { return s_class; }
  static KvRxClass* s_class;
};
// Stays null until the test of the block walk makes the class at run time. No TestPart may be
// asked for its class before that.
KvRxClass* TestPart::s_class = nullptr;

// A layer service that understands nothing.
struct DeafLayers : MvStdLayerService {
  // Fails without writing to the text argument, so a caller that passes the failure on can be seen
  // to leave its own output alone.
  int className(const char*, MvString&) override { return 7; }
};

}  // namespace

TEST_F(KorvaneTest, PartIdThroughTheBlockWalk) {
  KvDbObjectId part;
  EXPECT_EQ(mvPartIdFromBlockRefId(part, KvDbObjectId()), 3);
  KvDbEntity::desc();
  // The new class names its parent by text, so the entity class is touched first through desc().
  // The class is made once per process and kept in the static, which a repeated run finds already
  // set.
  if (!TestPart::s_class) TestPart::s_class = kvrxNewClass("KvQrPart", "KvDbEntity", nullptr, "KVQRPART");
  KvDbDatabase* db = kvdbWorkingDatabase();
  // Builds a block with one line and the wanted number of parts, inserts it once, and answers the
  // id of the reference together with the ids of the parts. The line is there so that the walk has
  // to step over an entity that is no part.
  auto makeBlock = [&](const char* name, int parts) {
    KvDbBlockTable* table = nullptr;
    EXPECT_EQ(db->getSymbolTable(table, KvDb::kForWrite), Kv::eOk);
    auto* btr = new KvDbBlockTableRecord;
    btr->setName(name);
    KvDbObjectId block;
    EXPECT_EQ(table->add(block, btr), Kv::eOk);
    btr->close();
    table->close();
    append(new KvDbLine(KvGePoint3d(0, 0, 0), KvGePoint3d(1, 0, 0)), block);
    std::vector<KvDbObjectId> ids;
    for (int i = 0; i < parts; ++i) ids.push_back(append(new TestPart, block));
    return std::make_pair(append(new KvDbBlockReference(KvGePoint3d(0, 0, 0), block)), ids);
  };
  const auto [one, oneParts] = makeBlock("ONE", 1);
  EXPECT_EQ(mvPartIdFromBlockRefId(part, one), 0);
  EXPECT_EQ(part, oneParts.front());
  const auto [two, twoParts] = makeBlock("TWO", 2);
  EXPECT_EQ(mvPartIdFromBlockRefId(part, two), 1);
  // A block with two parts has no single answer. The id found for the first block must be cleared
  // and not left in place.
  EXPECT_TRUE(part.isNull());
  const auto [none, noParts] = makeBlock("NONE", 0);
  EXPECT_EQ(mvPartIdFromBlockRefId(part, none), 1);
  // One of two erased: the other is the part.
  {
    // The scope closes the erased part before the walk opens the block's entities again.
    KvDbObjectPointer<KvDbEntity> gone(twoParts[0], KvDb::kForWrite);
    ASSERT_EQ(gone->erase(), Kv::eOk);
  }
  EXPECT_EQ(mvPartIdFromBlockRefId(part, two), 0);
  EXPECT_EQ(part, twoParts[1]);
  // Not a block reference.
  const KvDbObjectId line = append(new KvDbLine(KvGePoint3d(0, 0, 0), KvGePoint3d(1, 0, 0)));
  EXPECT_EQ(mvPartIdFromBlockRefId(part, line), 1);
}

TEST_F(KorvaneTest, ContourLayerFromTheEntitiesAroundThePoint) {
  for (const char* name : {"MVL0_A", "MVL0_B", "MVL1", "MVL3", "MVL4", "OTHER"})
    ASSERT_EQ(cad->createLayer(name, MvColor(1), "CONTINUOUS", 0, 0), 0);
  // The layer is set before the line joins the drawing, because append closes the line.
  auto lineOn = [](const char* layer, double y) {
    auto* l = new KvDbLine(KvGePoint3d(0, y, 0), KvGePoint3d(10, y, 0));
    l->setLayer(layer);
    append(l);
  };
  lineOn("OTHER", 0);
  lineOn("MVL1", 0.1);
  lineOn("MVL0_A", 0.2);
  lineOn("MVL0_B", 0.3);
  MvString layer;
  // All four lines lie within 1 of the point. The two nearest, on OTHER and MVL1, are passed over,
  // and the line at 0.2 is the first on a contour layer.
  EXPECT_EQ(cad->findContourLayer(MvPoint(5, 0, 0), layer, "", 1), 0);
  EXPECT_EQ(layer, "MVL0_A");
  // Passed over: a later edge layer replaces it.
  EXPECT_EQ(cad->findContourLayer(MvPoint(5, 0, 0), layer, "mvl0_a", 1), 0);
  EXPECT_EQ(layer, "MVL0_B");
  // Drawing on a hidden layer: the contour's hidden layer.
  ASSERT_EQ(cad->setCurrentLayer("MVL3"), 0);
  EXPECT_EQ(cad->findContourLayer(MvPoint(5, 0, 0), layer, "", 1), 0);
  // The number comes from the current layer and the ending from the contour found: MVL3 and MVL0_A
  // give MVL3_A. The result is a name, and no layer called that was created.
  EXPECT_EQ(layer, "MVL3_A");
  // Nothing there: the current layer when it is an edge layer, else the visible one matching.
  EXPECT_EQ(cad->findContourLayer(MvPoint(100, 100, 0), layer, "", 1), 0);
  EXPECT_EQ(layer, "MVL3");
  ASSERT_EQ(cad->setCurrentLayer("MVL4"), 0);
  EXPECT_EQ(mvKorvFindContourLayer(MvPoint(100, 100, 0), layer, "", 1), 0);
  // MVL0 is none of the layers made above either, so the caller has to reckon with a layer that
  // does not exist yet.
  EXPECT_EQ(layer, "MVL0");
  ASSERT_EQ(cad->setCurrentLayer("OTHER"), 0);
  EXPECT_EQ(mvKorvFindContourLayer(MvPoint(100, 100, 0), layer, "", 1), 0);
  EXPECT_EQ(layer, "MVL0");
  DeafLayers deaf;
  // The service is set through a pointer to a local object, so it must be taken out again before
  // the test returns.
  MvSystem::setLayer(&deaf);
  layer = "kept";
  // The service's own code comes through unchanged, and the caller's text is left as it was.
  EXPECT_EQ(mvKorvFindContourLayer(MvPoint(100, 100, 0), layer, "", 1), 7);
  EXPECT_EQ(layer, "kept");
  MvSystem::setLayer(nullptr);
  EXPECT_EQ(mvKorvFindContourLayer(MvPoint(NAN, 0, 0), layer, "", 1), 3);
  EXPECT_EQ(mvKorvFindContourLayer(MvPoint(0, 0, 0), layer, "", -1), 3);
}

TEST_F(KorvaneTest, HyperlinksAreAddedReplacedOrRefused) {
  const KvDbObjectId line = append(new KvDbLine(KvGePoint3d(0, 0, 0), KvGePoint3d(1, 0, 0)));
  // A link needs at least a target or a description. With neither, or with an empty description,
  // the call fails with 3.
  EXPECT_EQ(mvKorvAddHyperlink(line, MvFileName(""), nullptr, nullptr, false), 3);
  EXPECT_EQ(mvKorvAddHyperlink(line, MvFileName(""), "", nullptr, false), 3);
  EXPECT_EQ(mvKorvAddHyperlink(KvDbObjectId(), MvFileName("a.dxf"), nullptr, nullptr, false), 1);
  ASSERT_EQ(mvKorvAddHyperlink(line, MvFileName("/parts/a.dxf"), "Part A", "View1", false), 0);
  // Reads the links back as "name|description|sublocation". The collection is handed over to the
  // caller and deleted here, and the entity is closed when the lambda ends, so the next change can
  // open it for writing.
  auto links = [&] {
    KvDbObjectPointer<KvDbEntity> e(line, KvDb::kForRead);
    const auto* pe = KvDbEntityHyperlinkPE::cast(e->queryX(KvDbEntityHyperlinkPE::desc()));
    KvDbHyperlinkCollection* c = nullptr;
    EXPECT_EQ(pe->getHyperlinkCollection(e.get(), c), Kv::eOk);
    std::vector<std::string> out;
    for (int i = 0; i < c->count(); ++i)
      out.push_back(c->item(i)->name + "|" + c->item(i)->description + "|" + c->item(i)->subLocation);
    delete c;
    return out;
  };
  EXPECT_EQ(links(), (std::vector<std::string>{"/parts/a.dxf|Part A|View1"}));
  // A second one is refused unless it replaces, and the entity is left closed.
  EXPECT_EQ(mvKorvAddHyperlink(line, MvFileName("b.dxf"), nullptr, nullptr, false), 1);
  EXPECT_EQ(links(), (std::vector<std::string>{"/parts/a.dxf|Part A|View1"}));
  // A description alone is enough. Replacing drops the whole old link, so its target and
  // sublocation are empty afterwards and not carried over.
  EXPECT_EQ(mvKorvAddHyperlink(line, MvFileName(""), "Only a note", nullptr, true), 0);
  EXPECT_EQ(links(), (std::vector<std::string>{"|Only a note|"}));
  // Opening for writing fails while somebody still holds the entity, so this shows that neither
  // the refused nor the replacing call left it open.
  KvDbObjectPointer<KvDbEntity> closed(line, KvDb::kForWrite);
  EXPECT_TRUE(closed);
}

TEST_F(KorvaneTest, SlideOfTheCurrentViewWithFiledialogsPutBack) {
  append(new KvDbLine(KvGePoint3d(-1, -1, 0), KvGePoint3d(1, 1, 0)));
  // Starts from 1 so that a value changed for the command and not put back would be seen.
  korvtest::setShortVar("FILEDIA", 1);
  const std::string path = testing::TempDir() + "korvane_view.sld";
  // A slide left by an earlier run would satisfy the checks of the contents even if nothing were
  // written now.
  std::remove(path.c_str());
  EXPECT_EQ(cad->makeSlide("", nullptr), 3);
  ASSERT_EQ(cad->makeSlide(path.c_str(), "Making the slide"), 0);
  EXPECT_EQ(shortVar("FILEDIA"), 1);
  EXPECT_NE(output.text().find("Making the slide"), std::string::npos);
  std::ifstream in(path, std::ios::binary);
  const std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  ASSERT_GT(bytes.size(), 31u + 8u + 2u);  // header, one vector, the end
  EXPECT_EQ(bytes.compare(0, 13, "Korvane Slide"), 0);
  // Plain char may be signed, and then the byte 0xFC would compare as -4. The cast keeps the
  // comparison among positive values.
  EXPECT_EQ(static_cast<unsigned char>(bytes[bytes.size() - 1]), 0xFC);
  // A folder that does not exist: the command fails.
  EXPECT_EQ(cad->makeSlide("/no/such/folder/x.sld", nullptr), 1);
  std::remove(path.c_str());
}
