// The host's viewports and user coordinate systems: the UCS of each space and its variables,
// the UCS command and history, tiled and layout viewports with their own UCSs, what drawing
// files keep of them, and the long transactions of reference editing in place.
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <unistd.h>

#include "tests/support/editor_fixture.h"
#include "korvane/db/dxffile/dxf_file.h"
#include "korvane/db/kvdb.h"
#include "korvane/ed/kved_viewports.h"
#include "korvane/ed/long_transactions.h"
#include "korvane/ed/refedit_resources.h"
#include "tests/support/host_vars.h"
#include "tests/support/viewports.h"
#include "tests/support/run_program.h"

namespace {

using namespace korvtest;

using Viewports = EditorTest;

// Exercises user coordinate systems and viewports by setting a state, switching space or viewport,
// and reading the result back from system variables, table records and written drawings. A UCS is
// set from a matrix, whose z axis is the cross product of x and y, or through the UCS command.
// TILEMODE switches between model and paper space, and CVPORT or kvedSetCurrentVPort picks the
// viewport. The tests build up state step by step, so the order of their calls matters. The last
// two cover long transactions, which are kept per document, and the texts of the reference editing
// module.
KvGeMatrix3d ucsMatrix(KvGePoint3d o, KvGeVector3d x, KvGeVector3d y) {
  return KvGeMatrix3d().setCoordSystem(o, x, y, x.crossProduct(y));
}

// The viewport list as "n:llx,lly-urx,ury" items.
std::string vports() {
  // The list holds a short number followed by two corner points for each viewport. A dash is
  // written only when another point follows, so 2, (0,0), (0.5,1) becomes "2:0,0-0.5,1". The order
  // of the list is kept, which lets the tests see which viewport comes first.
  KvRbChain list;
  if (kvedVports(list.out()) != RTNORM) return "error";
  std::string out;
  char buf[128];
  for (const resbuf* rb = list.get(); rb; rb = rb->next) {
    if (rb->restype == RTSHORT) {
      std::snprintf(buf, sizeof buf, "%s%d:", out.empty() ? "" : " ", rb->resval.i16);
      out += buf;
    } else {
      std::snprintf(buf, sizeof buf, "%g,%g%s", rb->resval.point[0], rb->resval.point[1],
                    rb->next && rb->next->restype == RTPOINT ? "-" : "");
      out += buf;
    }
  }
  return out;
}

// Looked up again on each call, so it follows whichever document is current at that moment.
KvDbDatabase* db() { return kvDocManagerPtr()->curDocument()->database(); }

// Tiled viewports share the name "*Active", so this is called while the drawing still has just one
// of them.
KvDbObjectId firstActiveRecord() {
  KvDbObjectId id;
  KvDbViewportTable* table = nullptr;
  EXPECT_EQ(kvdbOpenObject(table, db()->viewportTableId(), KvDb::kForRead), Kv::eOk);
  table->getAt("*Active", id);
  table->close();
  return id;
}

// The arguments are optional from the right: without a name the answer is ignored too. The answer
// replies to the question whether an existing name may be replaced.
int ucsCommand(const char* option, const char* name = nullptr, const char* answer = nullptr) {
  if (!name) return kvedCommand(RTSTR, "_.UCS", RTSTR, option, RTNONE);
  if (!answer) return kvedCommand(RTSTR, "_.UCS", RTSTR, option, RTSTR, name, RTNONE);
  return kvedCommand(RTSTR, "_.UCS", RTSTR, option, RTSTR, name, RTSTR, answer, RTNONE);
}

// Returns (-1,-1,-1) when no such record exists. No test saves a UCS with that origin, so a
// missing record cannot pass for a saved one, not even for one at the world origin.
KvGePoint3d recordOrigin(const char* name) {
  KvDbUCSTable* table = nullptr;
  EXPECT_EQ(kvdbOpenObject(table, db()->UCSTableId(), KvDb::kForRead), Kv::eOk);
  KvDbUCSTableRecord* rec = nullptr;
  KvGePoint3d o(-1, -1, -1);
  if (table->getAt(name, rec, KvDb::kForRead) == Kv::eOk) {
    o = rec->origin();
    rec->close();
  }
  table->close();
  return o;
}

}  // namespace

