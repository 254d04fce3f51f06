// The power commands' selection road: the command-state check, the double-click point (one
// entity under it is taken directly, several start the selection with the point given), and
// the layer module's part in the edit and the recall.
#include "korvm/objects/power_commands.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "korvane/db/kvdb.h"
#include "korvane/ed/command_log.h"
#include "korvane/ed/input/kved_input.h"
#include "korvane/ed/kved.h"
#include "korvane/ed/kved_reactors.h"
#include "korvane/rx/host_output.h"
#include "korvane/lisp/kvlisp.h"
#include "korvane/rx/kvrx.h"
#include "korvm/app/app_object.h"
#include "korvm/base/command_bracket.h"
#include "korvm/base/late_bound.h"
#include "korvm/base/module_callback.h"
#include "korvm/base/save_items.h"
#include "korvm/base/save_stack.h"
#include "korvm/objects/default_ops.h"
#include "korvm/objects/obj_manager.h"
#include "korvm/objects/power_cache.h"
#include "korvane/ed/kved_transactions.h"
#include "kvme/kn2d_struct_service.h"
#include "kvme/kvme_cmd_state.h"
#include "kvme/kvme_command_data.h"
#include "tests/korvm/objects/object_test_support.h"
#include "tests/support/struct_service.h"
#include "win/kvwin_modules.h"

namespace {

// The names of the callbacks the script bridge was called with, with the keys of their lists.
const char kRecordingBridge[] =
    "(setq *calls* nil)"
    "(defun C:MVLOBJ_LISP_FROM_C (name alist)"
    "  (if (eq (type name) 'STR) (setq *calls* (append *calls* (list (cons name (mapcar 'car alist)))))) nil)";

class PowerCommands : public korvtest::ObjectModelTest {
 protected:
  // The registry holds the tests' types only: the built-in ones would answer for plain lines too.
  void SetUp() override {
    ObjectModelTest::SetUp();
    mvl_obj_deleteobjectmgr();
  }
  static KvDbObjectId line(const char* layer, double y) { return korvtest::makeLine(y, layer); }
  // With the recording script bridge, lines at the heights given made simple objects of the
  // script type "MVX" "SIM".
  KvNvObjIdArray recordedSimples(std::initializer_list<double> heights) {
    EXPECT_TRUE(doc->lispEnv()->evaluate(kRecordingBridge, nullptr));
    KvNvObjIdArray out;
    for (double y : heights) out.push_back(simpleOf(line("0", y), {"MVX"}, {"SIM"}));
    return out;
  }
  // The script type of recordedSimples, its callbacks to be filled in.
  static KvNvObjTypeRecord::Lisp simType() {
    KvNvObjTypeRecord::Lisp r;
    r.owner = "MVX";
    r.type = "SIM";
    return r;
  }
  KvHostOutputCapture output;
};

bool refuseEverything(const KvImAllowCmdStateObj&, bool) { return false; }

struct LayerModule {
  LayerModule() { loaded = kvrxDynamicLinker()->loadModule(KORV_TEST_LAYER_MODULE, true); }
  ~LayerModule() {
    if (loaded) kvrxDynamicLinker()->unloadModule(KORV_TEST_LAYER_MODULE, false);
  }
  bool loaded = false;
};

}  // namespace

TEST_F(PowerCommands, CommandStateCheck) {
  EXPECT_TRUE(objCmdAllowed("KNPOWEREDIT"));
  auto old = KvImAllowCmdStateObj::setPolicy(&refuseEverything);
  EXPECT_FALSE(objCmdAllowed("KNPOWEREDIT"));
  // Refused: the commands end before any selection, save level or erase.
  const KvDbObjectId a = line("0", 0);
  kds_name name, set = {0, 0}, none = {0, 0};
  kvdbGetKdsName(name, a);
  ASSERT_EQ(kvedSSAdd(name, nullptr, set), RTNORM);
  ASSERT_EQ(kvedSSSetFirst(set, none), RTNORM);
  auto* app = static_cast<KvNvAppImplObj*>(mvl_app_get()->implementation);
  app->defineLispFunctions();
  for (const char* command : {"(c:knpoweredit)", "(c:knpowercopy)", "(c:knpowerrecall)", "(c:knpowererase)"})
    doc->lispEnv()->evaluate(command, nullptr);
  app->undefineLispFunctions();
  KvImAllowCmdStateObj::setPolicy(old);
  EXPECT_EQ(output.text().find("Select"), std::string::npos) << output.text();
  EXPECT_FALSE(a.isErased());
  ASSERT_NE(mvl_savegetstack(), nullptr);
  EXPECT_EQ(mvl_savegetstack()->count(), 0);
  kvedSSFree(set);
  int flags = 0;
  EXPECT_EQ(objPowerSelect(nullptr, flags), 80);
}

