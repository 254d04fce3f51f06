// The default operations of plain entities: recall by kind with the host variables set first,
// the text rescale about the reference point with and without the scale service, and the
// default edit through PEDIT and the double-click editors.
#include "korvm/objects/default_ops.h"

#include <gtest/gtest.h>

#include <cmath>
#include <string>

#include "korvane/db/kvdb.h"
#include "korvane/db/kvdb_entities.h"
#include "korvane/ed/command_log.h"
#include "korvane/ed/input/kved_input.h"
#include "korvane/ed/kved.h"
#include "korvane/rx/host_output.h"
#include "korvm/base/command_bracket.h"
#include "korvm/hatch/scale_values.h"
#include "korvm/objects/power_cache.h"
#include "korvm/objects/text_scaling.h"
#include "kvme/kvme_pm_service.h"
#include "siblings/dblclkedit/kvdb_double_click_edit.h"
#include "tests/korvm/objects/object_test_support.h"
#include "tests/support/host_vars.h"
#include "tests/support/module_fixture.h"
#include "tests/support/scale_service.h"

namespace {

// Builds entities from DXF lists, runs the default recall, rescale, edit or copy on them, and
// reads the effect back from the host: system variables, queued command text, the command log,
// text heights or the pick-first set. The document's queued strings pile up across calls, so a
// test clears them wherever it wants to see one recall alone. The edit tests open a level with
// mvl_saveex first, because a started editor is expected to close it and report so in the flags.
class DefaultOps : public korvtest::ModuleComponentsTest {
 protected:
  static KvDbObjectId make(resbuf* list) { return korvtest::makeEntity(list); }
  static void makeBlock(const char* name, int flags) {
    const double o[3] = {0, 0, 0};
    // Without bit 4 the group code after the base point becomes 0, which ends the argument list,
    // so the path is read only for an external reference.
    KvRbChain b(kvutBuildList(RTDXF0, "BLOCK", 2, name, 70, flags, 10, o, flags & 4 ? 1 : 0, "ref.dxf", 0));
    if (!(flags & 4)) b.reset(kvutBuildList(RTDXF0, "BLOCK", 2, name, 70, flags, 10, o, 0));
    ASSERT_EQ(kvdbEntMake(b.get()), RTNORM);
    // The point lands inside the definition because it is made between BLOCK and ENDBLK; the
    // definition is complete only once ENDBLK has been made.
    KvRbChain p(kvutBuildList(RTDXF0, "POINT", 10, o, 0));
    ASSERT_EQ(kvdbEntMake(p.get()), RTNORM);
    KvRbChain e(kvutBuildList(RTDXF0, "ENDBLK", 0));
    ASSERT_EQ(kvdbEntMake(e.get()), RTNORM);
  }
  // The length of the host's pick-first selection (-1: none); with freeSets the host's sets are
  // freed too.
  static int32_t pickFirstLength(bool freeSets) {
    KvRbChain grips, first;
    EXPECT_EQ(kvedSSGetFirst(grips.out(), first.out()), RTNORM);
    EXPECT_TRUE(first && first->restype == RTPICKS);
    // Stays -1 when the host reports no set, so a missing selection differs from an empty one of
    // length 0.
    int32_t len = -1;
    if (first && first->restype == RTPICKS) kvedSSLength(first->resval.name, &len);
    // Must come after the length has been read, since the set names are of no use once freed.
    if (freeSets) {
      if (grips && grips->restype == RTPICKS) kvedSSFree(grips->resval.name);
      if (first && first->restype == RTPICKS) kvedSSFree(first->resval.name);
    }
    return len;
  }
  // Joins the queued strings, so a comparison does not depend on how a command was split among
  // them.
  std::string pending() {
    std::string all;
    for (const std::string& s : doc->pendingStrings()) all += s;
    return all;
  }
};

using korvtest::realVar;
using korvtest::textVar;

const double kO[3] = {0, 0, 0}, kA[3] = {10, 0, 0}, kB[3] = {10, 5, 0};

}  // namespace

