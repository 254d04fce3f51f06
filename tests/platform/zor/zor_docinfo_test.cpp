// Answers left for the toolkit in a document (script input), and KvMe's command data.
#include <string>
#include <vector>

#include "kvme/kvme_command_data.h"
#include "tests/platform/zor/zor_fixture.h"

namespace {

using DocInfo = ZorTest;

// Each row queues "3" and "4" behind the pending answer, so the number left queued shows which
// source was read. "7" is taken and leaves both; "abc" is no integer, so with script error off the
// field goes on to the queue, takes 3 and leaves one.
TEST_F(DocInfo, ScriptInputAnswersFirstThenTheUser) {
  struct Case {
    const char* what;
    const char* pending;  // one typed answer left in the document
    bool scriptError;
    bool cancelReturnsCancel;
    int status;
    int value;
    int leftQueued;  // of the two queued answers "3" and "4"
  } cases[] = {
      {"the script's answer is taken first", "7", false, false, RTNORM, 7, 2},
      {"an unusable answer is refused, the user answers", "abc", false, false, RTNORM, 3, 1},
      {"an unusable answer fails the input with script error on", "abc", true, false, RTERROR, 0, 2},
      {"script answers used up: cancel returns cancel", "abc", false, true, RTCAN, 0, 2},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // The first row leaves both answers queued, and without this they would count in the next one.
    kvedInputClearQueue();
    queue({"3", "4"});
    KvZoDocInfo* info = KvZoDocInfo::getDocInfo(doc);
    ASSERT_NE(info, nullptr);
    KvRbChain left(kvutBuildList(RTSTR, c.pending, 0));
    ASSERT_TRUE(info->setCurrentResbuf(left.get()));
    info->setScriptInput(true);
    info->setScriptError(c.scriptError);
    info->setCancelReturnsCancel(c.cancelReturnsCancel);
    ZO_Int f("N", "MyInt _MyInt", 0, 100);
    ZO_Command cmd("C _C");
    cmd.addField(&f);
    EXPECT_EQ(KvZoDocInfo::current(), nullptr);  // none outside a command's input
    cmd.getUserInput();
    EXPECT_EQ(cmd.getStatus(), c.status);
    // Rows that end in RTERROR or RTCAN have no value to compare; their 0 is a filler.
    if (c.status == RTNORM) {
      EXPECT_EQ(f.getValue(), c.value);
    }
    EXPECT_EQ(kvedInputQueuedCount(), c.leftQueued);
    // A refused answer is used up as well, so it cannot answer a later prompt.
    EXPECT_EQ(info->pendingCount(), 0);
    info->setScriptInput(false);
  }
}

TEST_F(DocInfo, APendingPointIsTheFirstPickOfASelection) {
  kds_name a;
  line(a, 0, 0, 10, 0);
  KvZoDocInfo* info = KvZoDocInfo::getDocInfo(doc);
  // The point lies on the line, halfway along it, so a pick there finds exactly one entity.
  double p[3] = {5, 0, 0};
  KvRbChain left(kvutBuildList(RT3DPOINT, p, 0));
  ASSERT_TRUE(info->setCurrentResbuf(left.get()));
  info->setScriptInput(true);
  ZO_SelectionSet set("Select", "KvNvObjSel _KvNvObjSel", 1, 1, nullptr, 4, 1, 6);
  ZO_Command cmd("KvNvObjSelCmd _KvNvObjSelCmd", ZO_Bitfield::all());
  cmd.addField(&set);
  // The test queues no answer of its own, so the pick has to come from the pending point.
  ASSERT_EQ(cmd.getUserInput(), ZO_Command::kInput);
  ASSERT_EQ(set.getCount(), 1);
  EXPECT_EQ(set.getLastSelection()->getSelectionMethod(), 1);
  double w[3];
  ASSERT_TRUE(set.getLastSelection()->getPickLocation(w));
  EXPECT_EQ(w[0], 5);
  EXPECT_EQ(info->pendingCount(), 0);

  // A chain that holds no answer leaves none.
  KvRbChain bad(kvutBuildList(RTLB, RTSHORT, 1, 0));
  EXPECT_FALSE(info->setCurrentResbuf(bad.get()));
  EXPECT_EQ(info->pendingCount(), 0);
  EXPECT_EQ(KvZoDocInfo::getDocInfo(nullptr), nullptr);
}

TEST(CommandData, IntegersPerCommandStateAndReset) {
  CommandData* data = CommandData::instance();
  data->reset();
  EXPECT_EQ(data->getInt("KNPOWEREDIT"), 0);
  // An unset name also reads as 0; hasInt tells it apart from a stored 0.
  EXPECT_FALSE(data->hasInt("KNPOWEREDIT"));
  // Stored in lower case and read back in upper case: the case of a name does not matter.
  data->setInt("knpoweredit", 3);
  EXPECT_EQ(data->getInt("KNPOWEREDIT"), 3);
  EXPECT_EQ(data->getInt(nullptr), 0);
  data->setState(1);
  data->reset();
  EXPECT_EQ(data->getInt("KNPOWEREDIT"), 0);
  EXPECT_EQ(data->state(), 1);
  // reset() keeps the state, so it has to be put back by hand.
  data->setState(0);
}

}  // namespace