TEST_F(Viewports, UcsVariablesAnswerTheCurrentSpace) {
  EXPECT_EQ(textVar("UCSNAME"), "");
  EXPECT_TRUE(pointVar("UCSORG").isEqualTo(KvGePoint3d::kOrigin));
  // The axes are turned a quarter about z: x cross y is (0,1,0) x (-1,0,0) = (0,0,1), so they form
  // a valid right-handed system.
  ASSERT_EQ(kvedSetCurrentUCS(ucsMatrix({5, 6, 0}, {0, 1, 0}, {-1, 0, 0})), Kv::eOk);
  EXPECT_TRUE(pointVar("UCSORG").isEqualTo({5, 6, 0}));
  EXPECT_TRUE(pointVar("UCSXDIR").isEqualTo({0, 1, 0}));
  EXPECT_TRUE(pointVar("UCSYDIR").isEqualTo({-1, 0, 0}));
  // Model space is current, so its change must not reach the paper space origin.
  EXPECT_TRUE(pointVar("PUCSORG").isEqualTo(KvGePoint3d::kOrigin));

  // Paper space has a UCS of its own.
  ASSERT_EQ(trySetShortVar("TILEMODE", 0), RTNORM);
  EXPECT_EQ(shortVar("CVPORT"), 1);
  EXPECT_TRUE(pointVar("UCSORG").isEqualTo(KvGePoint3d::kOrigin));
  ASSERT_EQ(kvedSetCurrentUCS(ucsMatrix({1, 2, 0}, {1, 0, 0}, {0, 1, 0})), Kv::eOk);
  EXPECT_TRUE(pointVar("UCSORG").isEqualTo({1, 2, 0}));
  EXPECT_TRUE(pointVar("PUCSORG").isEqualTo({1, 2, 0}));
  // The UCS origin maps to the UCS's own position in world coordinates, so (0,0,0) has to come out
  // as (1,2,0).
  double p[3] = {0, 0, 0}, w[3];
  ASSERT_EQ(kvdbUcs2Wcs(p, w, 0), RTNORM);  // the current space's UCS converts points
  EXPECT_TRUE(KvGePoint3d(w).isEqualTo({1, 2, 0}));

  ASSERT_EQ(trySetShortVar("TILEMODE", 1), RTNORM);
  // Back in model space the current viewport is number 2, while number 1 stands for paper space
  // itself.
  EXPECT_EQ(shortVar("CVPORT"), 2);
  EXPECT_TRUE(pointVar("UCSORG").isEqualTo({5, 6, 0}));
  EXPECT_TRUE(pointVar("PUCSORG").isEqualTo({1, 2, 0}));

  // Refusals change nothing: read-only variables, axes that are no coordinate system.
  resbuf rb{};
  // The zeroed value is the world origin, so a write to UCSORG that got through would show against
  // (5,6,0) at the end.
  rb.restype = RT3DPOINT;
  EXPECT_EQ(kvedSetVar("UCSORG", &rb), RTERROR);
  EXPECT_EQ(kvedSetVar("PUCSORG", &rb), RTERROR);
  // These axes are not perpendicular, since (1,0,0) dot (1,1,0) is 1.
  EXPECT_EQ(kvedSetCurrentUCS(ucsMatrix({0, 0, 0}, {1, 0, 0}, {1, 1, 0})), Kv::eInvalidInput);
  EXPECT_TRUE(pointVar("UCSORG").isEqualTo({5, 6, 0}));
}