TEST_F(DefaultOps, RecallStartsTheCommandOfTheKindAfterItsVariables) {
  EXPECT_EQ(kvnvObjDefaultRecall(make(kvutBuildList(RTDXF0, "CIRCLE", 10, kO, 40, 12.5, 0))), 0);
  EXPECT_DOUBLE_EQ(realVar("CIRCLERAD"), 12.5);
  EXPECT_EQ(pending(), "_circle\n");

  makeBlock("XR", 4);
  makeBlock("PLAIN", 0);
  // An anonymous block gets its number on creation, which is why the reference below names *U1 and
  // not *U.
  makeBlock("*U", 1);
  resbuf name{};
  name.restype = RTSTR;
  // A marker value: the anonymous insert must leave it in place, while a named one overwrites it.
  name.resval.str = const_cast<char*>("BEFORE");
  kvedSetVar("INSNAME", &name);
  const struct {
    resbuf* list;
    const char* command;
    // The expected value carries over from case to case, so the order matters: XR replaces BEFORE,
    // PLAIN replaces XR, and the kinds that are not inserts leave PLAIN standing.
    const char* insname;
  } cases[] = {
      {kvutBuildList(RTDXF0, "INSERT", 2, "*U1", 10, kO, 0), "_insert\n", "BEFORE"},
      {kvutBuildList(RTDXF0, "INSERT", 2, "XR", 10, kO, 0), "_xref\n", "XR"},
      {kvutBuildList(RTDXF0, "INSERT", 2, "PLAIN", 10, kO, 0), "_insert\n", "PLAIN"},
      {kvutBuildList(RTDXF0, "LINE", 10, kO, 11, kA, 0), "_line\n", "PLAIN"},
      {kvutBuildList(RTDXF0, "ARC", 10, kO, 40, 1.0, 50, 0.0, 51, 1.0, 0), "_arc\n", "PLAIN"},
      {kvutBuildList(RTDXF0, "LWPOLYLINE", 90, 2, 10, kO, 10, kA, 0), "_pline\n", "PLAIN"},
      {kvutBuildList(RTDXF0, "POINT", 10, kO, 0), "_point\n", "PLAIN"},
      {kvutBuildList(RTDXF0, "XLINE", 10, kO, 11, kA, 0), "_xline\n", "PLAIN"},
      {kvutBuildList(RTDXF0, "RAY", 10, kO, 11, kA, 0), "_ray\n", "PLAIN"},
  };
  for (const auto& c : cases) {
    const std::string label = c.command;
    KvDbObjectId id = make(c.list);
    ASSERT_FALSE(id.isNull()) << label;
    // The accessor hands out a const reference, hence the cast. Without clearing, the second case
    // would read "_insert\n_xref\n".
    const_cast<std::vector<std::string>&>(doc->pendingStrings()).clear();
    EXPECT_EQ(kvnvObjDefaultRecall(id), 0) << label;
    EXPECT_EQ(pending(), c.command) << label;
    EXPECT_EQ(textVar("INSNAME"), c.insname) << label;
  }
}

TEST_F(DefaultOps, RecallOfTextsAndTracesSetsTheirVariables) {
  const_cast<std::vector<std::string>&>(doc->pendingStrings()).clear();
  KvDbObjectId text = make(kvutBuildList(RTDXF0, "TEXT", 10, kO, 40, 3.5, 1, "abc", 0));
  EXPECT_EQ(kvnvObjDefaultRecall(text), 0);
  EXPECT_DOUBLE_EQ(realVar("TEXTSIZE"), 3.5);
  // The list names no style, so the text carries the default one and recall passes that on.
  EXPECT_EQ(textVar("TEXTSTYLE"), "Standard");
  // Group 39 is the thickness, and it is this 0.75 that recall is expected to put into TRACEWID.
  KvDbObjectId trace = make(kvutBuildList(RTDXF0, "TRACE", 10, kO, 11, kA, 12, kB, 13, kB, 39, 0.75, 0));
  EXPECT_EQ(kvnvObjDefaultRecall(trace), 0);
  EXPECT_DOUBLE_EQ(realVar("TRACEWID"), 0.75);
  // Nothing was cleared between the two recalls, so both commands appear, in the order of the
  // calls.
  EXPECT_EQ(pending(), "_text\n_trace\n");

  // Nothing recalls a 3D face.
  const_cast<std::vector<std::string>&>(doc->pendingStrings()).clear();
  KvDbObjectId face = make(kvutBuildList(RTDXF0, "3DFACE", 10, kO, 11, kA, 12, kB, 13, kB, 0));
  EXPECT_EQ(kvnvObjDefaultRecall(face), 240);
  EXPECT_EQ(pending(), "");
  // A null id has its own answer, distinct from the 240 for an entity whose kind has no command.
  EXPECT_EQ(kvnvObjDefaultRecall(KvDbObjectId()), 10);
}

