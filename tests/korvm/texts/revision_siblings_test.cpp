// What the revision lists ask of the sibling stand-ins, on a drawing with two title blocks: the
// title-block module's title service and iterator, its title data and default revision list
// (whose row block gives the six revision attributes with their widths), and the utility
// module's frame at a point and the user's name of its configuration service.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "korvane/db/kvdb.h"
#include "korvane/rx/kvrx.h"
#include "korvm/base/late_bound.h"
#include "korvm/base/rb_list.h"
#include "korvm/input/input_services.h"
#include "korvm/objects/objects_services.h"
#include "korvm/texts/revision_model.h"
#include "kvme/kvnv_title_service.h"
#include "mavren/cfg/mvl_cfg.h"
#include "mavren/mv_load.h"
#include "mavren/mvl_heap.h"
#include "siblings/knvutil15/knvutil15.h"
#include "tests/support/module_fixture.h"
#include "tests/support/title_blocks.h"

namespace {

template <class F>
F* utility(const char* name) {
  Mv_Load_abstractMavrenModuleLoader* loader = mv_load_GetMWLObject();
  if (!loader->isModuleLoaded("KNVUTIL15") && loader->loadModule(KORV_KNVUTIL15) != 1) return nullptr;
  void* cell = nullptr;
  return loader->resolveFunction("KNVUTIL15", name, &cell) ? reinterpret_cast<F*>(cell) : nullptr;
}

using korvtest::EntityName;

std::string handleOf(const EntityName& n) {
  KvDbObjectId id;
  return kvdbGetObjectId(id, n.data()) == Kv::eOk ? id.handle().text() : "";
}

EntityName text(double x, double y) {
  const double at[3] = {x, y, 0};
  KvRbChain list(kvutBuildList(RTDXF0, "TEXT", 10, at, 40, 2.5, 1, "title", RTNONE));
  EntityName n{0, 0};
  EXPECT_EQ(kvdbEntMakeX(list.get(), n.data()), RTNORM);
  return n;
}

class TitleBlocks : public korvtest::ConfiguredModuleTest {
 protected:
  void SetUp() override {
    ConfiguredModuleTest::SetUp();
    ASSERT_TRUE(module.loaded());
    // Two title blocks, each with its frame (a closed polyline that a drawing-frame object
    // holds: a complex one, a simple one) and a text, the frame first or last among the
    // members; an object of the title type without a frame, which is no title block.
    frameA = korvtest::titleRectangle(0, 0, 100, 80);
    frameB = korvtest::titleRectangle(200, 0, 300, 80);
    korvtest::titleObject({frameA}, "SDF");
    KvRbChain sort(kvutBuildList(RTSTR, "SDF", RTNONE));
    MvlObjCollectReq simple;
    simple.ent[0] = frameB[0];
    simple.ent[1] = frameB[1];
    simple.sort = sort.get();
    simple.owner = "MVL";
    ASSERT_EQ(mvl_objcollect(&simple), 1);
    titleA = korvtest::titleObject({text(80, 5), frameA}, "TIT");
    titleB = korvtest::titleObject({frameB, text(280, 5)}, "TIT");
    noFrame = korvtest::titleObject({text(150, 5)}, "TIT");
  }
  void TearDown() override {
    module.unload();
    ConfiguredModuleTest::TearDown();
  }
  // The title blocks an iterator of the service walks from its start.
  static std::vector<EntityName> walk(KvNvTitleIterator* it) {
    std::vector<EntityName> out;
    for (it->start(); !it->done(); it->step()) {
      KvDbObjectId id;
      EntityName n{0, 0};
      EXPECT_EQ(it->titleId(id), Kv::eOk);
      EXPECT_EQ(kvdbGetKdsName(n.data(), id), Kv::eOk);
      out.push_back(n);
    }
    return out;
  }
  // knvutil_pmscgetex at a point of the user system: its answer and the frame.
  static int frameAt(double x, double y, const char* type, EntityName& frame) {
    auto* lookup = utility<int32_t(void*)>("knvutil_pmscgetex");
    if (!lookup) return -1;
    KnvUtilFrameRequest request{static_cast<int32_t>(sizeof(KnvUtilFrameRequest)), {x, y, 0}, type, {7, 7}};
    const int st = lookup(&request);
    frame = {request.frame[0], request.frame[1]};
    return st;
  }