TEST_F(Viewports, UcsCommandSavesRestoresAndStepsBack) {
  ASSERT_EQ(kvedSetCurrentUCS(ucsMatrix({1, 0, 0}, {0, 1, 0}, {-1, 0, 0})), Kv::eOk);
  ASSERT_EQ(ucsCommand("_S", "FRONT"), RTNORM);
  EXPECT_EQ(textVar("UCSNAME"), "FRONT");
  EXPECT_TRUE(recordOrigin("FRONT").isEqualTo({1, 0, 0}));

  ASSERT_EQ(kvedSetCurrentUCS(ucsMatrix({2, 0, 0}, {1, 0, 0}, {0, 1, 0})), Kv::eOk);
  EXPECT_EQ(textVar("UCSNAME"), "");  // a UCS set from a matrix has no name
  // An existing name is replaced only when the user agrees, unless EXPERT is 4 or more.
  ASSERT_EQ(trySetShortVar("EXPERT", 0), RTNORM);
  // Declining is not an error: the command returns RTNORM, the record keeps its origin and the
  // current UCS stays unnamed.
  EXPECT_EQ(ucsCommand("_S", "FRONT", "_N"), RTNORM);
  EXPECT_TRUE(recordOrigin("FRONT").isEqualTo({1, 0, 0}));
  EXPECT_EQ(textVar("UCSNAME"), "");
  // The name is matched without regard to case, and UCSNAME keeps the spelling of the existing
  // record.
  EXPECT_EQ(ucsCommand("_S", "front", "_Y"), RTNORM);
  EXPECT_TRUE(recordOrigin("FRONT").isEqualTo({2, 0, 0}));
  EXPECT_EQ(textVar("UCSNAME"), "FRONT");
  ASSERT_EQ(kvedSetCurrentUCS(ucsMatrix({3, 0, 0}, {1, 0, 0}, {0, 1, 0})), Kv::eOk);
  ASSERT_EQ(trySetShortVar("EXPERT", 4), RTNORM);
  EXPECT_EQ(ucsCommand("_S", "FRONT"), RTNORM);  // not asked: nothing else is queued
  EXPECT_TRUE(recordOrigin("FRONT").isEqualTo({3, 0, 0}));

  ASSERT_EQ(ucsCommand("_W"), RTNORM);
  EXPECT_TRUE(pointVar("UCSORG").isEqualTo(KvGePoint3d::kOrigin));
  EXPECT_EQ(textVar("UCSNAME"), "");
  ASSERT_EQ(ucsCommand("_R", "FRONT"), RTNORM);
  EXPECT_TRUE(pointVar("UCSORG").isEqualTo({3, 0, 0}));
  EXPECT_EQ(textVar("UCSNAME"), "FRONT");
  // Back through the history: world, then the named UCS as it was current.
  ASSERT_EQ(ucsCommand("_P"), RTNORM);
  EXPECT_TRUE(pointVar("UCSORG").isEqualTo(KvGePoint3d::kOrigin));
  ASSERT_EQ(ucsCommand("_P"), RTNORM);
  EXPECT_TRUE(pointVar("UCSORG").isEqualTo({3, 0, 0}));
  EXPECT_EQ(textVar("UCSNAME"), "FRONT");
  ASSERT_EQ(kvedCommand(RTSTR, "_.UCS", RTSTR, "", RTNONE), RTNORM);  // Enter: World
  EXPECT_EQ(textVar("UCSNAME"), "");

  EXPECT_EQ(ucsCommand("_R", "NOSUCH"), RTERROR);
  // The character < is not allowed in a symbol name, so nothing may be saved under it.
  EXPECT_EQ(ucsCommand("_S", "bad<name"), RTERROR);
  EXPECT_NE(output.text().find("Cannot find a UCS named NOSUCH"), std::string::npos);
}