namespace {

// A scale service that answers as the test says.
class ScaleService : public KvNvPMService {
 public:
  bool getViewports(std::vector<KvDbObjectId>&) override { return false; }
  // A factor of 0 means the service has none to give; the rescale then works from the ratio of the
  // scales.
  bool getScaleFactor(KvDbObjectId, double& f) override {
    f = factor;
    return factor > 0;
  }
  // Answers through factor2 and keeps the point it was asked about; an answer of 0 refuses the
  // request.
  bool scaleRequest(MvlPMScaleRequest& request) override {
    ++requests;
    asked = request.point;
    request.factor2 = answer;
    return answer > 0;
  }
  double factor = 0;
  double answer = 0;
  int requests = 0;
  KvGePoint3d asked;
};

double heightOf(KvDbObjectId id) {
  KvDbText* t = nullptr;
  EXPECT_EQ(kvdbOpenObject(t, id, KvDb::kForRead), Kv::eOk);
  const double h = t->height();
  // Closed before returning, so that the next rescale can open the text for writing.
  t->close();
  return h;
}

KvGePoint3d positionOf(KvDbObjectId id) {
  KvDbText* t = nullptr;
  EXPECT_EQ(kvdbOpenObject(t, id, KvDb::kForRead), Kv::eOk);
  const KvGePoint3d p = t->position();
  t->close();
  return p;
}

}  // namespace

// The steps build on one text, so each expected height starts from the one before: 1.5, 3.0, 6.0,
// then 1.0.
TEST_F(DefaultOps, RescaleOfTextsAboutTheirReferencePoint) {
  const double at[3] = {4, 2, 0};
  KvDbObjectId text = make(kvutBuildList(RTDXF0, "TEXT", 10, at, 40, 1.5, 1, "abc", 0));
  ScaleService service;
  korvtest::ScaleServiceSwap swap(&service);
  KvNvObjRescaleData same;
  // Equal scales give a ratio of 1, which leaves the height at 1.5.
  same.newSymbolScale = same.oldSymbolScale = 2.0;
  EXPECT_EQ(kvnvObjDefaultRescale(text, &same), 0);
  EXPECT_DOUBLE_EQ(heightOf(text), 1.5);
  KvNvObjRescaleData doubled;
  doubled.newSymbolScale = 2.0;
  doubled.oldSymbolScale = 1.0;
  EXPECT_EQ(kvnvObjDefaultRescale(text, &doubled), 0);
  // New over old scale is 2.0 / 1.0, so 1.5 becomes 3.0. The position stays because the text is
  // scaled about its own reference point.
  EXPECT_DOUBLE_EQ(heightOf(text), 3.0);
  EXPECT_EQ(positionOf(text), KvGePoint3d(4, 2, 0));
  // The old scale asked of the service.
  service.answer = 3.0;
  KvNvObjRescaleData ask;
  ask.newSymbolScale = 6.0;
  // A negative old scale makes the rescale ask the service, which answers 3.0; 6.0 / 3.0 doubles
  // the height from 3.0 to 6.0.
  ask.oldSymbolScale = -1.0;
  EXPECT_EQ(kvnvObjDefaultRescale(text, &ask), 0);
  EXPECT_DOUBLE_EQ(heightOf(text), 6.0);
  EXPECT_EQ(service.asked, KvGePoint3d(4, 2, 0));
  // A factor of the service sets the height at once: new scale × factor.
  service.factor = 0.5;
  EXPECT_EQ(kvnvObjDefaultRescale(text, &doubled), 0);
  // 2.0 × 0.5 gives 1.0 whatever the height was; the ratio of the scales would have made it 12.0.
  EXPECT_DOUBLE_EQ(heightOf(text), 1.0);
  // Nothing without a new scale; a line is left alone; an erased text answers 250.
  KvNvObjRescaleData none;
  none.oldSymbolScale = 1.0;
  EXPECT_EQ(kvnvObjDefaultRescale(text, &none), 0);
  EXPECT_DOUBLE_EQ(heightOf(text), 1.0);
  EXPECT_EQ(kvnvObjDefaultRescale(make(kvutBuildList(RTDXF0, "LINE", 10, kO, 11, kA, 0)), &doubled), 0);
  korvtest::eraseEntity(text);
  EXPECT_EQ(kvnvObjDefaultRescale(text, &doubled), 250);
}