TEST_F(PowerCommands, ADoubleClickOnOneEntityTakesItDirectly) {
  // The edit takes what the layer module lets it edit.
  LayerModule module;
  ASSERT_TRUE(module.loaded);
  line("0", 0);
  kvnvPowerCacheSetDoubleClickPoint(KvGePoint3d(5, 0, 0));
  int flags = 0;
  EXPECT_EQ(objPowerSelect("ES", flags), 0);
  EXPECT_EQ(output.text().find("Select object"), std::string::npos);  // no selection asked
  KvGePoint3d p;
  EXPECT_FALSE(kvnvPowerCacheTakeDoubleClick(p));  // read and cleared
}

TEST_F(PowerCommands, ADoubleClickOnTwoEntitiesStartsTheSelectionWithThePoint) {
  line("0", 0);
  line("0", 0);
  kvnvPowerCacheSetDoubleClickPoint(KvGePoint3d(5, 0, 0));
  kds_name kept = {0, 0};
  ASSERT_EQ(kvedSSAdd(nullptr, nullptr, kept), RTNORM);
  kvnvPowerCacheSetPickFirst(kept);
  int flags = 0;
  EXPECT_EQ(objPowerSelect("ES", flags), 0);
  EXPECT_NE(output.text().find("Select object"), std::string::npos);
  // The point answered the selection: nothing was left to ask, and the kept set went.
  EXPECT_EQ(output.text().find("*Cancel*"), std::string::npos);
  kds_name none;
  EXPECT_FALSE(kvnvPowerCacheKeptPickFirst(none));
}

TEST_F(PowerCommands, TheLayerModuleDecidesWhatMayBeEdited) {
  const KvDbObjectId free = line("0", 0), prot = line("PROTLINES", 1), unknown = line("UNKNOWN", 2);
  kds_name name;
  kvdbGetKdsName(name, free);
  const double at[3] = {5, 0, 0};
  KvRbChain picks(kvutBuildList(RTLB, RTENAME, name, RT3DPOINT, at, RTLE, RTLB, RTENAME, name, RT3DPOINT, at, RTLE,
                                RTSTR, "^C", 0));
  // Without the module no layer may be edited: the missing module is named once, and each
  // refused pick says why.
  mvlDynLinkForgetMissingModules();
  ASSERT_EQ(kvedInputQueue(picks.get()), RTNORM);
  int flags = 0;
  EXPECT_EQ(objPowerSelect("ES", flags), 0);
  const std::string refused = "Without the layer module no layer may be edited: the entity is left as it is.";
  const std::string refusedTwice = "Module MVLLAY15 is not loaded: mvl_isllay answers nothing.\n\n" + refused +
                                   "\nSelect object [KvNvObjSel]: \n1 found\n" + refused;
  EXPECT_NE(output.text().find(refusedTwice), std::string::npos) << output.text();
  EXPECT_EQ(output.text().find("not loaded", output.text().find(refused)), std::string::npos);
  LayerModule module;
  ASSERT_TRUE(module.loaded);
  KvNvApp* app = mvl_app_get();
  ASSERT_NE(app, nullptr);
  void* const own = app->resourceModule;
  app->resourceModule = LoadLibraryA(KORV_LIB_DIR "/KORVMRES.DLL");
  // With it: a protected layer says so with its own text, a layer it has no state for with
  // another, an editable one nothing.
  const struct {
    KvDbObjectId entity;
    bool editable;
    const char* says;
  } cases[] = {{free, true, nullptr},
               {prot, false, "may not be edited"},
               {unknown, false, "The layer module does not clear this entity's layer for editing"}};
  for (const auto& c : cases) {
    output.clear();
    EXPECT_EQ(objLayerEditable(c.entity, true), c.editable);
    for (const auto& d : cases)
      if (d.says) {
        EXPECT_EQ(output.text().find(d.says) != std::string::npos, &d == &c) << output.text();
      }
  }
  FreeLibrary(app->resourceModule);
  app->resourceModule = own;
  // The recall goes through the module's command-line feed.
  kvedCmdLogClear();
  EXPECT_EQ(kvnvObjDefaultRecall(free), 0);
  ASSERT_EQ(kvedCmdLog().size(), 1u);
  EXPECT_EQ(kvedCmdLog()[0].name, "MVL_SENDMESSAGE");
  EXPECT_STREQ(kvedCmdLog()[0].answers->resval.str, "_line\n");
  ASSERT_EQ(doc->pendingStrings().size(), 1u);
  EXPECT_EQ(doc->pendingStrings()[0], "_line\n");
}

