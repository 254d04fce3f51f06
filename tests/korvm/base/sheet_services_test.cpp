// The zone objects' time stamp, the move recorder's life with its drawing, paper-space display
// coordinates through a layout viewport, and the paper-space selection's pass through the
// viewports of a frame.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <string>
#include <utility>
#include <vector>

#include "korvane/db/kvdb.h"
#include "korvane/db/kvdb_blocks.h"
#include "korvane/db/kvdb_curves.h"
#include "korvane/db/kvdb_tables.h"
#include "korvane/db/kvdb_database.h"
#include "korvane/db/kvdb_other_entities.h"
#include "korvane/ed/command_log.h"
#include "korvane/ed/input/kved_input.h"
#include "korvane/ed/kved_documents.h"
#include "korvm/base/late_bound.h"
#include "korvm/base/neighbour_services.h"
#include "korvm/base/paper_space_selection.h"
#include "korvm/input/selection_sets.h"
#include "korvm/base/zone_objects.h"
#include "tests/support/module_fixture.h"

namespace {

std::string stamp(double cdate) {
  char out[8] = "";
  EXPECT_EQ(mvl_zoo_stamp(cdate, out), 1);
  return out;
}

TEST(ZoneStamp, Base36OfTheTwentyFourthsOfASecondLeastSignificantFirst) {
  // 2026-01-01 12:00:00: y 26, month 1, day 1, hour 12: T = 20123251200.
  EXPECT_EQ(stamp(20260101.12), "004VS89");
  // The same 1/24 second gives the same stamp, a later one another; a second stored just below
  // its binary value keeps it.
  EXPECT_EQ(stamp(20260101.120000010), stamp(20260101.120000030));
  EXPECT_NE(stamp(20260101.120000010), stamp(20260101.120000050));
  EXPECT_NE(stamp(20260101.12), stamp(20260715.12));
  EXPECT_EQ(stamp(20260101.120030), stamp(20260101.120029999999));
  EXPECT_EQ(stamp(-20260101.12), stamp(20260101.12));  // its absolute value
  char out[8];
  EXPECT_EQ(mvl_zoo_stamp(NAN, out), 0);
  EXPECT_EQ(mvl_zoo_stamp(INFINITY, out), 0);
}

class Recorder : public korvtest::ModuleComponentsTest {
 protected:
  // A paper-space line of the working drawing, and its modification.
  static KvDbObjectId paperLine() {
    kds_name name = {0, 0};
    const double a[3] = {0, 0, 0}, b[3] = {1, 0, 0};
    make(kvutBuildList(RTDXF0, "LINE", 67, 1, 10, a, 11, b, 0), name);
    KvDbObjectId id;
    EXPECT_EQ(kvdbGetObjectId(id, name), Kv::eOk);
    return id;
  }
  static void modify(KvDbObjectId id) {
    KvDbLine* line = nullptr;
    ASSERT_EQ(kvdbOpenObject(line, id, KvDb::kForWrite), Kv::eOk);
    line->setStartPoint(KvGePoint3d(0, 1, 0));
    line->close();
  }
};

TEST_F(Recorder, RemovedFromTheDrawingItWatchesWhicheverIsCurrent) {
  KvDbObjectId first = paperLine();
  KvDbDatabase* watched = doc->database();
  ASSERT_EQ(mvl_pm_record_start(), 1);
  KvApDocument* other = kvDocManagerPtr()->newDocument();
  ASSERT_NE(other, nullptr);
  EXPECT_EQ(mvl_pm_record_start(), 1);  // running: the second start watches nothing more
  EXPECT_EQ(mvl_pm_recorded_database(), watched);
  KvDbObjectId elsewhere = paperLine();
  modify(elsewhere);
  modify(first);
  kds_name ss = {0, 0};
  mvl_pm_record_take(ss);  // taken while the other drawing is current
  EXPECT_EQ(mvl_pm_recorded_database(), nullptr);
  int32_t n = 0;
  ASSERT_EQ(kvedSSLength(ss, &n), RTNORM);
  EXPECT_EQ(n, 1);
  kds_name member = {0, 0}, firstName = {0, 0};
  ASSERT_EQ(kvedSSName(ss, 0, member), RTNORM);
  ASSERT_EQ(kvdbGetKdsName(firstName, first), Kv::eOk);
  EXPECT_TRUE(member[0] == firstName[0] && member[1] == firstName[1]);
  // Nothing watches the first drawing now.
  modify(first);
  mvl_pm_record_take(ss);
  EXPECT_TRUE(ss[0] == 0 && ss[1] == 0);
}

TEST_F(Recorder, GoesAwayWithTheDrawingClosedWhileRecording) {
  KvApDocument* recorded = doc;
  ASSERT_NE(kvDocManagerPtr()->newDocument(), nullptr);
  ASSERT_TRUE(kvDocManagerPtr()->activateDocument(recorded));
  KvDbObjectId line = paperLine();
  ASSERT_EQ(mvl_pm_record_start(), 1);
  modify(line);
  ASSERT_TRUE(kvDocManagerPtr()->closeDocument(recorded));
  EXPECT_EQ(mvl_pm_recorded_database(), nullptr);
  kds_name ss = {1, 1};
  mvl_pm_record_take(ss);
  EXPECT_TRUE(ss[0] == 0 && ss[1] == 0);
  // A new recording starts on the drawing now current.
  ASSERT_EQ(mvl_pm_record_start(), 1);
  EXPECT_EQ(mvl_pm_recorded_database(), kvdbWorkingDatabase());
  mvl_pm_record_take(ss);
}

// Display coordinates through a layout viewport: its view centre and height against its place
// on the sheet.
TEST_F(Recorder, PaperSpaceDisplayThroughTheCurrentLayoutViewport) {
  // Viewport 2: sheet centre (100, 100), 120 x 80, showing model space around (25, 10), 40 high.
  KvDbBlockTableRecord* paper = nullptr;
  ASSERT_EQ(kvdbOpenObject(paper, kvdbWorkingDatabase()->paperSpaceId(), KvDb::kForWrite), Kv::eOk);
  auto* vp = new KvDbViewport;
  vp->setCenterPoint(KvGePoint3d(100, 100, 0));
  vp->setWidth(120);
  vp->setHeight(80);
  vp->setNumber(2);
  vp->setOn();
  vp->setField(KvDbField::ofPoint(12, KvGePoint3d(25, 10, 0)));
  vp->setField(KvDbField::ofReal(45, 40));
  KvDbObjectId id;
  ASSERT_EQ(paper->appendKvDbEntity(id, vp), Kv::eOk);
  vp->close();
  paper->close();
  resbuf rb{};
  rb.restype = RTSHORT;
  rb.resval.i16 = 0;
  ASSERT_EQ(kvedSetVar("TILEMODE", &rb), RTNORM);
  rb.resval.i16 = 2;
  ASSERT_EQ(kvedSetVar("CVPORT", &rb), RTNORM);
  resbuf paperDisplay{}, display{};
  paperDisplay.restype = display.restype = RTSHORT;
  paperDisplay.resval.i16 = 3;
  display.resval.i16 = 2;
  const double corner[3] = {160, 140, 0};  // the viewport's upper right on the sheet
  double out[3];
  ASSERT_EQ(kvedTrans(corner, &paperDisplay, &display, 0, out), RTNORM);
  EXPECT_NEAR(out[0], 25 + 60 * 0.5, 1e-9);  // half a unit of model space per unit of sheet
  EXPECT_NEAR(out[1], 10 + 40 * 0.5, 1e-9);
}

// The viewport pass on the sheet drawing: the frame FRAME (0,0 to 400,280 on the sheet) holds
// viewports 2 (model space around 25,10) and 3 (around 500,500); viewport 4 lies beside it.
// Model space: BOLT at 10,10, 40,10 and 500,500. Added here: a BOLT in paper space inside the
// frame, one outside it, and one in model space that no viewport shows.
class ViewportPass : public korvtest::ModuleComponentsTest {
 protected:
  void SetUp() override {
    ModuleComponentsTest::SetUp();
    sheet = kvDocManagerPtr()->openDocument(KORV_TEST_DATA "/dxf/sheet_layout.dxf");
    ASSERT_NE(sheet, nullptr);
    ASSERT_EQ(kvdbWorkingDatabase(), sheet->database());
    resbuf paper{};
    paper.restype = RTSHORT;
    paper.resval.i16 = 1;
    ASSERT_EQ(kvedSetVar("CVPORT", &paper), RTNORM);  // the sheet itself
    bolt(1, 200, 200, paperInFrame);
    bolt(1, 600, 200, paperOutside);
    bolt(0, -300, -300, modelUnseen);
    ASSERT_EQ(kvedSSGet("_X", nullptr, nullptr, KvRbChain(kvutBuildList(2, "FRAME", 0)).get(), request.frame), RTNORM);
    kds_name frameSet = {request.frame[0], request.frame[1]};
    ASSERT_EQ(kvedSSName(frameSet, 0, request.frame), RTNORM);
    kvedSSFree(frameSet);
    request.sort = "BOLT";
    request.flags = MVL_PMSS_VIEWPORTS;
    kvedCmdLogClear();
  }
  static void bolt(int paper, double x, double y, kds_name out) {
    const double at[3] = {x, y, 0};
    make(kvutBuildList(RTDXF0, "INSERT", 67, paper, 2, "BOLT", 10, at, 0), out);
  }
  // The insertion points of the set's members.
  static std::vector<std::pair<double, double>> placesOf(const kds_name ss) {
    std::vector<std::pair<double, double>> out;
    kds_name e;
    for (int32_t i = 0; kvedSSName(ss, i, e) == RTNORM; ++i) {
      KvRbChain list(kvdbEntGet(e));
      for (const resbuf* rb = list.get(); rb; rb = rb->next)
        if (rb->restype == 10) out.emplace_back(rb->resval.point[0], rb->resval.point[1]);
    }
    std::sort(out.begin(), out.end());
    return out;
  }
  // The viewports MVIEW was run for, by number.
  static std::vector<int> viewportsTurnedOn() {
    std::vector<int> out;
    for (const KvCmdLogEntry& e : kvedCmdLog()) {
      if (e.name != "MVIEW") continue;
      for (const resbuf* rb = e.answers.get(); rb; rb = rb->next) {
        if (rb->restype != RTENAME) continue;
        KvRbChain vp(kvdbEntGet(rb->resval.name));
        for (const resbuf* g = vp.get(); g; g = g->next)
          if (g->restype == 69) out.push_back(g->resval.i16);
      }
    }
    return out;
  }
  static short registered() {
    short n = 0;
    MvlSSetEntry** head = mvl_ss_registry_current();
    for (MvlSSetEntry* e = head ? *head : nullptr; e; e = e->next) ++n;
    return n;
  }
  KvApDocument* sheet = nullptr;
  MvlPmSsgetRequest request;
  kds_name paperInFrame = {0, 0}, paperOutside = {0, 0}, modelUnseen = {0, 0};
};

TEST_F(ViewportPass, ModelSpaceThroughEachViewportOfTheFrameThenPaperSpace) {
  const short before = registered();
  ASSERT_EQ(mvl_pmssget(&request), 1);
  // Model space as the viewports 2 and 3 show it, then the paper space of the frame; each once.
  EXPECT_EQ(placesOf(request.result),
            (std::vector<std::pair<double, double>>{{10, 10}, {40, 10}, {200, 200}, {500, 500}}));
  EXPECT_EQ(viewportsTurnedOn(), (std::vector<int>{2, 3}));
  // Back in paper space; the result is the one set left registered.
  EXPECT_EQ(korvtest::shortVar("TILEMODE"), 0);
  EXPECT_EQ(korvtest::shortVar("CVPORT"), 1);
  EXPECT_EQ(mvl_sststinlist(request.result), 1);
  EXPECT_EQ(registered(), before + 1);
  mvl_ssfree(request.result);
}

TEST_F(ViewportPass, AViewportWithoutItsWindowFailsTheSearchAndLeavesNoSet) {
  // Viewport 3 loses its width: no model-space window can be had through it.
  kds_name all = {0, 0}, vp = {0, 0};
  ASSERT_EQ(kvedSSGet("_X", nullptr, nullptr, KvRbChain(kvutBuildList(69, 3, 0)).get(), all), RTNORM);
  ASSERT_EQ(kvedSSName(all, 0, vp), RTNORM);
  kvedSSFree(all);
  KvDbObjectId id;
  ASSERT_EQ(kvdbGetObjectId(id, vp), Kv::eOk);
  KvDbViewport* viewport = nullptr;
  ASSERT_EQ(kvdbOpenObject(viewport, id, KvDb::kForWrite), Kv::eOk);
  viewport->removeField(40);
  viewport->close();
  const short before = registered();
  EXPECT_EQ(mvl_pmssget(&request), 0);
  EXPECT_TRUE(request.result[0] == 0 && request.result[1] == 0);
  EXPECT_EQ(registered(), before);  // the viewports' set and the part found are released
}

TEST_F(ViewportPass, WithModelSpaceCurrentThereIsNoPass) {
  ASSERT_EQ(knvutil_pmspace(3), 3);  // model space through a viewport
  ASSERT_EQ(mvl_pmssget(&request), 1);
  EXPECT_EQ(placesOf(request.result), (std::vector<std::pair<double, double>>{{10, 10}, {40, 10}}));
  EXPECT_TRUE(viewportsTurnedOn().empty());
  mvl_ssfree(request.result);
}

// The drafting objects of a type: a complex object stands in the set as its member found (its
// own entity, the carrier, is kept erased); when the objects cannot be told apart, the search
// finds nothing and leaves no set.
class ObjectSelection : public korvtest::ModuleComponentsTest {
 protected:
  void SetUp() override {
    ModuleComponentsTest::SetUp();
    const double c[3] = {5, 5, 0};
    make(kvutBuildList(RTDXF0, "CIRCLE", 10, c, 40, 1.0, 0), member);
    kds_name members = {0, 0};
    ASSERT_EQ(kvedSSAdd(member, nullptr, members), RTNORM);
    KvRbChain xdata(kvutBuildList(1000, "TYP", 1070, 1, 0));
    MvlNeighbourServices& s = mvl_neighbour_services();
    ASSERT_NE(s.objCollect, nullptr);
    ASSERT_NE(s.objCollect(members, "MVL", "ZOO", "MVLZOO", "13", xdata.get(), object), 0);
    kvedSSFree(members);
    request.sort = "ZOO";
    request.flags = MVL_PMSS_OBJECTS;
  }
  kds_name member = {0, 0}, object = {0, 0};
  MvlPmSsgetRequest request;
};

TEST_F(ObjectSelection, AComplexObjectStandsInTheSetAsItsMember) {
  ASSERT_EQ(mvl_pmssget(&request), 1);
  int32_t n = 0;
  ASSERT_EQ(kvedSSLength(request.result, &n), RTNORM);
  ASSERT_EQ(n, 1);
  kds_name got = {0, 0};
  ASSERT_EQ(kvedSSName(request.result, 0, got), RTNORM);
  EXPECT_EQ(got[0], member[0]);
  EXPECT_NE(got[0], object[0]);
  mvl_ssfree(request.result);
}

TEST_F(ObjectSelection, ObjectsThatCannotBeToldFindNothing) {
  MvlNeighbourServices& s = mvl_neighbour_services();
  auto* const match = s.objMatch;
  s.objMatch = [](const kds_name, const char*, const char*, int*) { return 0; };
  MvlSSetEntry** head = mvl_ss_registry_current();
  const MvlSSetEntry* before = head ? *head : nullptr;
  const int st = mvl_pmssget(&request);
  s.objMatch = match;
  EXPECT_EQ(st, 2);
  EXPECT_TRUE(request.result[0] == 0 && request.result[1] == 0);
  EXPECT_EQ(head ? *head : nullptr, before);  // every set made on the way is released
}

}  // namespace
