// Selection sets of the input toolkit: the order of their callbacks for picks, windows, the
// pick-first set and cursor samples; selections made from pick information; the entity filter.
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "tests/platform/zor/zor_fixture.h"

namespace {

// Runs selection prompts on queued input and checks which callbacks came, in what order and with
// what result. The base fixture draws three lines and maps them to the letters A, B and C. A
// RecordingSet makes RecordingSelection objects that write into the set's own log, so filter,
// verify, selected and highlight calls end up in one sequence. Picks, points and keywords have to
// be queued before getUserInput, which takes them from the queue. The last test uses the plain
// classes and needs no log.
class Selections : public ZorTest {
 protected:
  void SetUp() override {
    ZorTest::SetUp();
    // A and B run parallel five units apart and C lies well away, so a small box or a single point
    // can hit just one line.
    line(a, 0, 0, 10, 0);
    line(b, 0, 5, 10, 5);
    line(c, 20, 20, 30, 30);
    names[a[0]] = "A";
    names[b[0]] = "B";
    names[c[0]] = "C";
  }
  kds_name a, b, c;
  // Static, as nameOf is called through a plain function pointer. The key is the first element of
  // the entity name, and each SetUp writes the three entries again.
  static inline std::map<int64_t, std::string> names;
  static std::string nameOf(KvDbObjectId id) {
    kds_name n;
    if (kvdbGetKdsName(n, id) != Kv::eOk) return "?";
    auto it = names.find(n[0]);
    return it == names.end() ? "?" : it->second;
  }
};

class RecordingSet;

// Logs each callback and then hands it to the base class, so the toolkit's own verification and
// highlighting still take place. The log belongs to the set, which must outlive any selection or
// copy whose callbacks may run.
class RecordingSelection : public ZO_Selection {
 public:
  explicit RecordingSelection(std::vector<std::string>* log) : m_log(log) {}
  ZO_Selection* copy() const override { return new RecordingSelection(*this); }
  // Writes a line such as "verify A 1 m1": the entity, the flag and the selection method. Under
  // dynamic selection the first entity of the host's set is added.
  int verifyCB(ZO_SelectionSet* set, int flag) override {
    std::string line = "verify " + who() + " " + std::to_string(flag) + " m" + std::to_string(getSelectionMethod());
    kds_name host;
    if (set->isDynamicSelectionState() && set->getHostSelectionSet(host)) {
      kds_name first;
      line += " dynamic";
      if (kvedSSName(host, 0, first) == RTNORM) {
        KvDbObjectId id;
        kvdbGetObjectId(id, first);
        line += " under " + Selections_nameOf(id);
      }
    }
    m_log->push_back(line);
    return ZO_Selection::verifyCB(set, flag);
  }
  void highlightCB(int mode, ZO_SelectionSet* set) override {
    m_log->push_back("highlight " + who() + " " + std::to_string(mode));
    if (mode == 1) setToolTip(("tip " + who()).c_str());
    ZO_Selection::highlightCB(mode, set);
  }
  void selectedCB(ZO_SelectionSet* set) override {
    m_log->push_back("selected " + who());
    ZO_Selection::selectedCB(set);
  }
  // Null until SelectionOrder::SetUp fills it; a callback that ran earlier would call through a
  // null pointer.
  static std::string (*Selections_nameOf)(KvDbObjectId);