TEST_F(PowerCommands, APickedMemberReachesItsObjectsScriptCallback) {
  // The edit takes what the layer module lets it edit.
  LayerModule module;
  ASSERT_TRUE(module.loaded);
  auto lisp = [this](const char* text) { ASSERT_TRUE(doc->lispEnv()->evaluate(text, nullptr)) << text; };
  lisp("(setq *calls* nil)"
       "(defun C:MVLOBJ_LISP_FROM_C (name alist)"
       "  (if (eq (type name) 'STR) (setq *calls* (append *calls* (list (list name (cdr (assoc \"ACT\" alist))"
       "    (cdr (assoc \"PICK\" alist)) (mapcar 'car alist)))))) nil)");
  const KvNvObjIdArray members = {line("0", 0), line("0", 1)};
  ASSERT_FALSE(complexOf(members, {"MVX"}, {"CPX"}).isNull());
  KvNvObjTypeRecord::Lisp r;
  r.owner = "MVX";
  r.type = "CPX";
  r.es = "C:ES";
  r.ds = "C:DS";
  r.dg = "C:DG";
  ASSERT_EQ(mvl_objpreloadlisp(&r), 1);
  kds_name member;
  kvdbGetKdsName(member, members[1]);
  const double at[3] = {5, 1, 0};
  for (const char* op : {"ES", "DS", "DG"}) {
    KvRbChain pick(kvutBuildList(RTLB, RTENAME, member, RT3DPOINT, at, RTLE, 0));
    ASSERT_EQ(kvedInputQueue(pick.get()), RTNORM);
    int flags = 0;
    EXPECT_EQ(objPowerSelect(op, flags), 0) << op;
    EXPECT_EQ(flags, 0) << op;
  }
  std::string calls;
  ASSERT_TRUE(doc->lispEnv()->evaluate("*calls*", &calls));
  // Each callback gets the keys of its list in their order, the pick among them.
  const std::string keys = "(\"GROUP\" \"HIER\" \"OWNER\" \"ACT\" \"DILI\" \"OPERID\" \"ENT\" \"PICK\" \"SORT\")";
  EXPECT_EQ(calls, "((\"C:ES\" \"ES\" (5.0 1.0 0.0) " + keys + ") (\"C:DS\" \"DS\" (5.0 1.0 0.0) " + keys +
                       ") (\"C:DG\" \"DG\" (5.0 1.0 0.0) " + keys + "))");
}

TEST_F(PowerCommands, RescaleRecordOfAMessage) {
  const double c1[3] = {0, 0, 0}, c2[3] = {4, 3, 0}, b[3] = {1, 1, 0};
  KvNvObjRescaleData d;
  KvRbChain dotted(kvutBuildList(RTLB, RTLB, RTSTR, "NEWSYMSCALE", RTT, RTDOTE, RTLB, RTSTR, "OLDSYMSCALE", RTREAL,
                                 2.5, RTLE, RTLB, RTSTR, "CORNERS", RT3DPOINT, c1, RT3DPOINT, c2, RTLE, RTLB, RTSTR,
                                 "BASEPT", RT3DPOINT, b, RTLE, RTLE, 0));
  ASSERT_TRUE(objRescaleData(dotted.get(), d));
  EXPECT_EQ(d.newSymbolScale, -1.0);
  EXPECT_EQ(d.oldSymbolScale, 2.5);
  EXPECT_EQ(d.newLengthScale, 0.0);
  EXPECT_EQ(d.corner2[0], 4.0);
  EXPECT_EQ(d.basePointGiven, 1);
  EXPECT_EQ(d.basePoint[1], 1.0);
  KvRbChain nil(kvutBuildList(RTLB, RTLB, RTSTR, "NEWSYMSCALE", RTNIL, RTLE, RTLE, 0));
  ASSERT_TRUE(objRescaleData(nil.get(), d));
  EXPECT_EQ(d.newSymbolScale, 0.0);
  EXPECT_EQ(d.basePointGiven, 0);
  KvRbChain text(kvutBuildList(RTLB, RTLB, RTSTR, "NEWSYMSCALE", RTSTR, "x", RTLE, RTLE, 0));
  EXPECT_FALSE(objRescaleData(text.get(), d));
  KvRbChain corner(kvutBuildList(RTLB, RTLB, RTSTR, "CORNERS", RT3DPOINT, c1, RTLE, RTLE, 0));
  EXPECT_FALSE(objRescaleData(corner.get(), d));
}