TEST_F(DefaultOps, TextReferencePoints) {
  const double at[3] = {1, 1, 0}, end[3] = {5, 1, 0};
  const struct {
    resbuf* list;
    // 1 means a reference point was found, 2 that there is none; the point is compared only for 1.
    int result;
    KvGePoint3d point;
  } cases[] = {
      {kvutBuildList(RTDXF0, "TEXT", 10, at, 40, 1.0, 1, "a", 0), 1, KvGePoint3d(1, 1, 0)},
      {kvutBuildList(RTDXF0, "TEXT", 10, at, 11, end, 40, 1.0, 1, "a", 72, 5, 0), 1, KvGePoint3d(3, 1, 0)},
      {kvutBuildList(RTDXF0, "TEXT", 10, at, 11, end, 40, 1.0, 1, "a", 72, 3, 0), 2, KvGePoint3d()},
      {kvutBuildList(RTDXF0, "MTEXT", 10, end, 40, 1.0, 1, "a", 0), 1, KvGePoint3d(5, 1, 0)},
      {kvutBuildList(RTDXF0, "LINE", 10, kO, 11, kA, 0), 2, KvGePoint3d()},
  };
  for (const auto& c : cases) {
    KvDbObjectId id = make(c.list);
    kds_name n;
    kvdbGetKdsName(n, id);
    double p[3] = {0, 0, 0};
    EXPECT_EQ(mvl_obj_text_refpoint(n, p), c.result);
    if (c.result == 1) {
      EXPECT_EQ(KvGePoint3d(p[0], p[1], p[2]), c.point);
    }
  }
}

// One argument object goes through all the steps, so each result also shows what the previous
// value left behind.
TEST_F(DefaultOps, ScaleValues) {
  MvlScaleArg a;
  resbuf t{};
  t.restype = RTT;
  a.set(&t);
  // RTT stands for "no scale given" and is stored as -1.0, the value the string below must not
  // disturb.
  EXPECT_TRUE(a.isNegative());
  resbuf s{};
  s.restype = RTSTR;
  a.set(&s);  // another type keeps the value
  EXPECT_DOUBLE_EQ(a.value, -1.0);
  resbuf r{};
  r.restype = RTREAL;
  r.resval.real = 2.5;
  a.set(&r);
  double out = 0;
  EXPECT_TRUE(a.getPositive(out));
  EXPECT_DOUBLE_EQ(out, 2.5);
  // Null does not keep the 2.5 set before: there is no positive value afterwards.
  a.set(nullptr);
  EXPECT_FALSE(a.getPositive(out));
  MvlPMScaleRequest q;
  EXPECT_EQ(q.factor1, 1.0);
  EXPECT_EQ(q.factor2, 1.0);
  EXPECT_TRUE(q.ownerId.isNull());
}

TEST_F(DefaultOps, EditOfPolylinesGoesToPedit) {
  KvDbObjectId pl = make(kvutBuildList(RTDXF0, "LWPOLYLINE", 90, 2, 10, kO, 10, kA, 0));
  // The level the edit is expected to close, which the flag checked below reports.
  ASSERT_EQ(mvl_saveex(0, nullptr), 1);
  kvedCmdLogClear();
  int flags = 0;
  EXPECT_EQ(kvnvObjDefaultEdit(flags, KvGePoint3d(1, 0, 0), pl), 0);
  EXPECT_EQ(flags & KVNV_OBJ_LEVEL_CLOSED, KVNV_OBJ_LEVEL_CLOSED);
  ASSERT_EQ(kvedCmdLog().size(), 1u);
  EXPECT_EQ(kvedCmdLog()[0].name, "PEDIT");
  ASSERT_NE(kvedCmdLog()[0].answers.get(), nullptr);
  EXPECT_EQ(kvedCmdLog()[0].answers->restype, RTENAME);
  // A line has no double-click editor: nothing starts, the level stays, and the user hears why.
  ASSERT_EQ(mvl_saveex(0, nullptr), 1);
  kvedCmdLogClear();
  flags = 0;
  KvHostOutputCapture out;
  EXPECT_EQ(kvnvObjDefaultEdit(flags, KvGePoint3d(), make(kvutBuildList(RTDXF0, "LINE", 10, kO, 11, kA, 0))), 0);
  EXPECT_EQ(flags, 0);
  EXPECT_TRUE(kvedCmdLog().empty());
  EXPECT_EQ(out.text(), "\nThis kind of entity has no editor: nothing is edited.");
  // No editor started, so the level is still open and the test has to close it itself.
  mvl_unsave(0);
}