  korvtest::TitleModule module;
  EntityName frameA{}, frameB{}, titleA{}, titleB{}, noFrame{};
};

}  // namespace

TEST_F(TitleBlocks, TheServiceWalksTheTitleBlocksThatHaveAFrame) {
  auto* service = KvNvTitleService::cast(kvrxGetService(KVNV_TITLE_SERVICE_NAME));
  ASSERT_NE(service, nullptr);
  KvNvTitleIterator* it = service->newTitleIterator();
  ASSERT_NE(it, nullptr);
  // A new iterator stands on the first title block.
  KvDbObjectId first;
  ASSERT_EQ(it->titleId(first), Kv::eOk);
  EXPECT_EQ(first.handle().text(), handleOf(titleA));
  EXPECT_EQ(walk(it), (std::vector<EntityName>{titleA, titleB}));
  // Done: no id, and stepping on stays done.
  KvDbObjectId id;
  EXPECT_NE(it->titleId(id), Kv::eOk);
  it->step();
  EXPECT_TRUE(it->done());
  // Both modes visit every title block.
  EXPECT_EQ(it->setMode(1), 0);
  EXPECT_EQ(walk(it), (std::vector<EntityName>{titleA, titleB}));
  EXPECT_EQ(it->setMode(0), 1);
  // A title block made later is walked after the next start.
  const EntityName titleC = korvtest::makeTitleBlock(400, 0, 500, 80).title;
  EXPECT_EQ(walk(it), (std::vector<EntityName>{titleA, titleB, titleC}));
  it->release();
  // The service goes with the module.
  module.unload();
  EXPECT_EQ(kvrxGetService(KVNV_TITLE_SERVICE_NAME), nullptr);
}

TEST_F(TitleBlocks, TitleDataNamesTheFrameByHandle) {
  struct Case {
    const char* what;
    EntityName entity;
    std::string frameHandle;  // "": no title block
  };
  for (const Case& c : {Case{"title A", titleA, handleOf(frameA)}, Case{"title B", titleB, handleOf(frameB)},
                        Case{"title type without a frame", noFrame, ""}, Case{"a frame", frameA, ""}}) {
    SCOPED_TRACE(c.what);
    resbuf* data = reinterpret_cast<resbuf*>(1);
    const int st = mvl_titgetdata(c.entity.data(), &data);
    KvRbChain list(data);
    if (c.frameHandle.empty()) {
      EXPECT_EQ(st, 0);
      EXPECT_EQ(data, nullptr);
      continue;
    }
    ASSERT_EQ(st, 1);
    KvRbChain expected(kvutBuildList(RTLB, RTLB, RTSTR, "XDATA", RTLB, RTSTR, "HRA", RTSTR, c.frameHandle.c_str(), RTLE,
                                     RTLE, RTLE, RTNONE));
    const resbuf* a = list.get();
    const resbuf* b = expected.get();
    for (; a && b; a = a->next, b = b->next) {
      ASSERT_EQ(a->restype, b->restype);
      if (a->restype == RTSTR) {
        EXPECT_STREQ(a->resval.str, b->resval.str);
      }
    }
    EXPECT_TRUE(!a && !b);
  }
  EXPECT_EQ(mvl_titgetdata(nullptr, nullptr), 0);
}