TEST_F(PowerCommands, EraseOfOnePickAndOfASet) {
  const KvNvObjIdArray objects = recordedSimples({0, 2, 4});
  const KvDbObjectId a = objects[0], b = objects[1], c = objects[2];
  KvNvObjTypeRecord::Lisp r = simType();
  r.er = "C:ER";
  r.ee = "C:EE";
  ASSERT_EQ(mvl_objpreloadlisp(&r), 1);
  kds_name na, nb, nc;
  kvdbGetKdsName(na, a);
  kvdbGetKdsName(nb, b);
  kvdbGetKdsName(nc, c);
  const double at[3] = {4, 0, 0};
  // One entity picked with a point: "ER" to it, with its pick.
  KvRbChain pick(kvutBuildList(RTLB, RTENAME, na, RT3DPOINT, at, RTLE, RTSTR, "", 0));
  ASSERT_EQ(kvedInputQueue(pick.get()), RTNORM);
  kds_name picked = {0, 0}, none = {0, 0};
  ASSERT_EQ(kvedSSGet(nullptr, nullptr, nullptr, nullptr, picked), RTNORM);
  ASSERT_EQ(kvedSSSetFirst(picked, none), RTNORM);
  EXPECT_EQ(objPowerErase(), 1);
  std::string calls;
  ASSERT_TRUE(doc->lispEnv()->evaluate("*calls*", &calls));
  EXPECT_EQ(calls, "((\"C:ER\" \"GROUP\" \"HIER\" \"OWNER\" \"ACT\" \"DILI\" \"OPERID\" \"ENT\" \"PICK\" \"SORT\"))");
  // A set: "ER" to the set, then "EE".
  ASSERT_TRUE(doc->lispEnv()->evaluate("(setq *calls* nil)", nullptr));
  kds_name both = {0, 0};
  ASSERT_EQ(kvedSSAdd(nb, nullptr, both), RTNORM);
  ASSERT_EQ(kvedSSAdd(nc, both, both), RTNORM);
  ASSERT_EQ(kvedSSSetFirst(both, none), RTNORM);
  EXPECT_EQ(objPowerErase(), 1);
  ASSERT_TRUE(doc->lispEnv()->evaluate("(mapcar 'car *calls*)", &calls));
  EXPECT_EQ(calls, "(\"C:ER\" \"C:ER\" \"C:EE\" \"C:EE\")");
  kvedSSFree(picked);
  kvedSSFree(both);
}

TEST_F(PowerCommands, AnAttributeGivenByNameErasesItsReference) {
  // The attribute alone cannot be erased: given by name, as a script passes a nested pick, it
  // stands for its block reference, as a pick at the same place does.
  const std::vector<KvDbObjectId> ref = korvtest::makeTaggedReference();
  kds_name attribute;
  kvdbGetKdsName(attribute, ref[1]);
  const double at[3] = {0.5, 0.5, 0};
  KvRbChain pick(kvutBuildList(RTLB, RTENAME, attribute, RT3DPOINT, at, RTLE, RTSTR, "", 0));
  ASSERT_EQ(kvedInputQueue(pick.get()), RTNORM);
  EXPECT_EQ(objPowerErase(), 1);
  EXPECT_TRUE(ref[0].isErased());
  // In a set, both attributes and a line: the reference goes once, with the line.
  const std::vector<KvDbObjectId> other = korvtest::makeTaggedReference();
  const KvDbObjectId plain = line("0", 5);
  kds_name set = {0, 0}, none = {0, 0};
  for (KvDbObjectId id : {other[1], other[2], plain}) {
    kds_name n;
    kvdbGetKdsName(n, id);
    ASSERT_EQ(kvedSSAdd(n, set[0] || set[1] ? set : nullptr, set), RTNORM);
  }
  ASSERT_EQ(kvedSSSetFirst(set, none), RTNORM);
  EXPECT_EQ(objPowerErase(), 1);
  EXPECT_TRUE(other[0].isErased());
  EXPECT_TRUE(plain.isErased());
  kvedSSFree(set);
}

