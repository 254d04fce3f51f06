// The command stack and command calls: typed arguments reaching a command's input, unknown
// commands, UNDO's group recording and UNDOCTL, ERASE, command state and the reactors around
// every command; the save commands; script functions run as commands.
#include <filesystem>
#include <functional>
#include <string>
#include <utility>

#include "tests/support/editor_fixture.h"
#include "korvane/db/kvdb.h"
#include "korvane/ed/host_command_measure.h"
#include "korvane/ed/input/kved_input.h"
#include "korvane/ed/host_commands.h"
#include "korvane/lisp/kvlisp.h"
#include "korvane/rx/kvrx_host.h"

namespace {

using Commands = EditorTest;

// What the test command read from its answers.
struct Seen {
  int status[3] = {0, 0, 0};
  int number = 0;
  double point[3] = {0, 0, 0};
  char word[32] = "";
  int16_t cmdactive = 0;
  std::string cmdnames;
};
Seen g_seen;

void readAnswers() {
  g_seen = Seen();
  g_seen.status[0] = kvedGetInt("\nNumber: ", &g_seen.number);
  g_seen.status[1] = kvedGetPoint(nullptr, "\nPoint: ", g_seen.point);
  g_seen.status[2] = kvedGetString(0, "\nWord: ", g_seen.word, sizeof g_seen.word);
  resbuf rb{};
  kvedGetVar("CMDACTIVE", &rb);
  g_seen.cmdactive = rb.resval.i16;
  resbuf names{};
  if (kvedGetVar("CMDNAMES", &names) == RTNORM) {
    g_seen.cmdnames = names.resval.str;
    std::free(names.resval.str);
  }
}

// A session command notes the context it runs in.
bool g_sessionSawApplicationContext = false;
void sessionCommand() { g_sessionSawApplicationContext = kvDocManagerPtr()->isApplicationContext(); }

// A module's command that runs a nested command itself.
void nestedUndo() { kvedCommand(RTSTR, "_.'UNDO", RTSTR, "_MARK", RTNONE); }

struct TestCommands {
  TestCommands() {
    kvedRegCmds()->addCommand("EDTEST", "READANSWERS", "LIESANTWORTEN", KV_CMD_MODAL, &readAnswers);
    kvedRegCmds()->addCommand("EDTEST", "NESTEDUNDO", "NESTEDUNDO", KV_CMD_MODAL, &nestedUndo);
    kvedRegCmds()->addCommand("EDTEST", "SESSIONCMD", "SESSIONCMD", KV_CMD_SESSION, &sessionCommand);
  }
  ~TestCommands() { kvedRegCmds()->removeGroup("EDTEST"); }
};

TEST_F(Commands, TypedArgumentsAreTheCommandsAnswers) {
  TestCommands cmds;
  EventLog log;
  RecordingEditorReactor r(log);
  ScopedReactor<KvEditorReactor, KvEditor> scope(kvedEditor(), &r);
  double pt[3] = {1, 2, 3};
  ASSERT_EQ(kvedCommand(RTSTR, "_READANSWERS", RTSHORT, 7, RT3DPOINT, pt, RTSTR, "abc", RTNONE), RTNORM);
  EXPECT_EQ(g_seen.status[0], RTNORM);
  EXPECT_EQ(g_seen.number, 7);
  EXPECT_EQ(g_seen.status[1], RTNORM);
  EXPECT_DOUBLE_EQ(g_seen.point[0], 1);
  EXPECT_DOUBLE_EQ(g_seen.point[2], 3);
  EXPECT_STREQ(g_seen.word, "abc");
  EXPECT_EQ(g_seen.cmdactive & KV_CMDACTIVE_COMMAND, KV_CMDACTIVE_COMMAND);
  EXPECT_EQ(g_seen.cmdnames, "READANSWERS");
  std::vector<std::string> want = {"commandWillStart(READANSWERS)", "commandEnded(READANSWERS)"};
  EXPECT_EQ(log.lines, want);
  // Afterwards the document is quiet again.
  resbuf rb{};
  ASSERT_EQ(kvedGetVar("CMDACTIVE", &rb), RTNORM);
  EXPECT_EQ(rb.resval.i16 & (KV_CMDACTIVE_COMMAND | KV_CMDACTIVE_TRANSPARENT), 0);
  EXPECT_TRUE(doc->isQuiescent());

  // The same through a chain, by the local name, with answers as texts.
  KvRbChain args(kvutBuildList(RTSTR, "liesantworten", RTSTR, "12", RTSTR, "4,5", RTSTR, "x", 0));
  ASSERT_EQ(kvedCmd(args.get()), RTNORM);
  args.reset();
  EXPECT_EQ(g_seen.number, 12);
  EXPECT_DOUBLE_EQ(g_seen.point[1], 5);
}

TEST_F(Commands, UnknownOrMalformedCallsAnswerAnError) {
  EventLog log;
  RecordingEditorReactor r(log);
  ScopedReactor<KvEditorReactor, KvEditor> scope(kvedEditor(), &r);
  EXPECT_EQ(kvedCommand(RTSTR, "_NOSUCHCOMMAND", RTSTR, "leftover", RTNONE), RTERROR);
  EXPECT_TRUE(log.has("unknownCommand(NOSUCHCOMMAND)"));
  EXPECT_NE(output.text().find("Unknown command \"NOSUCHCOMMAND\""), std::string::npos);
  EXPECT_EQ(kvedInputPendingCount(), 0);  // its answers do not linger
  EXPECT_EQ(kvedCommand(RTSHORT, 1, RTNONE), RTERROR);
  EXPECT_EQ(kvedCmd(nullptr), RTERROR);
  // The host's own commands still work afterwards.
  EXPECT_EQ(kvedCommand(RTSTR, "_.UNDO", RTSTR, "_MARK", RTNONE), RTNORM);
}

TEST_F(Commands, UndoRecordsGroupsAndKeepsUndoctl) {
  EventLog log;
  RecordingEditorReactor r(log);
  ScopedReactor<KvEditorReactor, KvEditor> scope(kvedEditor(), &r);
  auto undoctl = [] {
    resbuf rb{};
    kvedGetVar("UNDOCTL", &rb);
    return rb.resval.i16;
  };
  // Two commands in one call, as a command bracket opens its group.
  ASSERT_EQ(kvedCommand(RTSTR, "_.UNDO", RTSTR, "_A", RTSTR, "_OFF", RTSTR, "_.UNDO", RTSTR, "_BE", RTNONE), RTNORM);
  EXPECT_EQ(undoctl() & (KV_UNDOCTL_ON | KV_UNDOCTL_AUTO | KV_UNDOCTL_GROUP), KV_UNDOCTL_ON | KV_UNDOCTL_GROUP);
  ASSERT_EQ(kvedCommand(RTSTR, "_.UNDO", RTSTR, "_E", RTNONE), RTNORM);
  EXPECT_EQ(undoctl() & KV_UNDOCTL_GROUP, 0);
  ASSERT_EQ(kvedCommand(RTSTR, "_.UNDO", RTSTR, "_E", RTNONE), RTNORM);  // nothing open: no record
  ASSERT_EQ(kvedCommand(RTSTR, "_.UNDO", RTSTR, "_M", RTSTR, "_.UNDO", RTSTR, "_B", RTNONE), RTNORM);
  ASSERT_EQ(kvedCommand(RTSTR, "_.UNDO", RTSHORT, 2, RTNONE), RTNORM);
  ASSERT_EQ(kvedCommand(RTSTR, "_.U", RTNONE), RTNORM);
  std::vector<std::string> want = {"AUTO OFF", "BEGIN", "END", "MARK", "BACK", "NUMBER 2", "NUMBER 1"};
  EXPECT_EQ(doc->undoRecord(), want);
  EXPECT_TRUE(log.has("undoSubcommandBegin"));
  EXPECT_TRUE(log.has("undoSubcommandEnd"));

  // Control One: one command only, no groups; Control None: undo off.
  ASSERT_EQ(kvedCommand(RTSTR, "_.UNDO", RTSTR, "_C", RTSTR, "_O", RTNONE), RTNORM);
  EXPECT_EQ(undoctl() & (KV_UNDOCTL_ON | KV_UNDOCTL_ONE), KV_UNDOCTL_ON | KV_UNDOCTL_ONE);
  ASSERT_EQ(kvedCommand(RTSTR, "_.UNDO", RTSTR, "_C", RTSTR, "_N", RTNONE), RTNORM);
  EXPECT_EQ(undoctl(), 0);
  size_t recorded = doc->undoRecord().size();
  ASSERT_EQ(kvedCommand(RTSTR, "_.UNDO", RTSTR, "_BE", RTNONE), RTNORM);
  EXPECT_EQ(doc->undoRecord().size(), recorded);  // undo off: no group
  ASSERT_EQ(kvedCommand(RTSTR, "_.UNDO", RTSTR, "_C", RTSTR, "_A", RTNONE), RTNORM);
  EXPECT_EQ(undoctl() & KV_UNDOCTL_ON, KV_UNDOCTL_ON);
}

TEST_F(Commands, ACancelledPromptCancelsTheCommand) {
  EventLog log;
  RecordingEditorReactor r(log);
  ScopedReactor<KvEditorReactor, KvEditor> scope(kvedEditor(), &r);
  // UNDO's prompt gets no pending answer and the queue is empty: the prompt is cancelled.
  EXPECT_EQ(kvedCommand(RTSTR, "_.UNDO", RTNONE), RTCAN);
  EXPECT_TRUE(log.has("commandCancelled(UNDO)"));
  EXPECT_TRUE(doc->undoRecord().empty());
  EXPECT_TRUE(doc->isQuiescent());
  // A pause takes the answer from the queue.
  kvedInputQueueText("_BE");
  EXPECT_EQ(kvedCommand(RTSTR, "_.UNDO", RTSTR, "\\", RTNONE), RTNORM);
  ASSERT_EQ(doc->undoRecord().size(), 1u);
  EXPECT_EQ(doc->undoRecord()[0], "BEGIN");
}

TEST_F(Commands, NestedCommandsShowInCmdnamesAndCmdactive) {
  TestCommands cmds;
  struct Watch : KvEditorReactor {
    void commandWillStart(const char* c) override {
      resbuf a{}, n{};
      kvedGetVar("CMDACTIVE", &a);
      kvedGetVar("CMDNAMES", &n);
      seen.push_back(std::string(c) + ":" + std::to_string(a.resval.i16) + ":" + n.resval.str);
      std::free(n.resval.str);
    }
    std::vector<std::string> seen;
  } watch;
  ScopedReactor<KvEditorReactor, KvEditor> scope(kvedEditor(), &watch);
  ASSERT_EQ(kvedCommand(RTSTR, "NESTEDUNDO", RTNONE), RTNORM);
  // Before a command starts, the state is that of the command around it.
  std::vector<std::string> want = {"NESTEDUNDO:0:", "UNDO:1:NESTEDUNDO"};
  EXPECT_EQ(watch.seen, want);
  ASSERT_EQ(doc->undoRecord().size(), 1u);
  EXPECT_EQ(doc->undoRecord()[0], "MARK");
}

// While the host tells of a command, its notice names it by the very name the reactors are
// given and by the command's serial (another command's, nested, between); none stands after.
TEST_F(Commands, TheNoticeOfACommandStandsWhileItIsToldOf) {
  TestCommands cmds;
  struct Watch : KvEditorReactor {
    void note(const char* event, const char* c) {
      const KvEdCommandNotice& notice = kvedCommandNotice();
      seen.push_back(std::string(event) + ":" + c + ":" + (notice.name == c ? "same" : "other") + ":" +
                     std::to_string(notice.length));
      serials.push_back(notice.command);
    }
    void commandWillStart(const char* c) override { note("start", c); }
    void commandEnded(const char* c) override { note("ended", c); }
    std::vector<std::string> seen;
    std::vector<uint64_t> serials;
  } watch;
  ScopedReactor<KvEditorReactor, KvEditor> scope(kvedEditor(), &watch);
  ASSERT_EQ(kvedCommand(RTSTR, "NESTEDUNDO", RTNONE), RTNORM);
  ASSERT_EQ(kvedCommand(RTSTR, "NESTEDUNDO", RTNONE), RTNORM);
  EXPECT_EQ(watch.seen, (std::vector<std::string>{"start:NESTEDUNDO:same:10", "start:UNDO:same:4", "ended:UNDO:same:4",
                                                  "ended:NESTEDUNDO:same:10", "start:NESTEDUNDO:same:10",
                                                  "start:UNDO:same:4", "ended:UNDO:same:4",
                                                  "ended:NESTEDUNDO:same:10"}));
  const std::vector<uint64_t>& s = watch.serials;
  ASSERT_EQ(s.size(), 8u);
  EXPECT_NE(s[0], 0u);
  EXPECT_NE(s[0], s[1]);
  EXPECT_EQ(s[1], s[2]);
  EXPECT_EQ(s[0], s[3]);
  EXPECT_EQ(s, (std::vector<uint64_t>{s[0], s[1], s[1], s[0], s[0], s[1], s[1], s[0]}));
  EXPECT_EQ(kvedCommandNotice().name, nullptr);
  // A command made again under its name is another command.
  auto serialOf = [&](const char* command) {
    watch.serials.clear();
    EXPECT_EQ(kvedCommand(RTSTR, command, RTNONE), RTNORM);
    EXPECT_EQ(watch.serials.size(), 2u);
    return watch.serials.empty() ? 0 : watch.serials.front();
  };
  const uint64_t before = serialOf("SESSIONCMD");
  EXPECT_EQ(serialOf("SESSIONCMD"), before);
  kvedRegCmds()->removeGroup("EDTEST");
  TestCommands again;
  EXPECT_NE(serialOf("SESSIONCMD"), before);
}

// The notices of every command go to the editor reactors that hear them, in their order; a
// reactor taken away during a notice hears no more of it, one added hears the next.
TEST_F(Commands, CommandNoticesGoToTheReactorsThatHearThem) {
  TestCommands cmds;
  struct Watch : KvEditorReactor {
    Watch(std::vector<std::string>& log, std::string name, bool hears)
        : log(log), name(std::move(name)), hears(hears) {}
    bool hearsCommands() const override { return hears; }
    void commandWillStart(const char* c) override {
      log.push_back(name + ":start:" + c);
      if (onStart) onStart();
    }
    void commandEnded(const char* c) override { log.push_back(name + ":ended:" + c); }
    void lispWillStart(const char*) override { log.push_back(name + ":lisp"); }
    std::vector<std::string>& log;
    std::string name;
    bool hears;
    std::function<void()> onStart;
  };
  std::vector<std::string> log;
  Watch first(log, "first", true), deaf(log, "deaf", false);
  Watch third(log, "third", true), late(log, "late", true);
  kvedEditor()->addReactor(&first);
  kvedEditor()->addReactor(&deaf);
  kvedEditor()->addReactor(&third);
  ASSERT_EQ(kvedCommand(RTSTR, "SESSIONCMD", RTNONE), RTNORM);
  EXPECT_EQ(log, (std::vector<std::string>{"first:start:SESSIONCMD", "third:start:SESSIONCMD",
                                           "first:ended:SESSIONCMD", "third:ended:SESSIONCMD"}));
  // It hears the other notices.
  log.clear();
  kvedLispWillStart("(princ)");
  kvedLispEnded(false);
  EXPECT_EQ(log, (std::vector<std::string>{"first:lisp", "deaf:lisp", "third:lisp"}));
  log.clear();
  bool changed = false;
  first.onStart = [&] {
    if (changed) return;
    changed = true;
    kvedEditor()->removeReactor(&third);
    kvedEditor()->addReactor(&late);
  };
  ASSERT_EQ(kvedCommand(RTSTR, "SESSIONCMD", RTNONE), RTNORM);
  EXPECT_EQ(log, (std::vector<std::string>{"first:start:SESSIONCMD", "first:ended:SESSIONCMD",
                                           "late:ended:SESSIONCMD"}));
  kvedEditor()->removeReactor(&late);
  kvedEditor()->removeReactor(&deaf);
  kvedEditor()->removeReactor(&first);
}

TEST_F(Commands, EraseTakesTheSelectedEntitiesAway) {
  double p1[3] = {0, 0, 0}, p2[3] = {1, 1, 0};
  KvRbChain line(kvutBuildList(RTDXF0, "LINE", 10, p1, 11, p2, 0));
  kds_name a = {0, 0}, b = {0, 0};
  ASSERT_EQ(kvdbEntMakeX(line.get(), a), RTNORM);
  ASSERT_EQ(kvdbEntMakeX(line.get(), b), RTNORM);
  line.reset();
  EventLog log;
  RecordingEditorReactor r(log);
  ScopedReactor<KvEditorReactor, KvEditor> scope(kvedEditor(), &r);
  ASSERT_EQ(kvedCommand(RTSTR, "_.ERASE", RTENAME, a, RTSTR, "", RTNONE), RTNORM);
  EXPECT_TRUE(log.has("commandEnded(ERASE)"));
  kds_name next = {0, 0};
  ASSERT_EQ(kvdbEntNext(nullptr, next), RTNORM);  // the walk skips the erased one
  EXPECT_EQ(next[0], b[0]);
  kds_name after = {0, 0};
  EXPECT_NE(kvdbEntNext(next, after), RTNORM);
}

// MEASURE along a line of length 10: points at every multiple of the segment; a segment that
// asks for more points than the limit is refused before any point is made, and the user's break
// cancels the run and leaves no point.
TEST_F(Commands, MeasurePlacesBoundedPointsAndHonoursTheBreak) {
  const double p1[3] = {0, 0, 0}, p2[3] = {10, 0, 0};
  KvRbChain line(kvutBuildList(RTDXF0, "LINE", 10, p1, 11, p2, 0));
  kds_name ent = {0, 0};
  ASSERT_EQ(kvdbEntMakeX(line.get(), ent), RTNORM);
  auto points = [] {
    int n = 0;
    kds_name at = {0, 0};
    for (bool ok = kvdbEntNext(nullptr, at) == RTNORM; ok; ok = kvdbEntNext(at, at) == RTNORM) {
      KvRbChain l(kvdbEntGet(at));
      for (const resbuf* rb = l.get(); rb; rb = rb->next)
        if (rb->restype == 0 && std::string(rb->resval.str) == "POINT") ++n;
    }
    return n;
  };
  struct Case {
    const char* what;
    double length;
    bool userBreak;
    int status;
    int points;
  };
  const Case cases[] = {
      {"three points", 3, false, RTNORM, 3},
      {"a segment too short for the limit", 1e-300, false, RTERROR, 0},
      {"just over the limit", 10.0 / (kKvedMeasureMaxPoints + 1.5), false, RTERROR, 0},
      {"a length that overflows the count", 1e-320, false, RTERROR, 0},
      {"the user's break", 3, true, RTCAN, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const int before = points();
    const double origin[3] = {0, 0, 0};
    KvRbChain args(kvutBuildList(RTSTR, "_.MEASURE", RTLB, RTENAME, ent, RT3DPOINT, origin, RTLE, RTREAL, c.length,
                                 RTNONE));
    output.clear();
    if (c.userBreak) kvedInputRequestBreak();
    EXPECT_EQ(kvedCmd(args.get()), c.status);
    EXPECT_EQ(points() - before, c.points);
    if (c.status == RTERROR) {
      EXPECT_NE(output.text().find("more than 1000000 points"), std::string::npos);
    }
  }
}

TEST_F(Commands, SessionCommandsRunInTheApplicationContextWithoutALock) {
  TestCommands cmds;
  EventLog log;
  RecordingDocReactor r(log);
  ScopedReactor<KvApDocManagerReactor, KvApDocManager> scope(kvDocManagerPtr(), &r);
  ASSERT_EQ(kvedCommand(RTSTR, "SESSIONCMD", RTNONE), RTNORM);
  EXPECT_TRUE(g_sessionSawApplicationContext);
  EXPECT_FALSE(kvDocManagerPtr()->isApplicationContext());
  EXPECT_TRUE(log.lines.empty());
  // A document command locks its document for writing while it runs, then lets go.
  ASSERT_EQ(kvedCommand(RTSTR, "_.UNDO", RTSTR, "_MARK", RTNONE), RTNORM);
  std::string title = doc->docTitle();
  EXPECT_TRUE(log.has("LockChanged(" + title + ",4,UNDO)"));
  EXPECT_EQ(doc->lockMode(), kKvDocLockNotLocked);
}

TEST_F(Commands, CommandStackGroupsAndLookups) {
  KvEdCommandStack* stack = kvedRegCmds();
  EXPECT_TRUE(kvrxSysRegistry()->at("KORV_REGISTERED_COMMANDS")->isKindOf(KvEdCommandStack::desc()));
  EXPECT_NE(stack->lookupGlobalCmd("erase"), nullptr);
  KvEdCommand* made = nullptr;
  ASSERT_TRUE(stack->addCommand("G1", "SHARED", "LOKAL", KV_CMD_TRANSPARENT, &readAnswers, nullptr, 40, nullptr, &made));
  ASSERT_NE(made, nullptr);
  EXPECT_EQ(made->functionCode(), 40);
  EXPECT_FALSE(stack->addCommand("g1", "shared", "x", 0, &readAnswers));  // same group, same name
  EXPECT_FALSE(stack->addCommand("G1", "NOFN", "x", 0, nullptr));
  ASSERT_TRUE(stack->addCommand("G2", "SHARED", "SHARED2", 0, &nestedUndo));
  // The newer group is searched first.
  EXPECT_STREQ(stack->lookupGlobalCmd("shared")->groupName(), "G2");
  EXPECT_STREQ(stack->lookupLocalCmd("lokal")->globalName(), "SHARED");
  EXPECT_TRUE(stack->removeCmd("G2", "SHARED"));
  EXPECT_STREQ(stack->lookupGlobalCmd("SHARED")->groupName(), "G1");
  EXPECT_FALSE(stack->removeCmd("G2", "SHARED"));
  EXPECT_TRUE(stack->removeGroup("G1"));
  EXPECT_EQ(stack->lookupGlobalCmd("SHARED"), nullptr);
}

// The stack finds commands through an index of their names: every change of the stack keeps the
// answers of a walk of the groups (newest group first, in a group the command added first),
// with names compared as the host compares them (ASCII letters without regard to case).
TEST_F(Commands, CommandLookupsFollowEveryChangeOfTheStack) {
  KvEdCommandStack* stack = kvedRegCmds();
  ASSERT_TRUE(stack->addCommand("IX1", "ALPHA", "ERSTE", 0, &readAnswers));
  ASSERT_TRUE(stack->addCommand("IX1", "BETA", "ERSTE", 0, &nestedUndo));  // a local name twice
  ASSERT_TRUE(stack->addCommand("IX2", "ALPHA", "ZWEITE", 0, &nestedUndo));
  ASSERT_TRUE(stack->addCommand("IX3", "GAMMA", "\xc4RGER", 0, &readAnswers));
  struct Lookup {
    const char* name;
    bool local;
    const char* group;   // null: none found
    const char* global;
  };
  auto check = [&](std::initializer_list<Lookup> cases) {
    for (const Lookup& c : cases) {
      KvEdCommand* found = c.local ? stack->lookupLocalCmd(c.name) : stack->lookupGlobalCmd(c.name);
      if (!c.group) {
        EXPECT_EQ(found, nullptr) << c.name;
        continue;
      }
      ASSERT_NE(found, nullptr) << c.name;
      EXPECT_STREQ(found->groupName(), c.group) << c.name;
      EXPECT_STREQ(found->globalName(), c.global) << c.name;
    }
  };
  check({{"alpha", false, "IX2", "ALPHA"},
         {"erste", true, "IX1", "ALPHA"},   // the first added of its group
         {"Zweite", true, "IX2", "ALPHA"},
         {"\xc4rger", true, "IX3", "GAMMA"},  // only ASCII letters fold
         {"\xe4rger", true, nullptr, nullptr},
         {"DELTA", false, nullptr, nullptr}});
  EXPECT_TRUE(stack->removeCmd("IX1", "alpha"));
  check({{"erste", true, "IX1", "BETA"}, {"ALPHA", false, "IX2", "ALPHA"}});
  EXPECT_TRUE(stack->removeGroup("IX2"));
  check({{"alpha", false, nullptr, nullptr}, {"zweite", true, nullptr, nullptr}});
  // A group made again is the newest: it is searched first.
  ASSERT_TRUE(stack->addCommand("IX2", "GAMMA", "GAMMA", 0, &nestedUndo));
  check({{"gamma", false, "IX2", "GAMMA"}});
  // The commands whose function lies in this program go with it; the host's own stay.
  const void* here = kvrxLibraryOf(reinterpret_cast<const void*>(&readAnswers));
  ASSERT_NE(here, nullptr);
  EXPECT_NE(here, kvrxLibraryOf(reinterpret_cast<const void*>(&kvedRegCmds)));
  EXPECT_EQ(stack->lookupGlobalCmd("gamma")->libraryBase(), here);
  const int ours = stack->removeCommandsInLibrary(here);
  EXPECT_GE(ours, 3);  // BETA, GAMMA twice, and this fixture's own commands
  check({{"beta", false, nullptr, nullptr}, {"gamma", false, nullptr, nullptr}, {"erste", true, nullptr, nullptr}});
  EXPECT_NE(stack->lookupGlobalCmd("ERASE"), nullptr);
  for (const std::string& g : stack->groupNames()) EXPECT_TRUE(g.rfind("IX", 0) != 0) << g;
}

// The host's own command found with "." is the one the host registered: when a module takes it
// out of the stack, "." finds none (before, the host kept a pointer to the command it had lost).
TEST_F(Commands, AHostCommandTakenOutOfTheStackIsNoLongerFound) {
  KvEdCommandStack* stack = kvedRegCmds();
  ASSERT_NE(stack->lookupGlobalCmd("REDRAWALL"), nullptr);
  ASSERT_TRUE(stack->removeCmd(KV_HOST_CMD_GROUP, "REDRAWALL"));
  EXPECT_EQ(kvedCommand(RTSTR, "._REDRAWALL", RTNONE), RTERROR);
  EXPECT_NE(output.text().find("Unknown command \"REDRAWALL\""), std::string::npos);
  // Another module's command of that name in the host's group is not the host's own.
  ASSERT_TRUE(stack->addCommand(KV_HOST_CMD_GROUP, "REDRAWALL", "REDRAWALL", 0, &nestedUndo));
  EXPECT_EQ(kvedFindHostCommand("REDRAWALL"), nullptr);
  EXPECT_EQ(kvedHostCommandFunction(stack->lookupGlobalCmd("REDRAWALL")), nullptr);
  EXPECT_NE(kvedHostCommandFunction(kvedFindHostCommand("REDRAW")), nullptr);
}

}  // namespace

namespace {

bool exists(const std::string& path) { return std::filesystem::exists(path); }

}  // namespace

TEST_F(Commands, SaveCommandsAskTheFormatThenTheFileAndSave) {
  std::string dir = ::testing::TempDir() + "korv_save_commands/";
  std::filesystem::remove_all(dir);
  std::filesystem::create_directories(dir);
  // A new drawing has no file yet: QSAVE asks as SAVEAS does, the format first; Enter keeps it.
  output.clear();
  ASSERT_EQ(kvedCommand(RTSTR, "_.QSAVE", RTSTR, "", RTSTR, (dir + "first").c_str(), RTNONE), RTNORM);
  const std::string& shown = output.text();
  size_t format = shown.find(
      "\nCurrent file format: 24 (the host's own drawings)\nEnter file format [4/8/12/24/DXF] <24>: ");
  size_t file = shown.find("\nSave drawing as <");
  ASSERT_NE(format, std::string::npos) << shown;
  ASSERT_NE(file, std::string::npos) << shown;
  EXPECT_LT(format, file);
  EXPECT_EQ(std::string(doc->fileName()), dir + "first.dxf");
  EXPECT_TRUE(exists(dir + "first.dxf"));

  // Now QSAVE saves to the drawing's own file without a question; SAVE asks for the file only.
  output.clear();
  std::filesystem::remove(dir + "first.dxf");
  ASSERT_EQ(kvedCommand(RTSTR, "_.QSAVE", RTNONE), RTNORM);
  EXPECT_TRUE(exists(dir + "first.dxf"));
  EXPECT_EQ(output.text(), "\nSaved " + dir + "first.dxf.\n");
  output.clear();
  ASSERT_EQ(kvedCommand(RTSTR, "_.SAVE", RTSTR, (dir + "second.dxf").c_str(), RTNONE), RTNORM);
  EXPECT_EQ(output.text(), "\nSave drawing as <" + dir + "first.dxf>: \nSaved " + dir + "second.dxf.\n");
  EXPECT_EQ(std::string(doc->docTitle()), "second.dxf");

  // Another drawing's file: No asks for the name again, cancel leaves everything as it was.
  EXPECT_EQ(kvedCommand(RTSTR, "_.SAVEAS", RTSTR, "_DXF", RTSTR, (dir + "first").c_str(), RTSTR, "_N",
                        RTSTR, (dir + "first").c_str(), RTSTR, "^C", RTNONE),
            RTCAN);
  EXPECT_EQ(std::string(doc->docTitle()), "second.dxf");
  ASSERT_EQ(kvedCommand(RTSTR, "_.SAVEAS", RTSTR, "", RTSTR, (dir + "first").c_str(), RTSTR, "_Y", RTNONE),
            RTNORM);
  EXPECT_EQ(std::string(doc->docTitle()), "first.dxf");

  // A file that cannot be written: the command fails, the drawing keeps its file.
  output.clear();
  EXPECT_EQ(kvedCommand(RTSTR, "_.SAVE", RTSTR, (dir + "missing/x").c_str(), RTNONE), RTERROR);
  EXPECT_NE(output.text().find("The drawing was not saved."), std::string::npos) << output.text();
  EXPECT_EQ(std::string(doc->docTitle()), "first.dxf");
  std::filesystem::remove_all(dir);
}

TEST_F(Commands, AWordThatNamesNoCommandRunsItsScriptFunction) {
  EventLog log;
  RecordingEditorReactor r(log);
  ScopedReactor<KvEditorReactor, KvEditor> scope(kvedEditor(), &r);
  ASSERT_TRUE(doc->lispEnv()->evaluate(
      "(defun c:twice (/ n) (setq n (getint \"\\nNumber: \")) (setq twice-seen (list (* 2 n) (getvar \"CMDACTIVE\"))))"));
  // Its prompts take the answers after the word; it runs as script evaluation (CMDACTIVE 32).
  ASSERT_EQ(kvedCommand(RTSTR, "twice", RTSHORT, 21, RTNONE), RTNORM);
  std::string printed;
  ASSERT_TRUE(doc->lispEnv()->evaluate("twice-seen", &printed));
  EXPECT_EQ(printed, "(42 32)");
  EXPECT_TRUE(log.has("lispWillStart((C:twice))")) << ::testing::PrintToString(log.lines);
  // The host's own command (".") and unknown words stay unknown commands.
  EXPECT_EQ(kvedCommand(RTSTR, "_.twice", RTSHORT, 1, RTNONE), RTERROR);
  EXPECT_EQ(kvedCommand(RTSTR, "thrice", RTNONE), RTERROR);
  EXPECT_EQ(kvedInputPendingCount(), 0);
  // A function that fails fails the command, and its answers go with it.
  ASSERT_TRUE(doc->lispEnv()->evaluate("(defun c:broken () (car 1))"));
  EXPECT_EQ(kvedCommand(RTSTR, "broken", RTSTR, "left over", RTNONE), RTERROR);
  EXPECT_EQ(kvedInputPendingCount(), 0);
}

namespace {

// One cancel ends a command with the transparent command or script function typed inside it: the
// outer prompt does not come back to take the answers after the cancel, what the outer command
// made before stays (LINE's first segment), "*Cancel*" is said once and both are told cancelled.
TEST_F(Commands, OneCancelEndsACommandWithItsTransparentOnes) {
  ASSERT_TRUE(doc->lispEnv()->evaluate("(setvar \"OSMODE\" 0) (defun c:pt () (getpoint \"\\nPoint: \"))"));
  struct Case {
    const char* command;
    const char* answers;  // lines queued
    const char* inner;    // the transparent command told cancelled ("" a script function)
    int made;             // entities in the drawing afterwards
  } cases[] = {
      {"_.LINE", "0,0\n10,0\n'ZOOM\n^C\n20,0\n\n", "ZOOM", 1},
      {"_.LINE", "0,0\n10,0\n'pt\n^C\n20,0\n\n", "", 1},
      {"_.LINE", "0,0\n'ZOOM\n^C\n20,0\n\n", "ZOOM", 0},
      {"_.CIRCLE", "'ZOOM\n^C\n5,5\n2\n", "ZOOM", 0},
      {"_.CIRCLE", "5,5\n'pt\n^C\n2\n", "", 0},
  };
  for (const Case& c : cases) {
    ASSERT_TRUE(doc->lispEnv()->evaluate("(command \"_.ERASE\" (ssget \"X\") \"\")"));
    kvedInputClearQueue();
    EventLog log;
    RecordingEditorReactor r(log);
    ScopedReactor<KvEditorReactor, KvEditor> scope(kvedEditor(), &r);
    kvedInputQueueText(c.answers);
    KvHostOutputCapture out;
    EXPECT_EQ(kvedCommand(RTSTR, c.command, RTNONE), RTCAN) << c.command << " " << c.answers;
    std::string made;
    ASSERT_TRUE(doc->lispEnv()->evaluate("(if (ssget \"X\") (sslength (ssget \"X\")) 0)", &made));
    EXPECT_EQ(made, std::to_string(c.made)) << c.command << " " << c.answers;
    const std::string& said = out.text();
    const size_t first = said.find("*Cancel*");
    EXPECT_NE(first, std::string::npos) << said;
    EXPECT_EQ(said.find("*Cancel*", first + 1), std::string::npos) << said;
    const std::string outer = c.command + 2;
    EXPECT_TRUE(log.has("commandCancelled(" + outer + ")")) << c.command << " " << c.answers;
    if (*c.inner) {
      EXPECT_TRUE(log.has(std::string("commandCancelled(") + c.inner + ")")) << c.answers;
    }
    // The answers after the cancel were not taken.
    EXPECT_GT(kvedInputQueuedCount(), 0) << c.command << " " << c.answers;
  }
  kvedInputClearQueue();
}

// A line of words splits around its expressions where the reader ends them: a block comment or
// a string holding parentheses or ";" does not swallow the commands after the expression.
TEST_F(Commands, ALineSplitsAroundExpressionsWhereTheReaderEndsThem) {
  ASSERT_TRUE(doc->lispEnv()->evaluate("(setvar \"OSMODE\" 0)"));
  kvedRunInputLine("_.LINE 0,0 1,1  (setq a ;| ) ( \" |; \"x\") _.LINE 5,5 6,6  (setq b \"; )\") _.LINE 7,7 8,8 \n",
                   false);
  std::string seen;
  ASSERT_TRUE(doc->lispEnv()->evaluate("(list (sslength (ssget \"X\")) a b)", &seen));
  EXPECT_EQ(seen, "(3 \"x\" \"; )\")");
}

}  // namespace

TEST_F(Commands, ATypedScriptCommandsValueShowsOnALineOfItsOwn) {
  struct Case {
    const char* function;
    const char* shown;
  } cases[] = {
      {"(defun c:said () (princ \"\\nNothing is edited.\") nil)", "\nNothing is edited.\nnil\n"},
      {"(defun c:said () (princ \"\\nDone.\\n\") 7)", "\nDone.\n7\n"},
      {"(defun c:said () (princ \"\\nQuiet.\") (princ))", "\nQuiet."},
  };
  for (const Case& c : cases) {
    ASSERT_TRUE(doc->lispEnv()->evaluate(c.function)) << c.function;
    output.clear();
    ASSERT_EQ(kvedCommand(RTSTR, "said", RTNONE), RTNORM) << c.function;
    EXPECT_EQ(output.text(), c.shown) << c.function;
  }
}
