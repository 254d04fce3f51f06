// The host's undo: the drawing's journal (objects put back whole, with their extended data,
// extension dictionary, owner, erased state and own data; additions taken back; header
// variables), U and UNDO with groups, marks, Back and Control, OOPS, and what the database
// tells its reactors while it undoes.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <functional>
#include <string>
#include <vector>

#include "korvane/db/kvdb.h"
#include "korvane/db/kvdb_undo.h"
#include "korvane/ed/drawing_files.h"
#include "korvane/ed/input/kved_input.h"
#include "korvane/ed/kved.h"
#include "korvane/rx/host_output.h"

namespace {

std::string handleOf(int64_t name) {
  KvDbObjectId id = KvDbObjectId::fromOldId(name);
  return id.isNull() ? "?" : id.handle().text();
}

// A chain as text: "(code value)" per group, names as the handles they name.
std::string text(const resbuf* rb) {
  std::string s;
  char buf[96];
  for (; rb; rb = rb->next) {
    std::string v;
    switch (kvutCodeKind(rb->restype)) {
      case KvRbKind::Real: std::snprintf(buf, sizeof buf, "%.6g", rb->resval.real); v = buf; break;
      case KvRbKind::Point:
        std::snprintf(buf, sizeof buf, "%.6g,%.6g,%.6g", rb->resval.point[0], rb->resval.point[1], rb->resval.point[2]);
        v = buf;
        break;
      case KvRbKind::Short: v = std::to_string(rb->resval.i16); break;
      case KvRbKind::Long: v = std::to_string(rb->resval.i32); break;
      case KvRbKind::Int64: v = std::to_string(rb->resval.i64); break;
      case KvRbKind::Text:
      case KvRbKind::Handle: v = rb->resval.str ? rb->resval.str : ""; break;
      case KvRbKind::Name: v = handleOf(rb->resval.name[0]); break;
      case KvRbKind::Binary: v = std::to_string(rb->resval.bin.len) + " bytes"; break;
      case KvRbKind::None: break;
    }
    // Appended piece by piece: a literal + a string inserts at the front of a temporary, a copy in
    // which GCC 12 at -O3 sees an impossible size (a false -Wstringop-overflow).
    s.append("(").append(std::to_string(rb->restype)).append(" ").append(v).append(")");
  }
  return s;
}

// An entity's whole list with the extended data of every application; "nil" when the name
// names no entity.
std::string dump(const kds_name ent) {
  KvRbChain apps(kvutBuildList(RTSTR, "*", RTNONE));
  KvRbChain list(kvdbEntGetX(ent, apps.get()));
  return list.get() ? text(list.get()) : "nil";
}

// The database's notifications, with whether it was undoing meanwhile.
struct DbLog : KvDbDatabaseReactor {
  std::vector<std::string> lines;
  std::string tag(const KvDbDatabase* db, const KvDbObject* obj) {
    return obj->objectHandle().text() + (db->isUndoing() ? " undoing" : "");
  }
  void objectModified(const KvDbDatabase* db, const KvDbObject* o) override { lines.push_back("modified " + tag(db, o)); }
  void objectErased(const KvDbDatabase* db, const KvDbObject* o, bool e) override {
    lines.push_back(std::string(e ? "erased " : "unerased ") + tag(db, o));
  }
  void objectUnAppended(const KvDbDatabase* db, const KvDbObject* o) override { lines.push_back("unappended " + tag(db, o)); }
  bool has(const std::string& s) const {
    for (const auto& l : lines)
      if (l == s) return true;
    return false;
  }
};

class HostUndo : public ::testing::Test {
 protected:
  void SetUp() override {
    kvedInputSetTerminal(0);
    doc = kvDocManagerPtr()->newDocument();
    ASSERT_NE(doc, nullptr);
    ASSERT_EQ(kvdbRegApp("KTEST"), RTNORM);
  }
  void TearDown() override {
    kvedInputClearQueue();
    kvedInputClearPending();
    kvDocManagerPtr()->closeAll();
  }
  KvDbDatabase* db() { return doc->database(); }
  KvDbUndoController* undo() { return db()->undoController(); }
  // A circle with extended data, made outside any command.
  void circle(kds_name out, double radius, const char* tagText) {
    double c[3] = {radius, 0, 0};
    KvRbChain list(kvutBuildList(RTDXF0, "CIRCLE", 10, c, 40, radius, -3, 1001, "KTEST", 1000, tagText, 1070, 7, 0));
    ASSERT_EQ(kvdbEntMakeX(list.get(), out), RTNORM);
  }
  int run(const char* a, const char* b = nullptr, const char* c = nullptr) {
    if (c) return kvedCommand(RTSTR, a, RTSTR, b, RTSTR, c, RTNONE);
    if (b) return kvedCommand(RTSTR, a, RTSTR, b, RTNONE);
    return kvedCommand(RTSTR, a, RTNONE);
  }
  int16_t undoctl() {
    resbuf rb{};
    kvedGetVar("UNDOCTL", &rb);
    return rb.resval.i16;
  }
  KvHostOutputCapture output;
  KvApDocument* doc = nullptr;
};

// Entity-list shorthands for the changes of the cases.
int modifyRadiusAndXdata(const kds_name e) {
  KvRbChain l(kvdbEntGet(e));
  for (resbuf* r = l.get(); r; r = r->next)
    if (r->restype == 40) r->resval.real = 99;
  KvRbAppender(l).append(kvutBuildList(-3, 1001, "KTEST", 1000, "changed", 1040, 2.5, 0));
  return kvdbEntMod(l.get());
}

int dropXdata(const kds_name e) {
  KvRbChain l(kvdbEntGet(e));
  KvRbAppender(l).append(kvutBuildList(-3, 1001, "KTEST", 0));
  return kvdbEntMod(l.get());
}

// An extension dictionary with an extension record, through the class interface.
int addExtensionRecord(const kds_name e) {
  KvDbObject* obj = nullptr;
  if (kvdbOpenKvDbObject(obj, KvDbObjectId::fromOldId(e[0]), KvDb::kForWrite) != Kv::eOk) return RTERROR;
  obj->createExtensionDictionary();
  KvDbObjectId dictId = obj->extensionDictionary();
  obj->close();
  KvDbDictionary* dict = nullptr;
  if (kvdbOpenObject(dict, dictId, KvDb::kForWrite) != Kv::eOk) return RTERROR;
  auto* rec = new KvDbXrecord;
  KvRbChain data(kvutBuildList(1, "kept", 70, 3, 0));
  rec->setFromRbChain(data.get());
  KvDbObjectId recId;
  Kv::ErrorStatus es = dict->setAt("KTEST_DATA", rec, recId);
  if (es == Kv::eOk) rec->close();
  dict->close();
  return es == Kv::eOk ? RTNORM : RTERROR;
}

}  // namespace