TEST_F(PowerCommands, AWindowPickIsTakenOnlyWithACommandDataValue) {
  // The edit takes what the layer module lets it edit.
  LayerModule module;
  ASSERT_TRUE(module.loaded);
  ASSERT_TRUE(doc->lispEnv()->evaluate(kRecordingBridge, nullptr));
  const KvDbObjectId a = line("0", 0);
  std::unique_ptr<KvNvObjObject> o(mgr()->createSimpleObject(a, {"MVX"}, {"SIM"}, {}, nullptr, nullptr, 0, 0));
  KvNvObjTypeRecord::Lisp r = simType();
  r.es = "C:ES";
  ASSERT_EQ(mvl_objpreloadlisp(&r), 1);
  kds_name na, set = {0, 0};
  kvdbGetKdsName(na, a);
  ASSERT_EQ(kvedSSAdd(na, nullptr, set), RTNORM);
  // Without: the set is refused, saying why, and the selection asked again (then cancelled).
  KvRbChain answers(kvutBuildList(RTPICKS, set, RTSTR, "^C", 0));
  ASSERT_EQ(kvedInputQueue(answers.get()), RTNORM);
  int flags = 0;
  EXPECT_EQ(objPowerSelect("ES", flags), 0);
  std::string calls;
  ASSERT_TRUE(doc->lispEnv()->evaluate("*calls*", &calls));
  EXPECT_EQ(calls, "nil");
  EXPECT_NE(output.text().find("\nOnly an object picked on its own is taken: pick it."), std::string::npos)
      << output.text();
  // With: another module supplied the pick.
  CommandData::instance()->setInt("KNPOWEREDIT", 1);
  ASSERT_EQ(kvedInputQueue(answers.get()), RTNORM);
  EXPECT_EQ(objPowerSelect("ES", flags), 0);
  ASSERT_TRUE(doc->lispEnv()->evaluate("(mapcar 'car *calls*)", &calls));
  EXPECT_EQ(calls, "(\"C:ES\")");
  EXPECT_FALSE(CommandData::instance()->hasInt("KNPOWEREDIT"));  // read once
  kvedInputClearQueue();
  kvedSSFree(set);
}

namespace {

// A 2D-structure service that refuses one entity while a reference is edited in place, puts
// another in place of a third, and notes the power targets.
struct StructDouble : KvKn2dStructEmpty {
  bool refEditRefuses(KvDbObjectId entity) override { return entity == refused; }
  bool substitute(KvDbObjectId entity, KvDbObjectId& replacement) override {
    if (entity != replaced) return false;
    replacement = substitute_;
    return true;
  }
  void powerTarget(KvDbObjectId entity) override { targets.push_back(entity); }
  KvDbObjectId refused, replaced, substitute_;
  KvNvObjIdArray targets;
};

}  // namespace

