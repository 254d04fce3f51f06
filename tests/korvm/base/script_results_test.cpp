// The calling convention against the host's script interface: argument fetch, list results,
// the cancel status, and list functions that reach the host.
#include <gtest/gtest.h>

#include <functional>

#include "chain_test_util.h"
#include "korvane/db/kvdb.h"
#include "korvane/ed/input/kved_input.h"
#include "korvane/ed/kved.h"
#include "korvane/ed/kved_script.h"
#include "korvane/rx/host_output.h"
#include "korvm/app/event_dispatcher.h"
#include "korvm/base/rb_list.h"
#include "korvm/input/selection_sets.h"
#include "korvm/base/script_call.h"

namespace {

// What the test handler does when it is called.
std::function<int()> g_body;
// The host wants a plain function, which cannot capture anything, so each test puts its body into
// g_body. With no body set the status is 3, the error.
int testHandler() { return g_body ? g_body() : 3; }

class ScriptHost : public ::testing::Test {
 protected:
  void SetUp() override {
    kvedInputSetTerminal(0);
    doc = kvDocManagerPtr()->newDocument();
    ASSERT_NE(doc, nullptr);
    // The number 7 joins the two registrations: the first gives the script name its number, the
    // second gives that number its function.
    ASSERT_EQ(kvedDefun("tsthandler", 7), RTNORM);
    ASSERT_EQ(kvedRegFunc(testHandler, 7), RTNORM);
  }
  void TearDown() override {
    // The bodies capture locals of the test by reference, and those are gone by now, so the
    // function object must not outlive the test.
    g_body = nullptr;
    kvDocManagerPtr()->closeAll();
    delete mvl_disp_get();
  }
  // Calls the test handler with the arguments (a chain the test keeps); the result chain.
  KvRbChain call(resbuf* argsChain, int* status = nullptr) {
    KvRbChain fn(kvutBuildList(RTSTR, "tsthandler", 0));
    // The arguments are linked behind the name for the call only. They are cut off again below,
    // before fn releases its chain, because the test's own wrapper releases them too.
    fn->next = argsChain;
    resbuf* result = nullptr;
    int st = kvedInvoke(fn.get(), &result);
    if (status) *status = st;
    fn->next = nullptr;
    return KvRbChain(result);
  }
  KvHostOutputCapture output;
  KvApDocument* doc = nullptr;
};

}  // namespace

TEST_F(ScriptHost, GroupListsAreUnwrapped) {
  std::vector<int> seen;
  g_body = [&] {
    // Only the codes are kept, copied while the handler is still running.
    seen = codesOf(mvl_getargs());
    mvl_retnil();
    return 1;
  };
  KvRbChain args(kvutBuildList(RTSTR, "s", RTLB, RTDXF0, "LINE", 8, "0", RTLE, RTLB, RTREAL, 1.0, RTLE, 0));
  call(args.get());
  // The list starting with a group code loses its begin and end and leaves 0 and 8 in line, while
  // the list starting with a real keeps both.
  EXPECT_EQ(seen, (std::vector<int>{RTSTR, 0, 8, RTLB, RTREAL, RTLE}));
  g_body = [&] {
    EXPECT_EQ(mvl_getargs(), nullptr);
    mvl_retnil();
    return 1;
  };
  call(nullptr);
}

TEST_F(ScriptHost, ListResultsKeepTheirElements) {
  struct Case { KvRbChain result; std::vector<int> expected; } cases[] = {
      {KvRbChain(kvutBuildList(RTLB, RTSTR, "a", RTSTR, "b", RTLE, RTLB, RTSTR, "c", RTLE, 0)),
       {RTLB, RTLB, RTSTR, RTSTR, RTLE, RTLB, RTSTR, RTLE, RTLE}},
      {KvRbChain(kvutBuildList(RTLB, RTSTR, "a", RTSTR, "b", RTLE, 0)),
       {RTLB, RTLB, RTSTR, RTSTR, RTLE, RTLE}},
      {KvRbChain(kvutBuildList(RTSTR, "a", RTSTR, "b", 0)), {RTLB, RTSTR, RTSTR, RTLE}},
  };
  // The host's result has one list around whatever was passed: the chain (a b), with its own begin
  // and end, comes back as ((a b)), six elements for four, and two loose strings come back as (a
  // b).
  for (Case& k : cases) {
    resbuf* chain = k.result.get();
    g_body = [&] { return mvl_retlist(chain) == RTNORM ? 1 : 3; };
    KvRbChain got = call(nullptr);
    EXPECT_EQ(codesOf(got.get()), k.expected);
    // The last element must have nothing behind it, so no closing element of the result was left
    // linked to the caller's chain.
    EXPECT_EQ(mvl_endlist(chain)->next, nullptr);  // the chain is the caller's, unchanged
  }
}

TEST_F(ScriptHost, CancelStatusOutsideDialogs) {
  // Without a dialog-driven command (CMDACTIVE bit 8) the status is the plain error.
  EXPECT_EQ(mvl_returnrscan(), 3);
  KvRbChain value;
  ASSERT_EQ(kvedGetSym("mvldclaus", value.out()), RTNORM);
  // The symbol is still nil after the plain error status.
  EXPECT_EQ(value->restype, RTNIL);
}