TEST_F(HostUndo, OneUTakesAStepBackWholeWithExtendedData) {
  struct Case {
    const char* what;
    std::function<int(const kds_name)> change;
  } cases[] = {
      {"geometry and extended data", modifyRadiusAndXdata},
      {"extended data removed", dropXdata},
      {"erased", [](const kds_name e) { return kvdbEntDel(e); }},
      {"extension dictionary added", addExtensionRecord},
      {"changed, erased and unerased", [](const kds_name e) {
         modifyRadiusAndXdata(e);
         kvdbEntDel(e);
         return kvdbEntDel(e);
       }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    kds_name e = {0, 0};
    circle(e, 5, c.what);
    std::string before = dump(e);
    ASSERT_NE(before.find("(1000 " + std::string(c.what) + ")"), std::string::npos) << before;
    // The change as one command of its own: a group.
    ASSERT_EQ(run("_.UNDO", "_BE"), RTNORM);
    ASSERT_EQ(c.change(e), RTNORM);
    ASSERT_EQ(run("_.UNDO", "_E"), RTNORM);
    // (An erased entity still answers its list.)
    EXPECT_TRUE(dump(e) != before || KvDbObjectId::fromOldId(e[0]).isErased());
    ASSERT_EQ(run("_.U"), RTNORM);
    EXPECT_EQ(dump(e), before);
    EXPECT_FALSE(KvDbObjectId::fromOldId(e[0]).isErased());
  }
  // The extension dictionary that came with a step went with it.
  kds_name e = {0, 0};
  circle(e, 6, "xdict");
  ASSERT_EQ(run("_.UNDO", "_BE"), RTNORM);
  ASSERT_EQ(addExtensionRecord(e), RTNORM);
  KvDbObjectId dict;
  {
    KvDbObjectPointer<KvDbEntity> ent(KvDbObjectId::fromOldId(e[0]), KvDb::kForRead);
    dict = ent->extensionDictionary();
  }
  ASSERT_TRUE(dict.isResident());
  ASSERT_EQ(run("_.UNDO", "_E"), RTNORM);
  ASSERT_EQ(run("_.U"), RTNORM);
  KvDbObjectPointer<KvDbEntity> ent(KvDbObjectId::fromOldId(e[0]), KvDb::kForRead);
  EXPECT_TRUE(ent->extensionDictionary().isNull());
  EXPECT_FALSE(dict.isResident());
}

TEST_F(HostUndo, AStepOfManyChangesComesBackTogether) {
  kds_name a = {0, 0}, b = {0, 0}, made = {0, 0};
  circle(a, 1, "a");
  circle(b, 2, "b");
  std::string beforeA = dump(a), beforeB = dump(b);
  kds_name last = {0, 0};
  ASSERT_EQ(kvdbEntLast(last), RTNORM);
  ASSERT_EQ(run("_.UNDO", "_BE"), RTNORM);
  ASSERT_EQ(modifyRadiusAndXdata(a), RTNORM);
  ASSERT_EQ(kvdbEntDel(b), RTNORM);
  circle(made, 3, "made");
  // A polyline with its vertices, added and then erased with them.
  KvRbChain pl(kvutBuildList(RTDXF0, "POLYLINE", 66, 1, 0));
  ASSERT_EQ(kvdbEntMakeX(pl.get(), nullptr), RTNORM);
  double v1[3] = {0, 0, 0}, v2[3] = {5, 5, 0};
  KvRbChain vx1(kvutBuildList(RTDXF0, "VERTEX", 10, v1, 0)), vx2(kvutBuildList(RTDXF0, "VERTEX", 10, v2, 0));
  ASSERT_EQ(kvdbEntMakeX(vx1.get(), nullptr), RTNORM);
  ASSERT_EQ(kvdbEntMakeX(vx2.get(), nullptr), RTNORM);
  KvRbChain se(kvutBuildList(RTDXF0, "SEQEND", 0));
  kds_name poly = {0, 0};
  ASSERT_EQ(kvdbEntMakeX(se.get(), poly), RTNORM);
  ASSERT_EQ(run("_.UNDO", "_E"), RTNORM);
  ASSERT_EQ(undo()->stepCount(), 2);  // the setup outside any command, and the group
  ASSERT_EQ(run("_.U"), RTNORM);
  EXPECT_EQ(dump(a), beforeA);
  EXPECT_EQ(dump(b), beforeB);
  EXPECT_EQ(dump(made), "nil");
  kds_name now = {0, 0};
  ASSERT_EQ(kvdbEntLast(now), RTNORM);
  EXPECT_EQ(now[0], last[0]);
  // Taken-back additions are gone for good: no list, no unerase, not walked.
  EXPECT_EQ(kvdbEntDel(made), RTERROR);
  KvDbObject* obj = nullptr;
  EXPECT_NE(kvdbOpenKvDbObject(obj, KvDbObjectId::fromOldId(made[0]), KvDb::kForRead, true), Kv::eOk);
  int walked = 0;
  kds_name w = {0, 0};
  for (int st = kvdbEntNext(nullptr, w); st == RTNORM; st = kvdbEntNext(w, w)) ++walked;
  EXPECT_EQ(walked, 2);
}

TEST_F(HostUndo, NotificationsAsTheHostSendsThemWhileUndoing) {
  kds_name a = {0, 0}, b = {0, 0}, c = {0, 0};
  circle(a, 1, "a");
  circle(b, 2, "b");
  DbLog log;
  db()->addReactor(&log);
  ASSERT_EQ(run("_.UNDO", "_BE"), RTNORM);
  ASSERT_EQ(modifyRadiusAndXdata(a), RTNORM);
  ASSERT_EQ(kvdbEntDel(b), RTNORM);
  circle(c, 3, "c");
  ASSERT_EQ(run("_.UNDO", "_E"), RTNORM);
  EXPECT_FALSE(db()->isUndoing());
  std::string ha = handleOf(a[0]), hb = handleOf(b[0]), hc = handleOf(c[0]);
  EXPECT_TRUE(log.has("erased " + hb));
  log.lines.clear();
  ASSERT_EQ(run("_.U"), RTNORM);
  // Newest change first.
  std::vector<std::string> want = {"unappended " + hc + " undoing", "unerased " + hb + " undoing",
                                   "modified " + ha + " undoing"};
  EXPECT_EQ(log.lines, want);
  EXPECT_FALSE(db()->isUndoing());
  db()->removeReactor(&log);
}

TEST_F(HostUndo, GroupsAreOneStepAndDoNotNest) {
  kds_name a = {0, 0}, b = {0, 0}, c = {0, 0};
  ASSERT_EQ(run("_.UNDO", "_BE"), RTNORM);
  EXPECT_EQ(undoctl() & KV_UNDOCTL_GROUP, KV_UNDOCTL_GROUP);
  circle(a, 1, "a");
  ASSERT_EQ(run("_.UNDO", "_BE"), RTNORM);  // ends the open group where the new one begins
  circle(b, 2, "b");
  circle(c, 3, "c");
  ASSERT_EQ(run("_.UNDO", "_E"), RTNORM);
  EXPECT_EQ(undoctl() & KV_UNDOCTL_GROUP, 0);
  ASSERT_EQ(run("_.U"), RTNORM);
  EXPECT_EQ(dump(b), "nil");
  EXPECT_EQ(dump(c), "nil");
  EXPECT_NE(dump(a), "nil");
  // U with a group open ends it first and takes it back whole.
  ASSERT_EQ(run("_.UNDO", "_BE"), RTNORM);
  ASSERT_EQ(kvdbEntDel(a), RTNORM);
  ASSERT_EQ(run("_.U"), RTNORM);
  EXPECT_EQ(undoctl() & KV_UNDOCTL_GROUP, 0);
  EXPECT_FALSE(KvDbObjectId::fromOldId(a[0]).isErased());
  std::vector<std::string> want = {"BEGIN", "END", "BEGIN", "END", "NUMBER 1", "BEGIN", "NUMBER 1", "END"};
  EXPECT_EQ(doc->undoRecord(), want);
}

TEST_F(HostUndo, MarksAndBack) {
  kds_name a = {0, 0}, b = {0, 0}, c = {0, 0};
  circle(a, 1, "a");
  ASSERT_EQ(run("_.UNDO", "_M"), RTNORM);
  circle(b, 2, "b");
  ASSERT_EQ(run("_.UNDO", "_BE"), RTNORM);
  circle(c, 3, "c");
  ASSERT_EQ(run("_.UNDO", "_E"), RTNORM);
  // A queued answer is the test's, not a question's: Back from a command call never asks.
  kvedInputQueueText("N");
  ASSERT_EQ(run("_.UNDO", "_B"), RTNORM);
  EXPECT_EQ(dump(b), "nil");
  EXPECT_EQ(dump(c), "nil");
  EXPECT_NE(dump(a), "nil");
  EXPECT_FALSE(undo()->hasMark());  // the mark went with it
  // Without a mark, everything.
  ASSERT_EQ(run("_.UNDO", "_B"), RTNORM);
  EXPECT_EQ(dump(a), "nil");
  EXPECT_NE(output.text().find("Everything has been undone."), std::string::npos);
  EXPECT_EQ(kvedInputQueuedCount(), 1);
  kvedInputClearQueue();
  // Nothing left to take back.
  ASSERT_EQ(run("_.UNDO", "_B"), RTNORM);
  EXPECT_NE(output.text().find("Nothing to undo."), std::string::npos);
  // U passes marks by.
  ASSERT_EQ(kvdbRegApp("KTEST"), RTNORM);  // taken back with the first step
  circle(a, 4, "again");
  ASSERT_EQ(run("_.UNDO", "_M"), RTNORM);
  ASSERT_EQ(run("_.U"), RTNORM);
  EXPECT_EQ(dump(a), "nil");
  EXPECT_FALSE(undo()->hasMark());
}

TEST_F(HostUndo, UndoNumberTakesThatManyCommandsBack) {
  kds_name ents[3];
  for (int i = 0; i < 3; ++i) {
    // Each command is a step of its own.
    ASSERT_EQ(run("_.UNDO", "_BE"), RTNORM);
    circle(ents[i], i + 1, "n");
    ASSERT_EQ(run("_.UNDO", "_E"), RTNORM);
  }
  ASSERT_EQ(kvedCommand(RTSTR, "_.UNDO", RTSHORT, 2, RTNONE), RTNORM);
  EXPECT_NE(dump(ents[0]), "nil");
  EXPECT_EQ(dump(ents[1]), "nil");
  ASSERT_EQ(kvedCommand(RTSTR, "_.UNDO", RTSHORT, 5, RTNONE), RTNORM);
  EXPECT_EQ(dump(ents[0]), "nil");
  EXPECT_NE(output.text().find("Everything has been undone."), std::string::npos);
}

TEST_F(HostUndo, AutoMakesOneLineOfInputOneStep) {
  // Two commands in one evaluation at the top level: one step with Auto on, two without.
  for (bool autoOn : {true, false}) {
    SCOPED_TRACE(autoOn ? "Auto on" : "Auto off");
    ASSERT_EQ(run("_.UNDO", "_A", autoOn ? "_ON" : "_OFF"), RTNORM);
    EXPECT_EQ((undoctl() & KV_UNDOCTL_AUTO) != 0, autoOn);
    kds_name a = {0, 0}, b = {0, 0};
    circle(a, 1, "a");
    circle(b, 2, "b");
    kvedLispWillStart("(two-commands)");
    ASSERT_EQ(kvedCommand(RTSTR, "_.ERASE", RTENAME, a, RTSTR, "", RTNONE), RTNORM);
    ASSERT_EQ(kvedCommand(RTSTR, "_.ERASE", RTENAME, b, RTSTR, "", RTNONE), RTNORM);
    kvedLispEnded(false);
    ASSERT_EQ(run("_.U"), RTNORM);
    EXPECT_FALSE(KvDbObjectId::fromOldId(b[0]).isErased());
    EXPECT_EQ(KvDbObjectId::fromOldId(a[0]).isErased(), !autoOn);
  }
  // A line sent to the command line is one line of input as well.
  ASSERT_EQ(run("_.UNDO", "_A", "_ON"), RTNORM);
  kds_name c = {0, 0}, d = {0, 0};
  circle(c, 3, "c");
  circle(d, 4, "d");
  ASSERT_TRUE(kvDocManagerPtr()->sendStringToExecute(doc, "_.ERASE L  _.ERASE L \n", false));
  ASSERT_EQ(kvDocManagerPtr()->runPendingStrings(), 1);
  ASSERT_TRUE(KvDbObjectId::fromOldId(c[0]).isErased());
  ASSERT_TRUE(KvDbObjectId::fromOldId(d[0]).isErased());
  ASSERT_EQ(run("_.U"), RTNORM);
  EXPECT_FALSE(KvDbObjectId::fromOldId(c[0]).isErased());
  EXPECT_FALSE(KvDbObjectId::fromOldId(d[0]).isErased());
}

TEST_F(HostUndo, ControlNoneAndOne) {
  kds_name a = {0, 0}, b = {0, 0}, c = {0, 0};
  circle(a, 1, "a");
  ASSERT_EQ(run("_.UNDO", "_C", "_N"), RTNORM);
  EXPECT_EQ(undoctl(), 0);
  EXPECT_EQ(undo()->stepCount(), 0);  // the journal is dropped
  circle(b, 2, "b");                   // and nothing is recorded
  ASSERT_EQ(run("_.U"), RTNORM);
  EXPECT_NE(output.text().find("UNDO is disabled."), std::string::npos);
  EXPECT_NE(dump(a), "nil");
  EXPECT_NE(dump(b), "nil");
  // Commands run while undo is off leave no step behind either.
  ASSERT_EQ(kvedCommand(RTSTR, "_.ERASE", RTENAME, b, RTSTR, "", RTNONE), RTNORM);
  ASSERT_EQ(kvdbEntDel(b), RTNORM);
  // One: the last step only; no groups, no marks.
  ASSERT_EQ(run("_.UNDO", "_C", "_O"), RTNORM);
  EXPECT_EQ(undoctl(), KV_UNDOCTL_ON | KV_UNDOCTL_ONE);
  EXPECT_EQ(undo()->stepCount(), 0);
  EXPECT_NE(run("_.UNDO", "_BE"), RTNORM);  // UNDO offers Control only
  EXPECT_EQ(undo()->beginGroup(), 1);
  EXPECT_EQ(undoctl() & KV_UNDOCTL_GROUP, 0);
  ASSERT_EQ(kvdbEntDel(a), RTNORM);
  // A command of its own: the last step.
  ASSERT_EQ(kvedCommand(RTSTR, "_.ERASE", RTENAME, b, RTSTR, "", RTNONE), RTNORM);
  EXPECT_EQ(undo()->stepCount(), 1);
  ASSERT_EQ(run("_.U"), RTNORM);
  EXPECT_FALSE(KvDbObjectId::fromOldId(b[0]).isErased());
  EXPECT_TRUE(KvDbObjectId::fromOldId(a[0]).isErased());
  output.clear();
  ASSERT_EQ(run("_.U"), RTNORM);
  EXPECT_NE(output.text().find("Nothing to undo."), std::string::npos);
  // All again: Auto stays as None left it.
  ASSERT_EQ(run("_.UNDO", "_C", "_A"), RTNORM);
  EXPECT_EQ(undoctl(), KV_UNDOCTL_ON);
  circle(c, 3, "c");
  ASSERT_EQ(run("_.U"), RTNORM);
  EXPECT_EQ(dump(c), "nil");
}

TEST_F(HostUndo, OopsBringsBackWhatTheLastEraseTook) {
  kds_name a = {0, 0}, b = {0, 0}, c = {0, 0};
  circle(a, 1, "a");
  circle(b, 2, "b");
  circle(c, 3, "c");
  ASSERT_EQ(kvedCommand(RTSTR, "_.ERASE", RTENAME, a, RTSTR, "", RTNONE), RTNORM);
  ASSERT_EQ(kvedCommand(RTSTR, "_.ERASE", RTENAME, b, RTENAME, c, RTSTR, "", RTNONE), RTNORM);
  DbLog log;
  db()->addReactor(&log);
  ASSERT_EQ(run("_.OOPS"), RTNORM);
  EXPECT_TRUE(KvDbObjectId::fromOldId(a[0]).isErased());  // an earlier ERASE's
  EXPECT_FALSE(KvDbObjectId::fromOldId(b[0]).isErased());
  EXPECT_FALSE(KvDbObjectId::fromOldId(c[0]).isErased());
  EXPECT_TRUE(log.has("unerased " + handleOf(b[0])));
  // OOPS is a step: U erases them again, the next U takes the ERASE back.
  ASSERT_EQ(run("_.U"), RTNORM);
  EXPECT_TRUE(KvDbObjectId::fromOldId(b[0]).isErased());
  ASSERT_EQ(run("_.U"), RTNORM);
  EXPECT_FALSE(KvDbObjectId::fromOldId(b[0]).isErased());
  EXPECT_TRUE(KvDbObjectId::fromOldId(a[0]).isErased());
  // What one ERASE took comes back once.
  ASSERT_EQ(kvedCommand(RTSTR, "_.ERASE", RTENAME, b, RTSTR, "", RTNONE), RTNORM);
  ASSERT_EQ(run("_.OOPS"), RTNORM);
  ASSERT_EQ(kvdbEntDel(b), RTNORM);
  ASSERT_EQ(run("_.OOPS"), RTNORM);
  EXPECT_TRUE(KvDbObjectId::fromOldId(b[0]).isErased());
  db()->removeReactor(&log);
}

TEST_F(HostUndo, NothingToUndoChangesNothing) {
  // What a drawing holds when it is opened is not undone.
  KvApDocument* opened = kvDocManagerPtr()->openDocument(KORV_SOURCE_DIR "/examples/bracket.dxf");
  ASSERT_NE(opened, nullptr);
  auto count = [] {
    int n = 0;
    kds_name w = {0, 0};
    for (int st = kvdbEntNext(nullptr, w); st == RTNORM; st = kvdbEntNext(w, w)) ++n;
    return n;
  };
  int entities = count();
  ASSERT_GT(entities, 0);
  ASSERT_EQ(run("_.U"), RTNORM);
  EXPECT_NE(output.text().find("Nothing to undo."), std::string::npos);
  ASSERT_EQ(kvedCommand(RTSTR, "_.UNDO", RTSHORT, 3, RTNONE), RTNORM);
  EXPECT_EQ(count(), entities);
  EXPECT_EQ(opened->database()->dbmod(), 0);
  EXPECT_EQ(output.text().find("Everything has been undone."), std::string::npos);
}

namespace {
// A module's object class with data of its own, filed through the DWG filer only.
class UndoTestObj : public KvDbObject {
 public:
  static KvRxClass* desc() { return s_class; }
  KvRxClass* isA() const override { return s_class; }
  Kv::ErrorStatus dwgOutFields(KvDbDwgFiler* f) const override {
    if (Kv::ErrorStatus es = KvDbObject::dwgOutFields(f)) return es;
    f->writeInt32(value);
    return f->writeString(label.c_str());
  }
  Kv::ErrorStatus dwgInFields(KvDbDwgFiler* f) override {
    if (Kv::ErrorStatus es = KvDbObject::dwgInFields(f)) return es;
    if (Kv::ErrorStatus es = f->readInt32(&value)) return es;
    return f->readString(&label);
  }
  int32_t value = 0;
  std::string label;
  static KvRxClass* s_class;
};
KvRxClass* UndoTestObj::s_class = nullptr;
}  // namespace

TEST_F(HostUndo, ModuleObjectsAndHeaderVariablesComeBack) {
  UndoTestObj::s_class = kvrxNewClass("UndoTestObj", "KvDbObject",
                                      []() -> KvRxObject* { return new UndoTestObj; }, "UNDOTESTOBJ");
  ASSERT_NE(UndoTestObj::s_class, nullptr);
  auto* obj = new UndoTestObj;
  obj->value = 1;
  obj->label = "first";
  KvDbObjectId id;
  {
    KvDbObjectPointer<KvDbDictionary> nod(db()->namedObjectsDictionaryId(), KvDb::kForWrite);
    ASSERT_EQ(nod->setAt("UNDOTEST", obj, id), Kv::eOk);
    obj->close();
  }
  resbuf size{};
  size.restype = RTREAL;
  size.resval.real = 7.5;
  ASSERT_EQ(run("_.UNDO", "_BE"), RTNORM);
  {
    KvDbObjectPointer<KvDbObject> w(id, KvDb::kForWrite);
    auto* mine = static_cast<UndoTestObj*>(w.get());
    mine->value = 2;
    mine->label = "second";
    ASSERT_EQ(mine->setXData(KvRbChain(kvutBuildList(1001, "KTEST", 1000, "x", 0)).get()), Kv::eOk);
  }
  {
    // Taken out of its dictionary: no owner any more.
    KvDbObjectPointer<KvDbDictionary> nod(db()->namedObjectsDictionaryId(), KvDb::kForWrite);
    ASSERT_EQ(nod->remove("UNDOTEST"), Kv::eOk);
  }
  ASSERT_TRUE(KvDbObjectPointer<KvDbObject>(id, KvDb::kForRead)->ownerId().isNull());
  ASSERT_EQ(kvedSetVar("TEXTSIZE", &size), RTNORM);
  ASSERT_EQ(run("_.UNDO", "_E"), RTNORM);
  ASSERT_EQ(run("_.U"), RTNORM);
  {
    KvDbObjectPointer<KvDbObject> r(id, KvDb::kForRead);
    auto* mine = static_cast<UndoTestObj*>(r.get());
    EXPECT_EQ(mine->value, 1);
    EXPECT_EQ(mine->label, "first");
    EXPECT_EQ(KvRbChain(mine->xData()).get(), nullptr);
    EXPECT_EQ(mine->ownerId(), db()->namedObjectsDictionaryId());
    KvDbObjectPointer<KvDbDictionary> nod(db()->namedObjectsDictionaryId(), KvDb::kForRead);
    EXPECT_TRUE(nod->has(id));
  }
  resbuf now{};
  ASSERT_EQ(kvedGetVar("TEXTSIZE", &now), RTNORM);
  EXPECT_NE(now.resval.real, 7.5);
  kvDocManagerPtr()->closeAll();  // the objects go before their class
  EXPECT_TRUE(kvrxDeleteClass(UndoTestObj::s_class));
}

namespace {

// What the drawing holds: every object there (handle and class), the entities of the walk as
// their lists, and the block table's names.
std::string drawingState(KvDbDatabase* db) {
  std::string s;
  for (const KvDbObjectId& id : db->allObjectIds())
    if (id.isResident() && !id.isErased()) s += id.handle().text() + " " + id.stub()->obj->isA()->name() + "\n";
  kds_name e = {0, 0};
  for (int st = kvdbEntNext(nullptr, e); st == RTNORM; st = kvdbEntNext(e, e)) s += dump(e) + "\n";
  for (KvRbChain rec(kvdbTblNext("BLOCK", 1)); rec; rec.reset(kvdbTblNext("BLOCK", 0))) s += text(rec.get()) + "\n";
  return s;
}

// A line appended to the model space through the class interface.
KvDbObjectId appendLine(KvDbDatabase* db, double y) {
  KvDbObjectPointer<KvDbBlockTableRecord> ms(db->modelSpaceId(), KvDb::kForWrite);
  auto* l = new KvDbLine(KvGePoint3d(0, y, 0), KvGePoint3d(1, y, 0));
  KvDbObjectId id;
  if (!ms || ms->appendKvDbEntity(id, l) != Kv::eOk) {
    delete l;
    return KvDbObjectId();
  }
  l->close();
  return id;
}

}  // namespace

// Objects added one after another are one record of their step; added ones are not taken
// again when they change in it, also past the ranges a step keeps (each added object apart
// from the one before by an id made for a handle); an edit between them keeps its place.
TEST_F(HostUndo, AddedObjectsAreTakenBackLastFirstWithTheEditsBetween) {
  for (const bool apart : {false, true}) {
    SCOPED_TRACE(apart ? "apart" : "one after another");
    kds_name a = {0, 0};
    circle(a, 1, "a");
    const std::string before = drawingState(db());
    const std::string ha = handleOf(a[0]), ms = db()->modelSpaceId().handle().text();
    DbLog log;
    db()->addReactor(&log);
    ASSERT_EQ(run("_.UNDO", "_BE"), RTNORM);
    std::vector<std::string> added;
    for (int i = 0; i < 40; ++i) {
      KvDbObjectId id = appendLine(db(), i);
      ASSERT_FALSE(id.isNull());
      added.push_back(id.handle().text());
      {
        KvDbObjectPointer<KvDbLine> l(id, KvDb::kForWrite);
        ASSERT_TRUE(l);
        l->setEndPoint(KvGePoint3d(2, i, 0));
      }
      if (i == 20) {
        ASSERT_EQ(modifyRadiusAndXdata(a), RTNORM);
      }
      if (apart) db()->getIdForHandle(KvDbHandle(static_cast<uint64_t>(0x70000 + i)), true);
    }
    ASSERT_EQ(run("_.UNDO", "_E"), RTNORM);
    log.lines.clear();
    ASSERT_EQ(run("_.U"), RTNORM);
    // Newest first: the lines after the edit of the circle, the circle, the lines before it,
    // and the model space, opened for the first line; nothing added is put back as it was.
    std::vector<std::string> want;
    for (int i = 39; i > 20; --i) want.push_back("unappended " + added[static_cast<size_t>(i)] + " undoing");
    want.push_back("modified " + ha + " undoing");
    for (int i = 20; i >= 0; --i) want.push_back("unappended " + added[static_cast<size_t>(i)] + " undoing");
    want.push_back("modified " + ms + " undoing");
    EXPECT_EQ(log.lines, want);
    EXPECT_EQ(drawingState(db()), before);
    db()->removeReactor(&log);
    ASSERT_EQ(kvdbEntDel(a), RTNORM);
  }
}

// A drawing loaded as a block in the middle of other edits: undone back to a mark, the drawing
// is the one before the load; back to the mark after it, the one after the load.
TEST_F(HostUndo, ADrawingLoadedAsABlockGoesBackToEachMark) {
  KvDbDatabase side;
  for (int i = 0; i < 300; ++i) ASSERT_FALSE(appendLine(&side, i).isNull());
  kds_name a = {0, 0}, b = {0, 0}, c = {0, 0};
  circle(a, 1, "a");
  ASSERT_EQ(run("_.UNDO", "_M"), RTNORM);
  const std::string before = drawingState(db());
  ASSERT_EQ(run("_.UNDO", "_BE"), RTNORM);
  ASSERT_EQ(modifyRadiusAndXdata(a), RTNORM);
  ASSERT_TRUE(kvedInsertDrawingAsBlock(&side, "LOADED"));
  circle(b, 2, "b");
  ASSERT_EQ(dropXdata(a), RTNORM);
  ASSERT_EQ(run("_.UNDO", "_E"), RTNORM);
  const std::string after = drawingState(db());
  ASSERT_NE(after, before);
  KvRbChain loaded(kvdbTblSearch("BLOCK", "LOADED", 1));
  ASSERT_TRUE(loaded);
  ASSERT_EQ(run("_.UNDO", "_M"), RTNORM);
  circle(c, 3, "c");
  kvedInputQueueText("N");
  ASSERT_EQ(run("_.UNDO", "_B"), RTNORM);
  EXPECT_EQ(drawingState(db()), after);
  ASSERT_EQ(run("_.UNDO", "_B"), RTNORM);
  EXPECT_EQ(drawingState(db()), before);
  EXPECT_EQ(KvRbChain(kvdbTblSearch("BLOCK", "LOADED", 0)).get(), nullptr);
  kvedInputClearQueue();
}