TEST_F(PowerCommands, TheStructureServiceRefusesAndSubstitutesPicks) {
  const KvNvObjIdArray objects = recordedSimples({0, 2, 4});
  const KvDbObjectId a = objects[0], b = objects[1], c = objects[2];
  KvNvObjTypeRecord::Lisp r = simType();
  r.dg = "C:DG";
  ASSERT_EQ(mvl_objpreloadlisp(&r), 1);
  StructDouble fake;
  fake.refused = a;
  fake.replaced = b;
  fake.substitute_ = c;
  korvtest::StructServiceSwap swap(&fake);
  // A reference edited in place: the refused entity is picked first, the substituted one then.
  KvDbDatabase* db = a.database();
  const double o[3] = {0, 0, 0};
  KvRbChain block(kvutBuildList(RTDXF0, "BLOCK", 2, "REF", 70, 0, 10, o, 0));
  ASSERT_EQ(kvdbEntMake(block.get()), RTNORM);
  KvRbChain end(kvutBuildList(RTDXF0, "ENDBLK", 0));
  ASSERT_EQ(kvdbEntMake(end.get()), RTNORM);
  KvDbObjectId refBlock;
  KvDbBlockTable* blocks = nullptr;
  ASSERT_EQ(kvdbOpenObject(blocks, db->blockTableId(), KvDb::kForRead), Kv::eOk);
  ASSERT_EQ(blocks->getAt("REF", refBlock), Kv::eOk);
  blocks->close();
  ASSERT_NE(kvapLongTransactionManager()->beginLongTransaction(doc, "REF", refBlock, db->modelSpaceId()), nullptr);
  kds_name na, nb;
  kvdbGetKdsName(na, a);
  kvdbGetKdsName(nb, b);
  KvRbChain answers(kvutBuildList(RTENAME, na, RTENAME, nb, 0));
  ASSERT_EQ(kvedInputQueue(answers.get()), RTNORM);
  int flags = 0;
  EXPECT_EQ(objPowerSelect("DG", flags), 0);
  kvapLongTransactionManager()->endLongTransaction(doc);
  EXPECT_NE(output.text().find("does not belong to the reference being edited"), std::string::npos);
  EXPECT_EQ(fake.targets, KvNvObjIdArray{c});
  std::string calls;
  ASSERT_TRUE(doc->lispEnv()->evaluate("(length *calls*)", &calls));
  EXPECT_EQ(calls, "1");
}

namespace {

// An entity of the structure module's view class.
class TestView : public KvDbEntity {
 public:
  KvRxClass* isA() const override { return s_class; }
  static KvRxClass* s_class;
};
KvRxClass* TestView::s_class = nullptr;

// A structure service in the middle of a structure: its items erase themselves.
struct ActiveStruct : KvKn2dStructEmpty {
  bool isActive(bool) const override { return true; }
  std::vector<KvKn2dStructItem> structureItems() override { return items; }
  bool keepItem(KvDbObjectId last) override { return last == kept; }
  void eraseItem(const KvKn2dStructItem& item, int a, int b) override {
    erased.push_back(item.entities.front());
    EXPECT_EQ(a, 0);
    EXPECT_EQ(b, 0);
  }
  void endErasePass(bool flag) override { ended += flag ? 10 : 1; }
  std::vector<KvKn2dStructItem> items;
  KvDbObjectId kept;
  KvNvObjIdArray erased;
  int ended = 0;
};

}  // namespace

TEST_F(PowerCommands, EraseLeavesTheStructureItemsToTheirService) {
  KvDbEntity::desc();
  TestView::s_class = kvrxNewClass("KvKnBasicView", "KvDbEntity", nullptr, "KVKNBASICVIEW");
  ASSERT_NE(TestView::s_class, nullptr);
  auto view = [this]() {
    KvDbDatabase* db = kvdbWorkingDatabase();
    KvDbBlockTableRecord* space = nullptr;
    EXPECT_EQ(kvdbOpenObject(space, db->modelSpaceId(), KvDb::kForWrite), Kv::eOk);
    KvDbObjectId id;
    auto* v = new TestView;
    EXPECT_EQ(space->appendKvDbEntity(id, v), Kv::eOk);
    v->close();
    space->close();
    return id;
  };
  const KvDbObjectId member = line("0", 0), v1 = view(), other = line("0", 1), kept = line("0", 2), v2 = view(),
                     plain = line("0", 3), loose = line("0", 5);
  ActiveStruct fake;
  fake.items = {{{member, v1}}, {{other, plain}}, {{kept, v2}}, {{}}};
  fake.kept = v2;
  korvtest::StructServiceSwap swap(&fake);
  kds_name set = {0, 0}, none = {0, 0};
  for (KvDbObjectId id : {member, v1, other, loose}) {
    kds_name n;
    kvdbGetKdsName(n, id);
    ASSERT_EQ(kvedSSAdd(n, set[0] || set[1] ? set : nullptr, set), RTNORM);
  }
  ASSERT_EQ(kvedSSSetFirst(set, none), RTNORM);
  EXPECT_EQ(objPowerErase(), 1);
  EXPECT_EQ(fake.erased, KvNvObjIdArray{member});
  EXPECT_EQ(fake.ended, 1);
  // What the service took went out of the set; the rest was erased as plain entities.
  EXPECT_FALSE(member.isErased());
  EXPECT_FALSE(v1.isErased());
  EXPECT_TRUE(other.isErased());
  EXPECT_TRUE(loose.isErased());
  kvedSSFree(set);
}