TEST_F(DefaultOps, EditOfTextsStartsTheDoubleClickEditor) {
  KvDbObjectId text = make(kvutBuildList(RTDXF0, "TEXT", 10, kO, 40, 1.0, 1, "abc", 0));
  ASSERT_EQ(mvl_saveex(0, nullptr), 1);
  kvedCmdLogClear();
  int flags = 0;
  EXPECT_EQ(kvnvObjDefaultEdit(flags, KvGePoint3d(1, 2, 0), text), 0);
  ASSERT_NE(kvnvObjDoubleClickEditClass(), nullptr);  // the host's module was loaded on demand
  EXPECT_EQ(flags, KVNV_OBJ_LEVEL_CLOSED);
  ASSERT_EQ(kvedCmdLog().size(), 1u);
  EXPECT_EQ(kvedCmdLog()[0].name, "DBLCLKEDIT");
  const resbuf* a = kvedCmdLog()[0].answers.get();
  // The editor is handed the entity first and the pick point after it; the y of 2.0 comes from the
  // point (1, 2, 0) given to the edit.
  ASSERT_TRUE(a && a->restype == RTENAME && a->next && a->next->restype == RT3DPOINT);
  EXPECT_EQ(a->next->resval.point[1], 2.0);
  // The text is the host's pick-first selection while its editor runs.
  EXPECT_EQ(pickFirstLength(false), 1);
  // Unloaded again so that the module loaded on demand does not stay behind for later tests.
  if (KvRxDynamicLinker* linker = kvrxDynamicLinker()) linker->unloadModule(KV_DOUBLE_CLICK_EDIT_MODULE, false);
}

TEST_F(DefaultOps, CopyRunsTheInteractiveCopy) {
  KvDbObjectId line = make(kvutBuildList(RTDXF0, "LINE", 10, kO, 11, kA, 0));
  const double base[3] = {0, 0, 0}, to[3] = {0, 7, 0};
  KvRbChain answers(kvutBuildList(RT3DPOINT, base, RT3DPOINT, to, 0));
  // Queued before the call, the two points answer the copy's prompts for base and destination: a
  // shift of (0, 7, 0).
  ASSERT_EQ(kvedInputQueue(answers.get()), RTNORM);
  KvHostOutputCapture output;
  EXPECT_EQ(kvnvObjDefaultCopy(line), 0);
  kds_name last;
  ASSERT_EQ(kvdbEntLast(last), RTNORM);
  KvDbObjectId copy;
  kvdbGetObjectId(copy, last);
  ASSERT_NE(copy, line);
  KvRbChain list(kvdbEntGet(last));
  const resbuf* start = list.get();
  while (start && start->restype != 10) start = start->next;
  ASSERT_NE(start, nullptr);
  // The original starts at y 0, so the copy starts at 0 + 7.
  EXPECT_EQ(start->resval.point[1], 7.0);
  // The 3D module's function is asked for quietly: nobody defined it here.
  EXPECT_EQ(output.text().find("no function definition"), std::string::npos);
}

TEST_F(DefaultOps, AKeptPickFirstSetBecomesTheHostsSelectionForTheEditor) {
  KvDbObjectId text = make(kvutBuildList(RTDXF0, "TEXT", 10, kO, 40, 1.0, 1, "abc", 0));
  kds_name kept = {0, 0};
  // Adding nothing to nothing creates an empty set, which the loop then fills in place.
  ASSERT_EQ(kvedSSAdd(nullptr, nullptr, kept), RTNORM);
  for (double y : {1.0, 2.0, 3.0}) {
    const double a[3] = {0, y, 0};
    KvDbObjectId id = make(kvutBuildList(RTDXF0, "POINT", 10, a, 0));
    kds_name n;
    kvdbGetKdsName(n, id);
    ASSERT_EQ(kvedSSAdd(n, kept, kept), RTNORM);
  }
  kvnvPowerCacheSetPickFirst(kept);
  ASSERT_EQ(mvl_saveex(0, nullptr), 1);
  int flags = 0;
  EXPECT_EQ(kvnvObjDefaultEdit(flags, KvGePoint3d(), text), 0);
  // Three are the kept points; without a kept set the selection would be the text alone, with
  // length 1. The sets are freed here because the test is done with them.
  EXPECT_EQ(pickFirstLength(true), 3);
  kds_name still;
  EXPECT_FALSE(kvnvPowerCacheKeptPickFirst(still));  // released
  if (KvRxDynamicLinker* linker = kvrxDynamicLinker()) linker->unloadModule(KV_DOUBLE_CLICK_EDIT_MODULE, false);
}