TEST_F(Viewports, HistoryIsPerSpaceAndEnds) {
  // A new drawing has no earlier UCS to go back to.
  EXPECT_EQ(kvedRestorePreviousUCS(), Kv::eNotApplicable);
  // Each change pushes the UCS it replaces: world first, then origins 1 to 11, which makes twelve
  // entries. Only the last ten survive, 2 to 11, so stepping back ten times from 12 ends at origin
  // 2.
  for (int i = 1; i <= 12; ++i)
    ASSERT_EQ(kvedSetCurrentUCS(ucsMatrix({double(i), 0, 0}, {1, 0, 0}, {0, 1, 0})), Kv::eOk);
  ASSERT_EQ(trySetShortVar("TILEMODE", 0), RTNORM);
  EXPECT_EQ(kvedRestorePreviousUCS(), Kv::eNotApplicable);  // paper space has no history yet
  // The visit to paper space and the failed step there must leave the model space history as it
  // was.
  ASSERT_EQ(trySetShortVar("TILEMODE", 1), RTNORM);
  int steps = 0;
  while (kvedRestorePreviousUCS() == Kv::eOk) ++steps;
  EXPECT_EQ(steps, 10);  // the last ten are kept
  EXPECT_TRUE(pointVar("UCSORG").isEqualTo({2, 0, 0}));
}

TEST_F(Viewports, TiledViewportsListSwitchAndKeepTheirUcs) {
  EXPECT_EQ(vports(), "2:0,0-1,1");
  KvDbObjectId first = firstActiveRecord();
  {
    KvDbViewportTableRecord* rec = nullptr;
    ASSERT_EQ(kvdbOpenObject(rec, first, KvDb::kForWrite), Kv::eOk);
    EXPECT_TRUE(rec->isUcsSavedWithViewport());  // a new drawing's viewport keeps its UCS
    // Shrinks the only viewport to the left half so that the second can take the right half.
    rec->setUpperRightCorner({0.5, 1});
    rec->close();
  }
  KvDbObjectId second = addTiledViewport({0.5, 0}, {1, 1}, true);
  // Unlike the second, this viewport is added with false and is the one without a UCS of its own
  // below.
  KvDbObjectId third = addTiledViewport({0, 0}, {0.1, 0.1}, false);
  EXPECT_EQ(vports(), "2:0,0-0.5,1 3:0.5,0-1,1 4:0,0-0.1,0.1");
  // The viewports are numbered 2 to 4, so 5 names none, and both ways of switching have to refuse
  // it.
  EXPECT_EQ(trySetShortVar("CVPORT", 5), RTERROR);
  EXPECT_EQ(kvedSetCurrentVPort(5), Kv::eInvalidInput);

  // The current viewport takes every change of the UCS and brings it back when made current.
  ASSERT_EQ(kvedSetCurrentUCS(ucsMatrix({7, 0, 0}, {1, 0, 0}, {0, 1, 0})), Kv::eOk);
  EXPECT_TRUE(viewportUcsOrigin(first).isEqualTo({7, 0, 0}));
  ASSERT_EQ(kvedSetCurrentVPort(3), Kv::eOk);
  // The viewport made current moves to the front of the list and the others keep their order.
  EXPECT_EQ(vports(), "3:0.5,0-1,1 2:0,0-0.5,1 4:0,0-0.1,0.1");
  // The second viewport never received the change to (7,0,0), so making it current brings back its
  // own world UCS.
  EXPECT_TRUE(pointVar("UCSORG").isEqualTo(KvGePoint3d::kOrigin));
  ASSERT_EQ(kvedSetCurrentUCS(ucsMatrix({8, 0, 0}, {1, 0, 0}, {0, 1, 0})), Kv::eOk);
  EXPECT_TRUE(viewportUcsOrigin(second).isEqualTo({8, 0, 0}));
  EXPECT_TRUE(viewportUcsOrigin(first).isEqualTo({7, 0, 0}));
  ASSERT_EQ(trySetShortVar("CVPORT", 2), RTNORM);
  EXPECT_TRUE(pointVar("UCSORG").isEqualTo({7, 0, 0}));
  // A viewport without a UCS of its own leaves the current one alone and takes nothing.
  ASSERT_EQ(kvedSetCurrentVPort(4), Kv::eOk);
  EXPECT_TRUE(pointVar("UCSORG").isEqualTo({7, 0, 0}));
  ASSERT_EQ(kvedSetCurrentUCS(ucsMatrix({9, 0, 0}, {1, 0, 0}, {0, 1, 0})), Kv::eOk);
  // The new UCS is current, yet the record of viewport 4 still has the world origin.
  EXPECT_TRUE(viewportUcsOrigin(third).isEqualTo(KvGePoint3d::kOrigin));

  // A named UCS goes to the viewport by name.
  ASSERT_EQ(kvedSetCurrentVPort(3), Kv::eOk);
  ASSERT_EQ(trySetShortVar("EXPERT", 5), RTNORM);
  ASSERT_EQ(ucsCommand("_S", "SIDE"), RTNORM);
  KvDbViewportTableRecord* rec = nullptr;
  ASSERT_EQ(kvdbOpenObject(rec, second, KvDb::kForRead), Kv::eOk);
  EXPECT_FALSE(rec->ucsName().isNull());
  rec->close();
  // Leaving viewport 3 and coming back makes the name come from its record, not from what happened
  // to be current.
  ASSERT_EQ(kvedSetCurrentVPort(2), Kv::eOk);
  ASSERT_EQ(kvedSetCurrentVPort(3), Kv::eOk);
  EXPECT_EQ(textVar("UCSNAME"), "SIDE");

  // Without any "*Active" record the host makes one.
  for (KvDbObjectId id : {first, second, third}) {
    KvDbObject* obj = nullptr;
    ASSERT_EQ(kvdbOpenKvDbObject(obj, id, KvDb::kForWrite), Kv::eOk);
    obj->erase();
    obj->close();
  }
  // An empty string is a list that was read and had no entries, as a failed call would give
  // "error".
  EXPECT_EQ(vports(), "");
  EXPECT_EQ(kvedVports2VportTableRecords(), Kv::eOk);
  EXPECT_EQ(vports(), "2:0,0-1,1");
}