namespace {

class CommandLog : public MvDispReactor {
 public:
  std::vector<std::string> lines;
  const char* className() const override { return "CommandLog"; }
  void commandWillStart(const char* c) override {
    lines.push_back(std::string("will:") + c);
    // Runs after the line is logged, so the announcement is on record even when the callback
    // removes this reactor.
    if (onWillStart) onWillStart();
  }
  void commandEnded(const char* c) override { lines.push_back(std::string("ended:") + c); }
  std::function<void()> onWillStart;
};

}  // namespace

TEST_F(ScriptHost, InvocationIsAnnouncedAsACommand) {
  CommandLog log;
  mvl_disp_get()->addReactorCurrent(&log, MvDisp::kQEditor, 0.5);
  g_body = [] { mvl_retint(5); return 1; };
  // The prefix "_.-" is dropped from the announced name only. The call itself fails because
  // nothing is defined under the full name, and the end is announced even so.
  struct Case { const char* name; int status; const char* announced; } cases[] = {
      {"tsthandler", RTNORM, "tsthandler"}, {"_.-tsthandler", RTERROR, "tsthandler"}};
  for (const Case& k : cases) {
    log.lines.clear();
    KvRbChain args(kvutBuildList(RTSTR, k.name, 0));
    KvRbChain result;
    EXPECT_EQ(mvl_cmdinvoke(args.get(), result.out()), k.status) << k.name;
    EXPECT_EQ(log.lines, (std::vector<std::string>{std::string("will:") + k.announced,
                                                   std::string("ended:") + k.announced}));
  }
  log.lines.clear();
  KvRbChain notAName(kvutBuildList(RTSHORT, 1, 0));
  KvRbChain result;
  mvl_cmdinvoke(notAName.get(), result.out());
  // A chain that does not begin with a name has nothing to announce.
  EXPECT_TRUE(log.lines.empty());
  // The log is a local, so the dispatcher must let go of it before the test returns.
  mvl_disp_get()->removeReactor(&log, MvDisp::kQAll);
}

TEST_F(ScriptHost, InvocationSurvivesTheEditorQueueEmptying) {
  // The Editor queue's only client goes away while the invocation is announced or while the
  // function runs: the dispatcher's editor reactor goes with it, and nothing calls it after.
  struct Case { const char* label; bool inWillStart; } cases[] = {{"in commandWillStart", true},
                                                                  {"in the function", false}};
  for (const Case& k : cases) {
    CommandLog log;
    mvl_disp_get()->addReactorCurrent(&log, MvDisp::kQEditor, 0.5);
    // Takes the log out of all queues. In the first case this happens inside the reactor's own
    // callback.
    auto leave = [&] { mvl_disp_get()->removeReactor(&log, MvDisp::kQAll); };
    if (k.inWillStart) log.onWillStart = leave;
    g_body = [&] {
      if (!k.inWillStart) leave();
      mvl_retint(1);
      return 1;
    };
    KvRbChain args(kvutBuildList(RTSTR, "tsthandler", 0));
    KvRbChain result;
    EXPECT_EQ(mvl_cmdinvoke(args.get(), result.out()), RTNORM) << k.label;
    // There is no "ended" line in either case, as the log had left before the function returned.
    // The invocation itself still has to succeed.
    EXPECT_EQ(log.lines, (std::vector<std::string>{"will:tsthandler"})) << k.label;
    EXPECT_EQ(mvl_disp_get()->getEditorReactor(), nullptr) << k.label;
  }
}

TEST_F(ScriptHost, SetsFromLists) {
  const double p1[3] = {0, 0, 0}, p2[3] = {1, 1, 0};
  KvRbChain line(kvutBuildList(RTDXF0, "LINE", 10, p1, 11, p2, 0));
  ASSERT_EQ(kvdbEntMake(line.get()), RTNORM);
  kds_name ent;
  ASSERT_EQ(kvdbEntLast(ent), RTNORM);
  KvRbChain names(kvutBuildList(RTSTR, "x", RTENAME, ent, 0));
  kds_name ss = {0, 0};
  EXPECT_EQ(mvl_enamlis2ss(names.get(), ss), 1);
  int32_t n = 0;
  ASSERT_EQ(kvedSSLength(ss, &n), RTNORM);
  // The text element is passed over, and the one entity name makes up the set.
  EXPECT_EQ(n, 1);
  kvedSSFree(ss);
  KvRbChain none(kvutBuildList(RTSTR, "x", 0));
  kds_name empty = {0, 0};
  // A list without names is no failure: the call returns 1 and the set name stays zero, so there
  // is no set to free.
  EXPECT_EQ(mvl_enamlis2ss(none.get(), empty), 1);
  EXPECT_EQ(empty[0], 0);
  EXPECT_EQ(empty[1], 0);
  // Handles that resolve become names; everything else goes.
  KvRbChain got(kvdbEntGet(ent));
  resbuf* handle = mvl_entassoc(5, got.get());
  ASSERT_NE(handle, nullptr);
  resbuf* list = kvutBuildList(5, handle->resval.str, 1005, "FFFFF", RTSHORT, 3, 0);
  // The address of the head is passed because the head may change, so the wrapper takes the list
  // only afterwards. Of three elements one is left: the handle in group 5 resolves, "FFFFF" does
  // not, and the short is no handle.
  EXPECT_EQ(mvl_hlis2elis(&list), 1);
  KvRbChain converted(list);
  ASSERT_EQ(codesOf(list), (std::vector<int>{RTENAME}));
  EXPECT_EQ(list->resval.name[0], ent[0]);
}