namespace {

// How often the outermost save level ended, and CMDECHO as each host command started.
int g_levelEnds = 0;
int32_t countLevelEnd(int32_t) { return ++g_levelEnds; }
MvlModuleCallback s_countLevelEnds(countLevelEnd, mvl_savestack_level_end_hooks());

struct EchoAtStart : KvEditorReactor {
  std::vector<std::pair<std::string, int>> seen;
  void commandWillStart(const char* name) override {
    int16_t echo = -1;
    mvl_getvar_short("CMDECHO", &echo);
    seen.emplace_back(name, echo);
  }
};

}  // namespace

TEST_F(PowerCommands, APowerEditOfAPolylineClosesItsLevelOnceAndStartsPedit) {
  // The edit takes what the layer module lets it edit.
  LayerModule module;
  ASSERT_TRUE(module.loaded);
  const double a[3] = {0, 0, 0}, b[3] = {10, 0, 0};
  const KvDbObjectId pl = korvtest::makeEntity(kvutBuildList(RTDXF0, "LWPOLYLINE", 90, 2, 10, a, 10, b, 0));
  kds_name name;
  ASSERT_EQ(kvdbGetKdsName(name, pl), Kv::eOk);
  const double at[3] = {5, 0, 0};
  KvRbChain pick(kvutBuildList(RTLB, RTENAME, name, RT3DPOINT, at, RTLE, 0));
  ASSERT_EQ(kvedInputQueue(pick.get()), RTNORM);
  ASSERT_TRUE(mvl_setvar_short("CMDECHO", 0, true));
  EchoAtStart echo;
  kvedEditor()->addReactor(&echo);
  kvedCmdLogClear();
  g_levelEnds = 0;
  EXPECT_EQ(objPowerCommand("ES"), 1);
  kvedEditor()->removeReactor(&echo);
  // The default edit closed the command's level before PEDIT started; the command did not
  // close it again.
  EXPECT_EQ(g_levelEnds, 1);
  ASSERT_NE(mvl_savegetstack(), nullptr);
  EXPECT_EQ(mvl_savegetstack()->count(), 0);
  ASSERT_EQ(kvedCmdLog().size(), 1u);
  EXPECT_EQ(kvedCmdLog()[0].name, "PEDIT");
  const std::vector<std::pair<std::string, int>> started = {{"PEDIT", 1}};
  EXPECT_EQ(echo.seen, started);
  int16_t after = -1;
  EXPECT_TRUE(mvl_getvar_short("CMDECHO", &after));
  EXPECT_EQ(after, 0);
}

TEST_F(PowerCommands, AMessageThatFailsToGoOutIsAnError) {
  const KvDbObjectId a = line("0", 0);
  ASSERT_FALSE(simpleOf(a, {"MVX"}, {"SIM"}).isNull());
  KvNvObjTypeRecord::Lisp r = simType();
  r.named = "C:NM";
  ASSERT_EQ(mvl_objpreloadlisp(&r), 1);
  // The module's script functions, as the drawing load defines them.
  auto* app = static_cast<KvNvAppImplObj*>(mvl_app_get()->implementation);
  app->defineLispFunctions();
  auto lisp = [this](const char* text) { return doc->lispEnv()->evaluate(text, nullptr); };
  const char* send = "(mvlobjsendmsgss (list (list \"ACT\" \"UPDATEOBJ\") (list \"SS\" (ssadd e))))";
  EXPECT_TRUE(lisp("(setq e (entlast))"));
  // A bridge that answers the callback: the message went out.
  EXPECT_TRUE(lisp("(defun C:MVLOBJ_LISP_FROM_C (name alist) nil)"));
  EXPECT_TRUE(lisp(send));
  // Without the bridge no script type can answer: its callback counts as not run, the default
  // operation goes on and the message went out.
  EXPECT_TRUE(lisp("(setq C:MVLOBJ_LISP_FROM_C nil)"));
  EXPECT_TRUE(lisp(send));
  // A bridge that answers nothing stops the list: the send failed and so does the call.
  EXPECT_TRUE(lisp("(defun C:MVLOBJ_LISP_FROM_C (name alist) (princ))"));
  EXPECT_FALSE(lisp(send));
  EXPECT_NE(output.text().find("function failed: MVLOBJSENDMSGSS"), std::string::npos) << output.text();
  app->undefineLispFunctions();
}