TEST_F(Viewports, LayoutViewportsAndModelSpaceThroughThem) {
  // The centre (5,5) with width 4 and height 2 gives the corners (3,4) and (7,6) expected below.
  KvDbObjectId two = addLayoutViewport(2, {5, 5, 0}, 4, 2, true, false);
  addLayoutViewport(3, {20, 5, 0}, 4, 2, false, false);
  ASSERT_EQ(trySetShortVar("TILEMODE", 0), RTNORM);
  EXPECT_EQ(vports(), "1:0,0-12,9 2:3,4-7,6");  // viewports that are off are not shown
  EXPECT_TRUE(db()->paperSpaceIsCurrent());
  // Viewport 3 exists but is off, so it cannot be made current either.
  EXPECT_EQ(trySetShortVar("CVPORT", 3), RTERROR);

  ASSERT_EQ(kvedSetCurrentUCS(ucsMatrix({4, 4, 0}, {1, 0, 0}, {0, 1, 0})), Kv::eOk);  // paper space's
  KvDbViewport* vp = nullptr;
  ASSERT_EQ(kvdbOpenObject(vp, two, KvDb::kForWrite), Kv::eOk);
  // Gives the viewport a UCS of its own, so that making it current brings in (0,0,5) as the model
  // space UCS.
  vp->setUcsPerViewport(true);
  ASSERT_EQ(vp->setUcs({0, 0, 5}, {0, 1, 0}, {-1, 0, 0}), Kv::eOk);
  vp->close();
  ASSERT_EQ(kvedSetCurrentVPort(2), Kv::eOk);  // model space through viewport 2
  EXPECT_FALSE(db()->paperSpaceIsCurrent());
  EXPECT_EQ(vports(), "2:3,4-7,6 1:0,0-12,9");
  EXPECT_TRUE(pointVar("UCSORG").isEqualTo({0, 0, 5}));
  EXPECT_TRUE(pointVar("UCSXDIR").isEqualTo({0, 1, 0}));
  // Entering model space through a viewport leaves the UCS of paper space alone, and it is current
  // again after the return to viewport 1.
  EXPECT_TRUE(pointVar("PUCSORG").isEqualTo({4, 4, 0}));
  // A change made while working through the viewport has to be stored in that viewport too.
  ASSERT_EQ(kvedSetCurrentUCS(ucsMatrix({1, 1, 1}, {1, 0, 0}, {0, 1, 0})), Kv::eOk);
  EXPECT_TRUE(viewportUcsOrigin(two).isEqualTo({1, 1, 1}));
  ASSERT_EQ(kvedSetCurrentVPort(1), Kv::eOk);
  EXPECT_TRUE(pointVar("UCSORG").isEqualTo({4, 4, 0}));
}