 private:
  std::string who() const { return Selections_nameOf(getEntity()); }
  std::vector<std::string>* m_log;
};
std::string (*RecordingSelection::Selections_nameOf)(KvDbObjectId) = nullptr;

class RecordingSet : public ZO_SelectionSet {
 public:
  RecordingSet(const char* keywords, const resbuf* filter = nullptr)
      : ZO_SelectionSet("Select object", keywords, 1, 1, filter, 4, 1, 6) {}
  std::vector<std::string> log;
  // The answer to the next filter call only: 1 accepts the step, 4 refuses it and the set asks
  // again.
  int filterAnswer = 1;
  ZO_Selection* newSelection() override { return new RecordingSelection(&log); }
  // Logs a whole step as one line, so a window over two lines gives "filter A B" before either is
  // verified.
  int filterSelectionsCB(ZO_SelectionList& list) override {
    std::string line = "filter";
    // Appended piece by piece: a literal + a string inserts at the front of a temporary, a copy in
    // which GCC 12 at -O3 sees an impossible size (a false -Wstringop-overflow).
    for (const auto& s : list) line.append(" ").append(RecordingSelection::Selections_nameOf(s->getEntity()));
    log.push_back(line);
    int r = filterAnswer;
    filterAnswer = 1;  // refuse one step only
    return r;
  }
};

class SelectionOrder : public Selections {
 protected:
  void SetUp() override {
    Selections::SetUp();
    RecordingSelection::Selections_nameOf = &Selections::nameOf;
  }
};

TEST_F(SelectionOrder, CallbacksComeInTheToolkitsOrder) {
  double onA[3] = {5, 0, 0}, onB[3] = {5, 5, 0};
  struct Case {
    const char* what;
    std::function<void()> answers;
    bool pickFirst;
    bool dynamic;
    int filterAnswer;
    std::vector<std::string> log;
    // One entry per selection kept: 0 for the pick-first set, 1 a pick, 2 a window, 3 a crossing.
    std::vector<int> methods;
  } cases[] = {
      {"a pick", [&] { kvedInputQueuePick(a, onA); }, false, false, 1, {"filter A", "verify A 1 m1", "selected A"}, {1}},
      {"a window from a point that hits nothing",
       [&] {
         // The box from (-1,-1) to (11,6) encloses A at y 0 and B at y 5; C starts at (20,20),
         // outside it.
         point(-1, -1);
         point(11, 6);
       },
       false, false, 1,
       {"filter A B", "verify A 1 m2", "selected A", "verify B 1 m2", "selected B"}, {2, 2}},
      {"a crossing typed",
       [&] {
         // The box from x 1 to 2 only cuts through A, so it takes the crossing keyword to select
         // it.
         queue({"_C"});
         point(1, -1);
         point(2, 1);
       },
       false, false, 1, {"filter A", "verify A 1 m3", "selected A"}, {3}},
      {"a refused step asks again",
       [&] {
         // The answer 4 refuses this pick, so A is filtered but not verified; the second pick
         // meets the restored answer 1.
         kvedInputQueuePick(a, onA);
         kvedInputQueuePick(b, onB);
       },
       false, false, 4, {"filter A", "filter B", "verify B 1 m1", "selected B"}, {1}},
      {"the pick-first set is the first step", [] {}, true, false, 1, {"filter C", "verify C 0 m0", "selected C"}, {0}},
      {"the pick-first set refused, then a pick",
       [&] { kvedInputQueuePick(b, onB); },
       true, false, 4, {"filter C", "filter B", "verify B 1 m1", "selected B"}, {1}},
      {"cursor samples with dynamic selection",
       [&] {
         // The sample at (5,0) highlights A, (6,0) is still on A and logs nothing, (50,50) ends
         // the highlight and (5,5) starts it on B. The pick ends B's highlight before its step is
         // filtered.
         move(5, 0);
         move(6, 0);
         move(50, 50);
         move(5, 5);
         kvedInputQueuePick(b, onB);
       },
       false, true, 1,
       {"highlight A 1", "highlight A 0", "highlight B 1", "highlight B 0", "filter B", "verify B 1 m1 dynamic under B",
        "selected B"},
       {1}},
      {"cursor samples without dynamic selection call nothing",
       [&] {
         move(5, 0);
         kvedInputQueuePick(a, onA);
       },
       false, false, 1, {"filter A", "verify A 1 m1", "selected A"}, {1}},
  };
  for (const Case& k : cases) {
    SCOPED_TRACE(k.what);
    // Clears the pick-first set, so that one case cannot supply the first step of the next.
    kvedSSSetFirst(nullptr, nullptr);
    if (k.pickFirst) {
      kds_name first;
      ASSERT_EQ(kvedSSAdd(c, nullptr, first), RTNORM);
      ASSERT_EQ(kvedSSSetFirst(first, nullptr), RTNORM);
      // The name can be freed here: the pick-first set still yields C when the prompt runs.
      kvedSSFree(first);
    }
    k.answers();
    RecordingSet set("Last _Last");
    set.filterAnswer = k.filterAnswer;
    set.setDynamicSelection(k.dynamic, 20.0);
    ZO_Command cmd("KvNvObjSelCmd _KvNvObjSelCmd", ZO_Bitfield::all());
    cmd.addField(&set);
    EXPECT_EQ(cmd.getUserInput(), ZO_Command::kInput);
    EXPECT_EQ(set.log, k.log);
    std::vector<int> methods;
    for (int i = 0; i < set.getCount(); ++i) methods.push_back(set.getSelection(i)->getSelectionMethod());
    EXPECT_EQ(methods, k.methods);
    // A leftover would mean that the prompt ended too early, and it would also answer the next
    // case.
    EXPECT_EQ(kvedInputQueuedCount(), 0);
  }
}

TEST_F(SelectionOrder, PickLocationTooltipKeywordAndEmptying) {
  double onA[3] = {4, 0, 0};
  // The cursor passes over B while the pick lands on A, so B's tooltip must be gone afterwards.
  move(5, 5);
  kvedInputQueuePick(a, onA);
  RecordingSet set("Last _Last");
  set.setDynamicSelection(true, 20.0);
  ZO_Command cmd("C _C");
  cmd.addField(&set);
  ASSERT_EQ(cmd.getUserInput(), ZO_Command::kInput);
  ASSERT_EQ(set.getCount(), 1);
  double w[3];
  ASSERT_TRUE(set.getLastSelection()->getPickLocation(w));
  EXPECT_EQ(w[0], 4);
  // The caller owns the copy, and the overridden copy() keeps the derived type.
  std::unique_ptr<ZO_Selection> kept(set.getLastSelection()->copy());
  EXPECT_EQ(kept->getEntity(), set.getLastSelection()->getEntity());
  EXPECT_EQ(dynamic_cast<RecordingSelection*>(kept.get()) != nullptr, true);
  // The tooltip of the entity under the cursor was shown, and went with the cursor.
  EXPECT_STREQ(set.getShownToolTip(), "");
  EXPECT_EQ(set.log.front(), "highlight B 1");

  // The same entity again is refused by the toolkit's verification; a keyword ends the input.
  set.log.clear();
  kvedInputQueuePick(a, onA);
  // A lower-case abbreviation is enough for the keyword, which reports its full text.
  queue({"la"});
  EXPECT_EQ(cmd.getUserInput(), ZO_Command::kInput);
  EXPECT_EQ(cmd.getStatus(), RTKWORD);
  ASSERT_NE(set.getKeyword(), nullptr);
  EXPECT_STREQ(set.getKeyword()->getText(), "Last _Last");
  EXPECT_EQ(set.getCount(), 1);
  set.emptySelectionSet();
  EXPECT_EQ(set.getCount(), 0);
  // Enter with nothing selected: the command is finished; a cancel fails it.
  queue({""});
  EXPECT_EQ(cmd.getUserInput(), ZO_Command::kFinished);
  queue({"^C"});
  EXPECT_EQ(cmd.getUserInput(), ZO_Command::kFailed);
}

TEST_F(Selections, MakeFromPickInformationAndFilterEntity) {
  double onB[3] = {3, 5, 0};
  kds_name ss;
  ASSERT_EQ(kvedSSGet(nullptr, onB, nullptr, nullptr, ss), RTNORM);
  resbuf* info = nullptr;
  ASSERT_EQ(kvedSSNameX(&info, ss, 0, 1), RTNORM);
  KvRbChain owned(info);
  // The index counts from 1: with one entity in the set, 2 gives null, as does a null chain.
  std::unique_ptr<ZO_Selection> sel(ZO_Selection::make(nullptr, info, 1));
  ASSERT_NE(sel, nullptr);
  EXPECT_EQ(nameOf(sel->getEntity()), "B");
  EXPECT_EQ(sel->getSelectionMethod(), 1);
  double w[3];
  ASSERT_TRUE(sel->getPickLocation(w));
  EXPECT_EQ(w[0], 3);
  EXPECT_EQ(w[1], 5);
  EXPECT_EQ(ZO_Selection::make(nullptr, info, 2), nullptr);
  EXPECT_EQ(ZO_Selection::make(nullptr, nullptr, 1), nullptr);
  kvedSSFree(ss);

  KvDbObjectId id;
  ASSERT_EQ(kvdbGetObjectId(id, a), Kv::eOk);
  KvRbChain lines(kvutBuildList(RTDXF0, "LINE", 0));
  KvRbChain circles(kvutBuildList(RTDXF0, "CIRCLE", 0));
  // The "<OR" group is never closed. The filter then fails, and the output names it by the third
  // argument.
  KvRbChain malformed(kvutBuildList(-4, "<OR", RTDXF0, "LINE", 0));
  EXPECT_TRUE(filterEntity(id, nullptr, "none"));
  EXPECT_TRUE(filterEntity(id, lines.get(), "lines"));
  EXPECT_FALSE(filterEntity(id, circles.get(), "circles"));
  output.clear();
  EXPECT_FALSE(filterEntity(id, malformed.get(), "broken"));
  EXPECT_NE(output.text().find("broken"), std::string::npos);
  EXPECT_FALSE(filterEntity(KvDbObjectId(), lines.get(), "lines"));

  // A set with a filter takes only what passes it: the pick of A selects nothing.
  double onA[3] = {5, 0, 0}, startA[3] = {0, 0, 0}, onC[3] = {25, 25, 0};
  kvedInputQueuePick(a, onA);
  kvedInputQueuePick(c, onC);
  // Group 10 is a line's start point: A starts at (0,0,0) and is refused, C starts at (20,20) and
  // passes.
  KvRbChain notA(kvutBuildList(-4, "<NOT", 10, startA, -4, "NOT>", 0));
  ZO_SelectionSet set("Select", "", 1, 1, notA.get(), 4, 1, 6);
  ZO_Command cmd("C _C");
  cmd.addField(&set);
  ASSERT_EQ(cmd.getUserInput(), ZO_Command::kInput);
  ASSERT_EQ(set.getCount(), 1);
  EXPECT_EQ(nameOf(set.getSelection(0)->getEntity()), "C");
}

}  // namespace