TEST_F(TitleBlocks, TheUtilityModuleFindsTheFrameAtAPoint) {
  struct Case {
    double x, y;
    const char* type;
    int status;
    EntityName frame{};
  };
  const EntityName none{0, 0};
  for (const Case& c : {Case{50, 40, "TIT", 1, frameA}, Case{0, 0, "TIT", 1, frameA}, Case{250, 79, "TIT", 1, frameB},
                        Case{150, 40, "TIT", 1, none}, Case{50, 90, "TIT", 1, none}, Case{50, 40, "SDF", 0, none}}) {
    SCOPED_TRACE(std::to_string(c.x) + "," + std::to_string(c.y) + " " + c.type);
    EntityName frame{};
    EXPECT_EQ(frameAt(c.x, c.y, c.type, frame), c.status);
    if (c.status == 1) {
      EXPECT_EQ(frame, c.frame);
    }
  }
  // Switched off by a test, the lookup does not run.
  auto* setLookup = utility<void(int)>("knvutil_test_set_frame_lookup");
  ASSERT_NE(setLookup, nullptr);
  setLookup(0);
  EntityName frame{};
  EXPECT_EQ(frameAt(50, 40, "TIT", frame), 0);
  setLookup(1);
  // Without the title-block module no frame holds any point.
  module.unload();
  EXPECT_EQ(frameAt(50, 40, "TIT", frame), 1);
  EXPECT_EQ(frame, none);
}

// Loaded by the host, both modules keep a drawing's title blocks and frames between calls: what
// they answer follows every change of the drawing and of the current space all the same.
TEST_F(TitleBlocks, KeptTitleBlocksAndFramesFollowTheDrawing) {
  ASSERT_TRUE(kvrxDynamicLinker()->loadModule(KORV_KNVUTIL15, true));
  auto* service = KvNvTitleService::cast(kvrxGetService(KVNV_TITLE_SERVICE_NAME));
  ASSERT_NE(service, nullptr);
  const auto titles = [&] {
    KvNvTitleIterator* it = service->newTitleIterator();
    std::vector<EntityName> out = it ? walk(it) : std::vector<EntityName>{};
    if (it) it->release();
    return out;
  };
  const auto at = [](double x, double y) {
    EntityName frame{};
    EXPECT_EQ(frameAt(x, y, "TIT", frame), 1);
    return frame;
  };
  const EntityName none{0, 0};
  EXPECT_EQ(titles(), (std::vector<EntityName>{titleA, titleB}));
  EXPECT_EQ(at(50, 40), frameA);
  EXPECT_EQ(at(250, 40), frameB);
  // A frame moved.
  KvDbObjectId idA;
  ASSERT_EQ(kvdbGetObjectId(idA, frameA.data()), Kv::eOk);
  {
    KvDbObjectPointer<KvDbEntity> frame(idA, KvDb::kForWrite);
    ASSERT_TRUE(frame);
    ASSERT_EQ(frame->transformBy(KvGeMatrix3d::translation(KvGeVector3d(1000, 0, 0))), Kv::eOk);
  }
  EXPECT_EQ(at(50, 40), none);
  EXPECT_EQ(at(1050, 40), frameA);
  // A frame erased leaves its title block without one, and comes back unerased.
  ASSERT_EQ(kvdbEntDel(frameB.data()), RTNORM);
  EXPECT_EQ(titles(), (std::vector<EntityName>{titleA}));
  EXPECT_EQ(at(250, 40), none);
  ASSERT_EQ(kvdbEntDel(frameB.data()), RTNORM);
  EXPECT_EQ(titles(), (std::vector<EntityName>{titleA, titleB}));
  EXPECT_EQ(at(250, 40), frameB);
  // A title block made later.
  const korvtest::TitleBlock c = korvtest::makeTitleBlock(400, 0, 500, 80);
  EXPECT_EQ(titles(), (std::vector<EntityName>{titleA, titleB, c.title}));
  EXPECT_EQ(at(450, 40), c.frame);
  // In the paper space no title block of the model lies; back in the model they are there.
  resbuf tile{};
  tile.restype = RTSHORT;
  tile.resval.i16 = 0;
  ASSERT_EQ(kvedSetVar("TILEMODE", &tile), RTNORM);
  EXPECT_EQ(titles(), std::vector<EntityName>{});
  EXPECT_EQ(at(250, 40), none);
  tile.resval.i16 = 1;
  ASSERT_EQ(kvedSetVar("TILEMODE", &tile), RTNORM);
  EXPECT_EQ(titles(), (std::vector<EntityName>{titleA, titleB, c.title}));
  EXPECT_EQ(at(250, 40), frameB);
  EXPECT_TRUE(kvrxDynamicLinker()->unloadModule(KORV_KNVUTIL15, true));
}

