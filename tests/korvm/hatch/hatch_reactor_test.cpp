// The reactor of the prepared hatch command, driven by the host command's events: the boundary
// on the contour layer and the 2D-structure service off while prepared; BHATCH's end puts both
// back and queues the product's follow-ups by the way it ended; nested use queues nothing on a
// normal end; other commands leave the reactor alone.
#include "korvm/hatch/hatch_reactor.h"

#include <gtest/gtest.h>

#include <string>

#include "korvane/db/kvdb.h"
#include "korvane/ed/input/kved_input.h"
#include "korvm/app/config_schema.h"
#include "korvm/hatch/hatch_services.h"
#include "mavren/cfg/mvl_cfg.h"
#include "tests/korvm/objects/object_test_support.h"
#include "tests/support/module_fixture.h"
#include "tests/support/sibling_modules.h"
#include "tests/support/struct_service.h"

namespace {

class HatchReactor : public korvtest::ConfiguredModuleTest {
 protected:
  void SetUp() override {
    ConfiguredModuleTest::SetUp();
    modules.load("MVLLAY15", KORV_TEST_LAYER_MODULE);
    structure.setState(5);
    boundary = korvtest::makeLine(0, "WALLS");
  }
  void TearDown() override {
    modules.unloadAll();
    ConfiguredModuleTest::TearDown();
  }
  // Prepares with the boundary line selected.
  int prepare(MvlHtcReactor& r, bool nested) {
    kds_name name = {0, 0}, set = {0, 0};
    EXPECT_EQ(kvdbGetKdsName(name, boundary), Kv::eOk);
    EXPECT_EQ(kvedSSAdd(name, nullptr, set), RTNORM);
    KvRbChain answers(kvutBuildList(RTPICKS, set, RTSTR, "", 0));
    EXPECT_EQ(kvedInputQueue(answers.get()), RTNORM);
    return r.prepare(nested);
  }
  std::string layerOfBoundary() {
    KvDbEntity* e = nullptr;
    EXPECT_EQ(kvdbOpenKvDbEntity(e, boundary, KvDb::kForRead), Kv::eOk);
    const std::string layer = e->layer();
    e->close();
    return layer;
  }
  // The strings queued for the command line since the last call.
  std::string queued() {
    std::string all;
    const auto& strings = doc->pendingStrings();
    for (size_t i = m_seen; i < strings.size(); ++i) all += strings[i];
    m_seen = strings.size();
    return all;
  }
  size_t m_seen = 0;
  korvtest::SiblingModules modules;
  KvKn2dStructEmpty structure;
  korvtest::StructServiceSwap swap{&structure};
  KvDbObjectId boundary;
};

}  // namespace

TEST_F(HatchReactor, TheEndOfBhatchPutsBackAndQueuesTheFollowUps) {
  struct Case {
    const char* what;
    bool nested;
    void (MvlHtcReactor::*event)(const char*);
    const char* queued;
  } const cases[] = {
      {"ended", false, &MvlHtcReactor::commandEnded, "(mvl1un)\nKNASSOHATCH\n"},
      {"cancelled", false, &MvlHtcReactor::commandCancelled, "(mvlerrun)\nKNASSOHATCH\n"},
      {"failed", false, &MvlHtcReactor::commandFailed, "(mvlerrun)\nKNASSOHATCH\n"},
      {"nested, ended", true, &MvlHtcReactor::commandEnded, ""},
      {"nested, cancelled", true, &MvlHtcReactor::commandCancelled, "(mvlerrun)\nKNASSOHATCH\n"},
  };
  for (const Case& c : cases) {
    MvlHtcReactor r;
    ASSERT_EQ(prepare(r, c.nested), MvlHtcReactor::kMoved) << c.what;
    EXPECT_EQ(layerOfBoundary(), "CON1") << c.what;
    EXPECT_EQ(structure.state(), 0) << c.what;
    // Another command leaves it alone.
    (r.*c.event)("LINE");
    EXPECT_EQ(layerOfBoundary(), "CON1") << c.what;
    EXPECT_EQ(queued(), "") << c.what;
    (r.*c.event)("bhatch");
    EXPECT_EQ(layerOfBoundary(), "WALLS") << c.what;
    EXPECT_EQ(structure.state(), 5) << c.what;
    EXPECT_EQ(queued(), c.queued) << c.what;
    EXPECT_EQ(r.flags(), *c.queued ? uint32_t{MvlHtcReactor::kFollowUp} : 0u) << c.what;
    // Once restored, a second end does nothing.
    (r.*c.event)("BHATCH");
    EXPECT_EQ(queued(), "") << c.what;
  }
}

TEST_F(HatchReactor, AFailedPreparationPutsBackAtOnce) {
  // Without contour layers the preparation fails before anything moved; with a cancelled
  // selection nothing moves either. Both leave the service's state as it was.
  MvlHtcReactor r;
  KvRbChain cancel(kvutBuildList(RTSTR, "^C", 0));
  ASSERT_EQ(kvedInputQueue(cancel.get()), RTNORM);
  EXPECT_EQ(r.prepare(false), MvlHtcReactor::kCancelled);
  EXPECT_EQ(structure.state(), 5);
  EXPECT_EQ(r.flags(), 0u);
  modules.unload("MVLLAY15");
  EXPECT_EQ(r.prepare(false), 20);
  EXPECT_EQ(structure.state(), 5);
  EXPECT_EQ(r.flags(), 0u);
  EXPECT_EQ(layerOfBoundary(), "WALLS");
}