TEST_F(Viewports, DrawingFilesKeepUcssViewportsAndFonts) {
  ASSERT_EQ(kvedSetCurrentUCS(ucsMatrix({1, 2, 3}, {0, 1, 0}, {-1, 0, 0})), Kv::eOk);
  ASSERT_EQ(ucsCommand("_S", "FRONT"), RTNORM);
  KvDbObjectId vpId = addLayoutViewport(2, {5, 5, 0}, 4, 2, true, false);
  {
    KvDbViewport* vp = nullptr;
    ASSERT_EQ(kvdbOpenObject(vp, vpId, KvDb::kForWrite), Kv::eOk);
    vp->setUcsPerViewport(true);
    // Passes the id of the FRONT record instead of axes, so the file has to keep the link by name
    // as well as the origin.
    ASSERT_EQ(vp->setUcs(db()->spaceUcs(false).name), Kv::eOk);
    vp->close();
    KvDbTextStyleTableRecord* style = nullptr;
    ASSERT_EQ(kvdbOpenObject(style, db()->textstyle(), KvDb::kForWrite), Kv::eOk);
    ASSERT_EQ(style->setFont("Arial Narrow", true, false, 161, 34), Kv::eOk);
    style->setFlagBits(2);
    style->setIsVertical(true);
    style->setObliquingAngle(0.25);
    style->close();
  }
  ASSERT_EQ(trySetShortVar("TILEMODE", 0), RTNORM);
  // Set with paper space current, so the file has to hold two different coordinate systems, and
  // model space keeps (1,2,3).
  ASSERT_EQ(kvedSetCurrentUCS(ucsMatrix({9, 9, 0}, {1, 0, 0}, {0, 1, 0})), Kv::eOk);

  std::string text, error;
  // The first round trip stays in memory: the drawing is written as DXF text and read into a
  // separate database, and the checks up to the text style look only at that copy.
  ASSERT_TRUE(kvdxfWriteText(db(), text, error)) << error;
  std::unique_ptr<KvDbDatabase> back = kvdxfReadText(text, error);
  ASSERT_TRUE(back) << error;
  KvDbUcsState model = back->spaceUcs(false), paper = back->spaceUcs(true);
  EXPECT_TRUE(model.origin.isEqualTo({1, 2, 3}));
  EXPECT_TRUE(model.xAxis.isEqualTo({0, 1, 0}));
  ASSERT_FALSE(model.name.isNull());
  EXPECT_STREQ(KvDbUCSTableRecord::cast(model.name.stub()->obj)->getName(), "FRONT");
  EXPECT_TRUE(paper.origin.isEqualTo({9, 9, 0}));
  EXPECT_TRUE(back->paperSpaceIsCurrent());

  KvDbViewportTableRecord* active = nullptr;
  KvDbViewportTable* vt = nullptr;
  ASSERT_EQ(kvdbOpenObject(vt, back->viewportTableId(), KvDb::kForRead), Kv::eOk);
  ASSERT_EQ(vt->getAt("*Active", active, KvDb::kForRead), Kv::eOk);
  // The tiled viewport took the UCS while model space was current, so its record must carry
  // (1,2,3), not the later paper space origin.
  EXPECT_TRUE(active->isUcsSavedWithViewport());
  KvGePoint3d o;
  KvGeVector3d x, y;
  active->getUcs(o, x, y);
  EXPECT_TRUE(o.isEqualTo({1, 2, 3}));
  active->close();
  vt->close();

  // Without this flag the loop would pass if the viewport had been lost, since its checks run only
  // for viewports.
  bool found = false;
  KvDbBlockTableRecord* ps = nullptr;
  ASSERT_EQ(kvdbOpenObject(ps, back->paperSpaceId(), KvDb::kForRead), Kv::eOk);
  for (KvDbObjectId id : ps->entityIds()) {
    auto* vp = KvDbViewport::cast(id.stub()->obj);
    if (!vp) continue;
    found = true;
    EXPECT_TRUE(vp->isUcsSavedWithViewport());
    // Both ids come from the database that was read, so equality means that the viewport points to
    // the same FRONT record as model space.
    EXPECT_EQ(vp->ucsName(), model.name);
    vp->getUcs(o, x, y);
    EXPECT_TRUE(o.isEqualTo({1, 2, 3}));
  }
  ps->close();
  EXPECT_TRUE(found);

  KvDbTextStyleTableRecord* style = nullptr;
  ASSERT_EQ(kvdbOpenObject(style, back->textstyle(), KvDb::kForRead), Kv::eOk);
  std::string face;
  // Both start as the opposite of what is expected, so a call that left them untouched would fail.
  bool bold = false, italic = true;
  int charset = 0, pitch = 0;
  ASSERT_EQ(style->font(face, bold, italic, charset, pitch), Kv::eOk);
  EXPECT_EQ(face, "Arial Narrow");
  EXPECT_TRUE(bold);
  EXPECT_FALSE(italic);
  EXPECT_EQ(charset, 161);
  EXPECT_EQ(pitch, 34);
  EXPECT_EQ(style->flagBits(), 2);
  EXPECT_TRUE(style->isVertical());
  EXPECT_FALSE(style->isShapeFile());
  EXPECT_DOUBLE_EQ(style->obliquingAngle(), 0.25);
  style->close();

  // Another program reads the same coordinate systems and viewport from the file.
  if (std::system("/usr/bin/python3 -c 'import ezdxf' >/dev/null 2>&1") != 0) GTEST_SKIP() << "no ezdxf";
  // The process id keeps test runs at the same time from writing to each other's files.
  std::filesystem::path file = std::filesystem::temp_directory_path() / ("kvucs_" + std::to_string(::getpid()) + ".dxf");
  ASSERT_TRUE(kvdxfWriteFile(db(), file.string(), error)) << error;
  // Prints the values on one line in a fixed order, ending with the number of errors the audit
  // finds, so a single string comparison checks them all.
  std::string script =
      "import ezdxf,sys\n"
      "d=ezdxf.readfile(sys.argv[1])\n"
      "h=d.header\n"
      "vp=[e for e in d.layouts.get('Layout1') if e.dxftype()=='VIEWPORT'][0]\n"
      "a=d.viewports.get('*Active')[0]\n"
      "s=d.styles.get('Standard')\n"
      "print(h['$UCSNAME'], tuple(h['$UCSORG']), tuple(h['$PUCSORG']), h['$TILEMODE'],\n"
      "      d.ucs.has_entry('FRONT'), vp.dxf.ucs_per_viewport, tuple(vp.dxf.ucs_origin),\n"
      "      a.dxf.ucs_vp, tuple(a.dxf.ucs_origin), s.dxf.flags, s.dxf.generation_flags,\n"
      "      len(d.audit().errors))\n";
  std::filesystem::path py = file;
  py.replace_extension(".py");
  {
    FILE* f = std::fopen(py.c_str(), "w");
    ASSERT_NE(f, nullptr);
    std::fputs(script.c_str(), f);
    std::fclose(f);
  }
  // Error output is merged in, so a Python traceback appears in the failure message.
  std::string cmd = "/usr/bin/python3 '" + py.string() + "' '" + file.string() + "' 2>&1";
  std::string out;
  int rc = runProgram(cmd, &out);
  ASSERT_NE(rc, -1);
  EXPECT_EQ(rc, 0) << out;
  std::filesystem::remove(file);
  std::filesystem::remove(py);
  // In order: UCS name, model and paper space origins, TILEMODE 0, FRONT present, then flag and
  // origin of the layout viewport and of the tiled one. The style flags follow, 4 for vertical
  // text and 2 as set by setFlagBits, and finally zero audit errors.
  EXPECT_EQ(out, "FRONT (1.0, 2.0, 3.0) (9.0, 9.0, 0.0) 0 True 1 (1.0, 2.0, 3.0) 1 (1.0, 2.0, 3.0) 4 2 0\n");
}