TEST_F(TitleBlocks, TheDefaultRevisionListGivesTheSixAttributes) {
  char* path = mvl_getdefrevlist();
  ASSERT_NE(path, nullptr);
  MvString name, folder;
  kvnv_rev_split_row_block(path, name, folder);
  mvl_free(path);
  EXPECT_STREQ(name, "mvlrev");
  // The row block comes from the drawing file when the drawing lacks it, with the container;
  // its definitions carry the tags with their widths, as the attributes' writers fit them.
  KvNvRevItemImp row;
  ASSERT_EQ(row.initFromBlock(name, folder), 1);
  EXPECT_TRUE(KvRbChain(kvdbTblSearch("BLOCK", "mvlrev", 0)) != nullptr);
  EXPECT_TRUE(KvRbChain(kvdbTblSearch("BLOCK", "MVLREV0", 0)) != nullptr);
  KvRbChain rowBlock(kvdbTblSearch("BLOCK", "MVLREV1", 0));
  const resbuf* first = rowBlock ? mvl_entassoc(-2, rowBlock.get()) : nullptr;
  ASSERT_NE(first, nullptr);
  std::vector<std::string> tags;
  kds_name e = {first->resval.name[0], first->resval.name[1]};
  do {
    KvRbChain list(kvdbEntGet(e));
    if (std::string(mvl_entassoc(0, list.get())->resval.str) == "ATTDEF") tags.push_back(mvl_entassoc(2, list.get())->resval.str);
  } while (kvdbEntNext(e, e) == RTNORM);
  EXPECT_EQ(tags, (std::vector<std::string>{"MVL-REV-NR{2}", "MVL-REV-DAT{6}", "MVL-REV-TEXT1{43}", "MVL-REV-TEXT2{43}",
                                            "MVL-REV-NAME{7}", "MVL-REV-BLK{6}"}));
  // The row reads the tags without their widths, the prompts translated.
  struct Expected {
    const char* tag;
    const char* prompt;
  };
  for (const Expected& x : {Expected{KVNV_REV_NR, "Revision"}, Expected{KVNV_REV_DAT, "Date"},
                            Expected{KVNV_REV_TEXT1, "Description"}, Expected{KVNV_REV_TEXT2, "Description, second line"},
                            Expected{KVNV_REV_NAME, "Name"}, Expected{KVNV_REV_BLK, "Drawing"}}) {
    SCOPED_TRACE(x.tag);
    KvNvRevAttrib a;
    ASSERT_EQ(row.getAttrib(x.tag, a), 0);
    EXPECT_STREQ(a.getPrompt(), x.prompt);
    EXPECT_STREQ(a.getValue(), "");
    EXPECT_TRUE(a.isEditable());
  }
}

TEST_F(TitleBlocks, TheConfigurationServiceAnswersTheUserName) {
  auto* serviceOf = utility<void*()>("mvlCfgSvc");
  auto* setUser = utility<void(const char*)>("knvutil_test_set_user_name");
  ASSERT_NE(serviceOf, nullptr);
  ASSERT_NE(setUser, nullptr);
  auto* service = static_cast<KnvUtilCfgService*>(serviceOf());
  ASSERT_EQ(mvl_cfgset(nullptr, "mvl@User@UserName", "configured"), 1);
  EXPECT_STREQ(service->textValue("mvl@User@UserName"), "configured");
  setUser("Set by a test");
  EXPECT_STREQ(service->textValue("MVL@USER@USERNAME"), "Set by a test");
  setUser(nullptr);
  EXPECT_STREQ(service->textValue("mvl@User@UserName"), "configured");
  EXPECT_EQ(service->textValue("mvl@User@NoSuchKey"), nullptr);
  EXPECT_EQ(service->textValue(nullptr), nullptr);
}