TEST_F(Viewports, LongTransactionFollowsItsDocument) {
  KvApLongTransactionManager* m = kvapLongTransactionManager();
  KvDbObjectId ms = db()->modelSpaceId(), ps = db()->paperSpaceId();
  EXPECT_EQ(m->currentLongTransactionFor(doc), nullptr);
  // A transaction needs a name, so an empty one is refused even with valid blocks.
  EXPECT_EQ(m->beginLongTransaction(doc, "", ms, ms), nullptr);
  EXPECT_EQ(m->beginLongTransaction(doc, "DOOR", ms, db()->layerZero()), nullptr);  // no block
  // The two refusals above must leave nothing behind, or this one would be turned down as a second
  // transaction.
  KvDbLongTransaction* lt = m->beginLongTransaction(doc, "DOOR", ps, ms);
  ASSERT_NE(lt, nullptr);
  EXPECT_EQ(m->currentLongTransactionFor(doc), lt);
  EXPECT_EQ(lt->originBlock(), ps);
  EXPECT_EQ(lt->destinationBlock(), ms);
  EXPECT_STREQ(lt->getLongTransactionName(), "DOOR");
  EXPECT_EQ(m->beginLongTransaction(doc, "WINDOW", ms, ms), nullptr);  // one at a time
  EXPECT_EQ(textVar("REFEDITNAME"), "DOOR");

  // The new document becomes the current one, so REFEDITNAME now answers for it, and doc has to be
  // activated again before its own name is checked.
  KvApDocument* other = kvDocManagerPtr()->newDocument();
  ASSERT_NE(other, nullptr);
  EXPECT_EQ(textVar("REFEDITNAME"), "");  // the name belongs to the document
  EXPECT_EQ(m->currentLongTransactionFor(other), nullptr);
  ASSERT_TRUE(kvDocManagerPtr()->activateDocument(doc));
  EXPECT_TRUE(m->endLongTransaction(doc));
  // Ending succeeds once, and with no transaction left a second call reports false.
  EXPECT_FALSE(m->endLongTransaction(doc));
  EXPECT_EQ(textVar("REFEDITNAME"), "");

  // A document that closes takes its long transaction along.
  ASSERT_NE(m->beginLongTransaction(other, "DOOR", other->database()->modelSpaceId(),
                                    other->database()->modelSpaceId()),
            nullptr);
  ASSERT_TRUE(kvDocManagerPtr()->closeDocument(other));
  EXPECT_EQ(m->currentLongTransactionFor(other), nullptr);
}

TEST_F(Viewports, ReferenceEditTextsComeWithTheirModule) {
  EXPECT_EQ(kvedRefEditModuleLoaded(), 0);
  // Asking for a text does not load the module, so the result is null until kvedLoadRefEditModule
  // has been called.
  EXPECT_EQ(kvedRefEditString(13), nullptr);
  EXPECT_EQ(kvedLoadRefEditModule(), RTNORM);
  ASSERT_NE(kvedRefEditString(13), nullptr);
  EXPECT_NE(std::string(kvedRefEditString(13)).find("%s is not allowed while a reference is being edited in place"),
            std::string::npos);
  // A number without a text still gives null after loading, so callers have to check the result.
  EXPECT_EQ(kvedRefEditString(14), nullptr);
}
