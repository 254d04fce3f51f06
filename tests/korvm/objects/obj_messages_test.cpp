// Object types, their callbacks and the messages that reach them: registration keys, the record
// of native callbacks, the script bridge's association lists and replies, dispatch lists
// (order, skipping, numbers, progress and break, default operations) and the manager's sends.
#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

#include "korvane/db/kvdb.h"
#include "korvane/db/kvdb_curves.h"
#include "korvane/db/kvdb_entity.h"
#include "korvane/ed/kved.h"
#include "korvane/lisp/kvlisp.h"
#include "korvm/app/app_object.h"
#include "korvm/input/selection_sets.h"
#include "korvm/objects/disp_list.h"
#include "korvm/objects/obj_context.h"
#include "korvm/objects/obj_helpers.h"
#include "korvm/objects/obj_manager.h"
#include "kvme/kn2d_struct_service.h"
#include "kvme/kvme_services.h"
#include "tests/korvm/objects/object_test_support.h"
#include "tests/support/struct_service.h"
#include "mavren/mvl_heap.h"
#include "win/kvwin_modules.h"
#include "win/kvwin_system.h"

namespace {

// What a native callback saw.
struct Seen {
  std::string message;
  std::string type;
  KvDbObjectId object;
  // Stays null when the record carries no picked entity, as in a send to a whole set.
  KvDbObjectId picked;
  double pick[3];
  // True when the record names the message's own selection set. The set of an object's members is
  // judged separately through memberCount.
  bool hasSet;
  int memberCount;  // -1: no member set
  int16_t hierarchy;
  int16_t list;
  std::string tag;
  std::string firstKey;  // RS: the first text of the value list
};
// Filled in call order, so an index gives a callback's place in the run. Tests that send several
// messages clear it in between.
std::vector<Seen> g_seen;
// What the next callbacks do: 0 nothing, 1 release the reply chain, 2 cancel.
int g_action = 0;

// Copies what the record holds into g_seen, so that a test can look at it after the send has
// returned. The checks use EXPECT, which lets the callback go on to the action asked for.
void record(const char* tag, KvNvObjCallbackData* d) {
  // The braces zero every field first, so a text, id or number that is not filled in below
  // compares as empty, null or 0.
  Seen s{};
  // A std::string must not be built from a null pointer, so a missing message or type becomes an
  // empty text.
  s.message = d->message ? d->message : "";
  s.type = d->type ? d->type : "";
  kvdbGetObjectId(s.object, d->objectEntity);
  if (d->pickedEntity[0]) kvdbGetObjectId(s.picked, d->pickedEntity);
  std::copy(d->pickPoint, d->pickPoint + 3, s.pick);
  s.hasSet = d->selectionSet[0] != 0;
  s.memberCount = -1;
  int32_t n = 0;
  // The count stays -1 both when the record has no member set and when its length cannot be read;
  // an empty set would give 0.
  if (d->memberSet[0] && kvedSSLength(d->memberSet, &n) == RTNORM) s.memberCount = n;
  s.hierarchy = d->hierarchy;
  s.list = d->listNumber;
  s.tag = tag;
  // The data pointer is untyped and is read as a value list for a rescale alone. The walk ends at
  // the first text that is not empty, so a list starting with "NEWSYMBOLSCALE" leaves that key.
  if (s.message == "RS" && d->data)
    for (const resbuf* rb = static_cast<const resbuf*>(d->data); rb && s.firstKey.empty(); rb = rb->next)
      if (rb->restype == RTSTR) s.firstKey = rb->resval.str;
  g_seen.push_back(s);
  EXPECT_EQ(d->size, static_cast<int32_t>(sizeof(KvNvObjCallbackData)));
  // Each callback must start from status 1, including the second one of the same message.
  EXPECT_EQ(d->status, 1);
  if (g_action == 1) {
    // The local chain takes the reply over and releases it at the end of the block. The record's
    // pointer is set to null so that nobody uses or releases the same chain again; the null is
    // also what the sender sees.
    KvRbChain dropped(d->reply);  // the reply given so far goes
    d->reply = nullptr;
  } else if (g_action == 2) {
    d->status = -5002;
  }
}
void cbA(KvNvObjCallbackData* d) { record("A", d); }
void cbB(KvNvObjCallbackData* d) { record("B", d); }
// Records, keeps the member set it was given, and throws.
kds_name g_thrownMemberSet = {0, 0};
void cbThrow(KvNvObjCallbackData* d) {
  // Recorded before the throw, so that a test can tell a callback that failed from one that was
  // not called.
  record("T", d);
  if (d->memberSet[0]) {
    g_thrownMemberSet[0] = d->memberSet[0];
    g_thrownMemberSet[1] = d->memberSet[1];
  }
  throw std::runtime_error("callback failed");
}

class ObjMessages : public korvtest::ObjectModelTest {
 protected:
  void SetUp() override {
    ObjectModelTest::SetUp();
    mvl_obj_deleteobjectmgr();  // the registry holds the tests' types only, not the built-in ones
    g_seen.clear();
    g_action = 0;
    kvedClearProgressLog();
  }
  static KvDbObjectId line(double y = 0) { return korvtest::makeLine(y); }
  static KvDbObjectId simple(const char* owner, const char* type, double y = 0) {
    return simpleOf(line(y), {owner}, {type});
  }
  // A complex object of new lines; its carrier's id.
  static KvDbObjectId complexOf(const KvNvObjIdArray& members, const char* owner, const char* type, int16_t hier = 1) {
    return ObjectModelTest::complexOf(members, {owner}, {type}, hier);
  }
  // Puts one function into the six slots ES, DS, DG, ER, EE and RS, and into the named slot on
  // request. The rescale end is not set here, so a test of RSE builds its handler by hand. Null
  // owners and types are passed on as they are, which the refusal test relies on. Answers 1 when
  // registered and 0 when refused.
  static int registerC(const char* owner, const char* type, KvNvObjCallback f, int16_t priority = 0,
                       KvRxClass* cls = nullptr, const resbuf* filter = nullptr, bool named = false) {
    KvNvObjTypeRecord::C r;
    r.owner = owner;
    r.type = type;
    r.hostClass = cls;
    r.includeDerived = 1;
    r.filter = filter;
    r.es = r.ds = r.dg = r.er = r.ee = r.rs = f;
    if (named) r.named = f;
    r.priority = priority;
    return mvl_objregister(&r);
  }
  // A failed ASSERT in a helper returns from the helper alone; the calling test goes on with its
  // failure recorded.
  static void setOf(const KvNvObjIdArray& ids, kds_name set) { ASSERT_EQ(idsToSelectionSet(ids, set, true), 1); }
  void lisp(const char* text) { ASSERT_TRUE(doc->lispEnv()->evaluate(text, nullptr)) << text; }
  std::string lispValue(const char* text) {
    std::string out;
    EXPECT_TRUE(doc->lispEnv()->evaluate(text, &out)) << text;
    return out;
  }
};

// Nine registrations are tried and four are accepted. The keys of those four show how owner, type
// or class or filter, actions and priority are put together.
TEST_F(ObjMessages, RegistrationKeysMasksAndRefusals) {
  KvRbChain group0(kvutBuildList(RTDXF0, "CIRCLE", 0));
  // A filter without an entity type text. Its key shows "rb", whereas the filter on CIRCLE shows
  // "0=CIRCLE".
  KvRbChain layerOnly(kvutBuildList(8, "A", 0));
  KvNvObjTypeRecord::Lisp lispRecord;
  lispRecord.owner = "MVL";
  lispRecord.hostClass = KvDbCircle::desc();
  lispRecord.es = "C:ED";
  lispRecord.named = "C:MSG";
  lispRecord.priority = 3;
  EXPECT_EQ(mvl_objpreloadlisp(&lispRecord), 1);
  EXPECT_EQ(mvl_objpreloadlisp(&lispRecord), 0);  // same key
  EXPECT_EQ(registerC("MVX", nullptr, cbA, 0, nullptr, group0.get()), 1);
  EXPECT_EQ(registerC("MVX", nullptr, cbA, 0, nullptr, layerOnly.get()), 1);
  EXPECT_EQ(registerC("MVX", "TYP", cbA, 5), 1);
  // Refused because owner, type, actions and priority give the key of the line above. Another
  // priority would make another key, which other tests use to register two handlers for one type.
  EXPECT_EQ(registerC("MVX", "TYP", cbA, 5), 0);
  EXPECT_EQ(registerC(nullptr, "TYP", cbA), 0);
  EXPECT_EQ(registerC("MVX", nullptr, cbA), 0);  // neither type, class nor filter
  KvNvObjTypeRecord::Lisp noType;
  // An owner and a function are not enough for a script record either: it needs something that
  // says which entities it is for.
  noType.owner = "MVL";
  noType.es = "C:X";
  EXPECT_EQ(mvl_objpreloadlisp(&noType), 0);

  const auto& hs = mgr()->handlers();
  ASSERT_EQ(hs.size(), 4u);
  // The es function gives ES and the named function gives SP; the slots left empty add nothing to
  // the action list.
  EXPECT_EQ(hs[0]->getKey(), std::string("MVL|Rx=") + KvDbCircle::desc()->name() + "|Act=ES,SP|Pr=3");
  EXPECT_EQ(hs[0]->actions(), KVNV_OBJ_OP_EDIT | KVNV_OBJ_OP_NAMED);
  EXPECT_TRUE(hs[0]->scriptCallbacks());
  // The script record did not ask for derived classes, and the handler keeps that.
  EXPECT_FALSE(hs[0]->includeDerived());
  EXPECT_EQ(hs[1]->getKey(), "MVX|0=CIRCLE|Act=ES,DS,DG,ER,EE,RS|Pr=0");
  EXPECT_FALSE(hs[1]->scriptCallbacks());
  EXPECT_EQ(hs[2]->getKey(), "MVX|rb|Act=ES,DS,DG,ER,EE,RS|Pr=0");
  EXPECT_EQ(hs[3]->getKey(), "MVX|TYP|Act=ES,DS,DG,ER,EE,RS|Pr=5");
  EXPECT_EQ(hs[3]->getType(), "TYP");
  EXPECT_EQ(opMaskText(0), "");
  EXPECT_EQ(opMaskText(0xFF), "ES,DS,DG,ER,EE,RS,RSE,SP");
}

TEST_F(ObjMessages, NativeRecordOfAPickAndTheReplyRules) {
  const KvDbObjectId id = simple("MVX", "TYP");
  ASSERT_EQ(registerC("MVX", "TYP", cbA, 10), 1);
  ASSERT_EQ(registerC("MVX", "TYP", cbB, 5), 1);
  // Starts at -1, so the 0 found after the send must have been written by the send.
  int flags = -1;
  // The message is given in lower case and arrives as "ES", so names are put in upper case on the
  // way. The last argument 1 asks for the default operation after the handlers.
  ASSERT_EQ(mgr()->sendMessageToEntity("es", id, KvGePoint3d(1, 2, 3), nullptr, nullptr, &flags, 1), 0);
  EXPECT_EQ(flags, 0);
  ASSERT_EQ(g_seen.size(), 2u);
  EXPECT_EQ(g_seen[0].tag, "A");  // priority 10 before 5
  EXPECT_EQ(g_seen[1].tag, "B");
  EXPECT_EQ(g_seen[0].message, "ES");
  EXPECT_EQ(g_seen[0].type, "TYP");
  EXPECT_EQ(g_seen[0].object, id);
  EXPECT_EQ(g_seen[0].picked, id);
  EXPECT_EQ(g_seen[0].pick[1], 2.0);
  EXPECT_FALSE(g_seen[0].hasSet);
  // As a signed 16-bit value this is -32768, which no live list has: numbering goes from 32766
  // straight to -32767.
  EXPECT_NE(g_seen[0].list, static_cast<int16_t>(0x8000));
  // Released reply chain: the message stops with success; a cancel status stops it too.
  for (int action : {1, 2}) {
    g_seen.clear();
    g_action = action;
    EXPECT_EQ(mgr()->sendMessageToEntity("ES", id, KvGePoint3d(), nullptr, nullptr, &flags, 1), 0);
    // Two handlers are registered for the type, so a single record means that A ended the message
    // before B.
    EXPECT_EQ(g_seen.size(), 1u) << action;
  }
  // Every list has left the registry.
  EXPECT_EQ(kvnvObjDispListCount(), 0u);
}

// A native callback that throws has failed: the message stops answering 100 before the next
// callback, and the record's reply chain and an erase's member set are released all the same
// (the leak check sees the chains; the set is no longer registered).
TEST_F(ObjMessages, ACallbackThatThrowsFailsTheMessageAndReleasesItsRecord) {
  const KvNvObjIdArray members = {line(0), line(1)};
  complexOf(members, "MVX", "CPX");
  ASSERT_EQ(registerC("MVX", "CPX", cbThrow, 10), 1);
  ASSERT_EQ(registerC("MVX", "CPX", cbB, 5), 1);
  int flags = 0;
  // The handler of priority 5 would come second, so the one record checked below shows that the
  // failure kept it from running.
  EXPECT_EQ(mgr()->sendMessageToEntity("ES", members[0], KvGePoint3d(), nullptr, nullptr, &flags, 0), 100);
  ASSERT_EQ(g_seen.size(), 1u);
  EXPECT_EQ(g_seen[0].tag, "T");
  kds_name set = {0, 0};
  setOf(members, set);
  g_seen.clear();
  // Cleared after the pick above, so that a name found after the erase must come from the erase.
  g_thrownMemberSet[0] = g_thrownMemberSet[1] = 0;
  // The answer is not checked here; what counts is that the callback got a member set and that the
  // set is gone afterwards.
  mgr()->sendMessage("ER", set, nullptr, KvDbObjectId(), nullptr, &flags, 0);
  ASSERT_FALSE(g_seen.empty());
  EXPECT_EQ(g_seen[0].memberCount, 2);
  ASSERT_NE(g_thrownMemberSet[0], 0);
  // The copied name is just looked up in the list of live sets; -2 means that it is not found
  // there.
  EXPECT_EQ(mvl_sststinlist(g_thrownMemberSet), -2);
  mvl_ssfree(set);
}

TEST_F(ObjMessages, EraseToASetThenEraseEndAndNoEraseEndForAPick) {
  // Three members, of which two go into the set. The member count of 2 further down therefore
  // comes from the message's entities and not from the whole object.
  const KvNvObjIdArray members = {line(0), line(1), line(2)};
  const KvDbObjectId carrier = complexOf(members, "MVX", "CPX", 4);
  ASSERT_EQ(registerC("MVX", "CPX", cbA), 1);
  kds_name set = {0, 0};
  setOf({members[0], members[1]}, set);
  int flags = 0;
  ASSERT_EQ(mgr()->sendMessage("ER", set, "sender", KvDbObjectId(), nullptr, &flags, 0), 0);
  // One handler yields two calls: the erase itself and then the erase end, which comes without a
  // member set.
  ASSERT_EQ(g_seen.size(), 2u);
  EXPECT_EQ(g_seen[0].message, "ER");
  EXPECT_EQ(g_seen[1].message, "EE");
  EXPECT_EQ(g_seen[0].object, carrier);
  EXPECT_EQ(g_seen[0].hierarchy, 4);
  EXPECT_TRUE(g_seen[0].hasSet);
  EXPECT_EQ(g_seen[0].memberCount, 2);  // the members among the message's entities
  EXPECT_EQ(g_seen[1].memberCount, -1);
  EXPECT_TRUE(g_seen[0].picked.isNull());
  mvl_ssfree(set);

  g_seen.clear();
  ASSERT_EQ(mgr()->sendMessageToEntity("ER", members[2], KvGePoint3d(5, 0, 0), nullptr, nullptr, &flags, 0), 0);
  // The handler's mask holds the erase end as well, yet a pick brings the erase alone.
  ASSERT_EQ(g_seen.size(), 1u);
  EXPECT_EQ(g_seen[0].message, "ER");
  EXPECT_EQ(g_seen[0].picked, members[2]);

  // A rescale of a set ends with the rescale end, for a handler that asks for both.
  const KvNvObjIdArray scaled = {line(3), line(4)};
  const KvDbObjectId other = complexOf(scaled, "MVX", "SCL");
  // The handler is set up by hand because registerC fills no rescale end slot. The mask decides
  // which messages reach the handler, and the callback table decides which function runs, so both
  // must name RS and RSE.
  KvNvObjHandler* h = mgr()->registerHandler("MVXSCL", KVNV_OBJ_OP_RESCALE | KVNV_OBJ_OP_RESCALE_END, 0);
  ASSERT_NE(h, nullptr);
  h->setOwnerType("MVX", "SCL");
  // The braces set all slots to null; the two assigned below are the ones the mask asks for.
  KvNvObjCallback functions[KvNvObj_C_CB::SLOTS] = {};
  functions[KvNvObj_C_CB::RS] = cbA;
  functions[KvNvObj_C_CB::RSE] = cbB;
  h->setReactor(new KvNvObj_C_CB("MVX", "SCL", functions));
  KvNvObjRescaleData scales;
  scales.newSymbolScale = 2;
  // The name was freed after the erase part and is filled here with a new set, which is freed
  // again at the end.
  setOf(scaled, set);
  g_seen.clear();
  ASSERT_EQ(mgr()->sendMessage("RS", set, nullptr, KvDbObjectId(), &scales, &flags, 0), 0);
  ASSERT_EQ(g_seen.size(), 2u);
  EXPECT_EQ(g_seen[0].message, "RS");
  EXPECT_EQ(g_seen[0].firstKey, "NEWSYMBOLSCALE");  // the scales as a value list
  EXPECT_EQ(g_seen[1].message, "RSE");
  // The id is that of the second object's carrier, so the rescale end names the object just as the
  // rescale does.
  EXPECT_EQ(g_seen[1].object, other);
  mvl_ssfree(set);
}

TEST_F(ObjMessages, NamedMessagesWithoutAFunctionGoToTheDefaultCallback) {
  const KvDbObjectId id = simple("MVX", "TYP");
  ASSERT_EQ(registerC("MVX", "TYP", cbA), 1);  // no named function
  int flags = 0;
  // Both sends answer 0 though the handler has no function for named messages, and cbA, which
  // serves the other six slots, is not called in its place.
  EXPECT_EQ(mgr()->sendMessageToEntity("2DSR1", id, KvGePoint3d(), nullptr, nullptr, &flags, 0), 0);
  EXPECT_EQ(mgr()->sendMessageToEntity("UPDATEOBJ", id, KvGePoint3d(), nullptr, nullptr, &flags, 0), 0);
  EXPECT_TRUE(g_seen.empty());
  // A handler whose mask lacks the named bit still runs for its object, not for plain entities.
  const KvDbObjectId plain = line(5);
  ASSERT_EQ(registerC("MVX", nullptr, cbB, 0, KvDbLine::desc()), 1);
  // The list is built directly, without a send, to see its entries. UPDATEOBJ needs the named bit,
  // which this class handler lacks, so no entry is made; the same handler gives one entry for ES
  // below.
  KvNvObjDispListImpl list("UPDATEOBJ", plain, KvGePoint3d(), false);
  ASSERT_EQ(list.build(nullptr, false), 0);
  EXPECT_TRUE(list.entries().empty());
  KvNvObjDispListImpl edit("ES", plain, KvGePoint3d(), false);
  ASSERT_EQ(edit.build(nullptr, false), 0);
  EXPECT_EQ(edit.entries().size(), 1u);
}

TEST_F(ObjMessages, ScriptBridgeAssociationListsByMessage) {
  lisp("(setq *calls* nil *reply* nil)"
       "(defun C:MVLOBJ_LISP_FROM_C (name alist)"
       "  (if (eq (type name) 'STR) (setq *calls* (append *calls* (list (cons name (mapcar 'car alist)))))) *reply*)");
  const KvNvObjIdArray members = {line(0), line(1)};
  complexOf(members, "MVX", "CPX");
  KvNvObjTypeRecord::Lisp r;
  r.owner = "MVX";
  r.type = "CPX";
  r.es = "C:ES";
  r.er = "C:ER";
  r.ee = "C:EE";
  r.rs = "C:RS";
  r.named = "C:MSG";
  ASSERT_EQ(mvl_objpreloadlisp(&r), 1);
  kds_name set = {0, 0};
  setOf(members, set);
  KvNvObjRescaleData scales;
  scales.newSymbolScale = 2;
  // In the value list -1 is shown as T, while the 2 above becomes 2.0 and the two length scales,
  // left as they were, become nil.
  scales.oldSymbolScale = -1;
  KvRbChain data(kvutBuildList(RTLB, RTSHORT, 7, RTLE, 0));
  int flags = 0;
  struct Case {
    const char* message;
    bool toSet;
    void* data;
    const char* keys;
  };
  // A pick carries ENT and PICK, a send to a set carries SENDER. SS comes with erase and rescale
  // of a set, SSOBJ with the erase alone, and DATA stands last when data was passed. The order of
  // the keys is part of the check.
  const Case cases[] = {
      {"ES", false, nullptr, "(\"C:ES\" \"GROUP\" \"HIER\" \"OWNER\" \"ACT\" \"DILI\" \"OPERID\" \"ENT\" \"PICK\" \"SORT\")"},
      {"ER", false, nullptr, "(\"C:ER\" \"GROUP\" \"HIER\" \"OWNER\" \"ACT\" \"DILI\" \"OPERID\" \"ENT\" \"PICK\" \"SORT\")"},
      {"ER", true, nullptr,
       "(\"C:ER\" \"GROUP\" \"HIER\" \"OWNER\" \"ACT\" \"SENDER\" \"DILI\" \"OPERID\" \"SSOBJ\" \"SS\" \"SORT\")"},
      {"RS", true, &scales,
       "(\"C:RS\" \"GROUP\" \"HIER\" \"OWNER\" \"ACT\" \"SENDER\" \"DILI\" \"OPERID\" \"SS\" \"SORT\" \"DATA\")"},
      {"UPDATE", true, data.get(),
       "(\"C:MSG\" \"GROUP\" \"HIER\" \"OWNER\" \"ACT\" \"SENDER\" \"DILI\" \"OPERID\" \"SORT\" \"DATA\")"},
  };
  for (const Case& c : cases) {
    lisp("(setq *calls* nil)");
    if (c.toSet) ASSERT_EQ(mgr()->sendMessage(c.message, set, "ME", KvDbObjectId(), c.data, &flags, 0), 0);
    else ASSERT_EQ(mgr()->sendMessageToEntity(c.message, members[0], KvGePoint3d(1, 1, 0), c.data, nullptr, &flags, 0), 0);
    // Looks at the first call alone, because an erase of a set is followed by a second call for
    // C:EE.
    EXPECT_EQ(lispValue("(car *calls*)"), c.keys) << c.message;
  }
  // The values: the object's group, the pick as a point, the rescale data as its value list.
  lisp("(defun C:MVLOBJ_LISP_FROM_C (name alist) (setq *alist* alist) *reply*)");
  ASSERT_EQ(mgr()->sendMessageToEntity("ES", members[0], KvGePoint3d(1, 2, 0), nullptr, nullptr, &flags, 0), 0);
  EXPECT_EQ(lispValue("(list (cdr (assoc \"OWNER\" *alist*)) (cdr (assoc \"ACT\" *alist*)) (cdr (assoc \"PICK\" *alist*)) "
                      "(type (cdr (assoc \"GROUP\" *alist*))) (cdr (assoc \"HIER\" *alist*)))"),
            "(\"MVX\" \"ES\" (1.0 2.0 0.0) ENAME 1)");
  ASSERT_EQ(mgr()->sendMessage("RS", set, nullptr, KvDbObjectId(), &scales, &flags, 0), 0);
  EXPECT_EQ(lispValue("(cdr (assoc \"DATA\" *alist*))"),
            "((\"NEWSYMBOLSCALE\" 2.0) (\"OLDSYMBOLSCALE\" T) (\"NEWLENGTHSCALE\" nil) (\"OLDLENGTHSCALE\" nil) "
            "(\"CORNERS\" (0.0 0.0 0.0) (0.0 0.0 0.0)))");
  mvl_ssfree(set);
}

// Each reply is tried on two handlers, so the call count tells whether the message went on: 1
// means it ended at the first callback, 2 means it reached both.
TEST_F(ObjMessages, ScriptRepliesStopSucceedOrFlag) {
  // *reply* is evaluated inside the callback, so a case can be a quoted list or an expression such
  // as (princ) that really runs. Calls whose first argument is not a text are not counted.
  lisp("(setq *n* 0)"
       "(defun C:MVLOBJ_LISP_FROM_C (name alist)"
       "  (if (eq (type name) 'STR) (progn (setq *n* (1+ *n*)) (eval *reply*))))");
  const KvDbObjectId id = simple("MVX", "TYP");
  // The differing priorities keep the two keys apart; with equal ones the second registration
  // would be refused.
  for (int16_t priority : {1, 2}) {
    KvNvObjTypeRecord::Lisp r;
    r.owner = "MVX";
    r.type = "TYP";
    r.es = "C:ES";
    r.priority = priority;
    ASSERT_EQ(mvl_objpreloadlisp(&r), 1);
  }
  struct Case {
    const char* reply;
    int result;
    int calls;
    int flags;
  };
  // A DILI entry without a number ends the message with success. A reply that is neither nil nor a
  // list of this kind, such as 7, fails it with 100. With nil, or a list whose DILI has a number,
  // the message goes on, and NOMVLUN sets the flag to 1 when its value is T.
  for (const Case& c : {Case{"'((DILI))", 0, 1, 0}, Case{"'((DILI nil))", 0, 1, 0}, Case{"(princ)", 100, 1, 0},
                        Case{"nil", 0, 2, 0}, Case{"'((DILI 3) (USERDATA (NOMVLUN . T)))", 0, 2, 1},
                        Case{"'((USERDATA (NOMVLUN . nil)))", 0, 2, 0}, Case{"7", 100, 1, 0}}) {
    // The quote stores the reply unevaluated; the bridge function evaluates it at call time. The
    // counter goes back to 0 for each case.
    lisp((std::string("(setq *n* 0 *reply* (quote ") + c.reply + "))").c_str());
    int flags = -1;
    EXPECT_EQ(mgr()->sendMessageToEntity("ES", id, KvGePoint3d(), nullptr, nullptr, &flags, 0), c.result) << c.reply;
    EXPECT_EQ(lispValue("*n*"), std::to_string(c.calls)) << c.reply;
    EXPECT_EQ(flags, c.flags) << c.reply;
  }
  // Without the bridge (no product script layer) no script callback can answer: it counts as
  // not run and the message goes on to its end.
  lisp("(setq C:MVLOBJ_LISP_FROM_C nil)");
  // The null in place of the flags shows that a caller need not ask for them.
  EXPECT_EQ(mgr()->sendMessageToEntity("ES", id, KvGePoint3d(), nullptr, nullptr, nullptr, 0), 0);
}

TEST_F(ObjMessages, OwnersAndTypeDefinitionsAreLoadedOnDemand) {
  // Logs a callback as its bare name and any other request as a pair of number and argument: 1
  // with a list of owners, 2 with a type's load expression. The reply ((DILI)) ends each message
  // at its first callback.
  lisp("(setq *calls* nil)"
       "(defun C:MVLOBJ_LISP_FROM_C (a b)"
       "  (setq *calls* (append *calls* (list (if (eq (type a) 'STR) a (list a b))))) '((DILI)))");
  const KvDbObjectId a = simple("MVZ", "TYP");
  const KvDbObjectId b = simple("MVL", "TYP", 1);
  // This object lies on a line outside the set, so its owner MVA must not appear among the owners
  // asked for.
  std::unique_ptr<KvNvObjObject> o(mgr()->createComplexObject({line(3)}, {"MVA"}, {"K"}, {}, nullptr, nullptr, 1, 0, 0));
  KvNvObjTypeRecord::Lisp r;
  r.owner = "MVZ";
  r.type = "TYP";
  r.es = "C:ES";
  r.autoload = "(load \"mvz-once\")";
  ASSERT_EQ(mvl_objpreloadlisp(&r), 1);
  kds_name set = {0, 0};
  // The object of MVZ is named twice to show that its owner is still asked for once in a send.
  setOf({a, b, a}, set);
  ASSERT_EQ(mgr()->sendMessage("ES", set, nullptr, KvDbObjectId(), nullptr, nullptr, 0), 0);
  // The second send asks for the owners again but does not repeat the type's load expression.
  ASSERT_EQ(mgr()->sendMessage("ES", set, nullptr, KvDbObjectId(), nullptr, nullptr, 0), 0);
  mvl_ssfree(set);
  // The owners once, sorted, MVL left out; the type's expression once; then the callback.
  EXPECT_EQ(lispValue("*calls*"),
            "((1 (\"MVZ\")) (2 \"(load \\\"mvz-once\\\")\") \"C:ES\" (1 (\"MVZ\")) \"C:ES\")");
}

// Four objects under three handlers are matched against one criterion at a time. Each case checks
// the query, the number reported as skipped, the plain entities left and the entries switched off.
TEST_F(ObjMessages, SkipEntriesCriteria) {
  const KvDbObjectId a = simple("MVX", "ONE");
  const KvDbObjectId b = simple("MVY", "TWO", 1);
  const KvDbObjectId c = simple("MVX", "TWO", 2);
  // Has the owner and type of the first object and so shares its handler; the hierarchy of 7 is
  // what sets it apart.
  std::unique_ptr<KvNvObjObject> h(mgr()->createComplexObject({line(4)}, {"MVX"}, {"ONE"}, {}, nullptr, nullptr, 7, 0, 0));
  ASSERT_EQ(registerC("MVX", "ONE", cbA, 1), 1);
  ASSERT_EQ(registerC("MVY", "TWO", cbA, 2), 1);
  ASSERT_EQ(registerC("MVX", "TWO", cbA, 3), 1);
  KvRbChain lines(kvutBuildList(RTT, RTDXF0, "LINE", 0));
  KvRbChain circles(kvutBuildList(RTDXF0, "CIRCLE", 0));
  const int16_t any = KVNV_OBJ_DILI_ANY;
  struct Case {
    const char* name;
    int16_t hierarchy, priority;
    KvDbObjectId id;
    const char* type;
    const char* owner;
    const resbuf* filter;
    int all;
    int count;
    int plainLeft;
  };
  const Case cases[] = {
      {"none", any, any, KvDbObjectId(), nullptr, nullptr, nullptr, 0, 0, 4},
      {"type", any, any, KvDbObjectId(), "two", nullptr, nullptr, 0, 2, 4},
      {"owner", any, any, KvDbObjectId(), nullptr, "mvx", nullptr, 0, 3, 4},
      {"type+owner", any, any, KvDbObjectId(), "TWO", "MVX", nullptr, 0, 1, 4},
      {"priority", any, 2, KvDbObjectId(), nullptr, nullptr, nullptr, 0, 1, 4},
      {"hierarchy", 7, any, KvDbObjectId(), nullptr, nullptr, nullptr, 0, 1, 4},
      {"id", any, any, b, nullptr, nullptr, nullptr, 0, 2, 3},  // the entry and the plain entity
      {"id hier 7", 7, any, b, nullptr, nullptr, nullptr, 0, 0, 4},
      {"filter lines", any, any, KvDbObjectId(), nullptr, nullptr, lines.get(), 0, 3, 4},
      {"filter circles", any, any, KvDbObjectId(), nullptr, nullptr, circles.get(), 0, 0, 4},
      {"all following", any, 2, KvDbObjectId(), nullptr, nullptr, nullptr, 1, -1, 0},
  };
  for (const Case& k : cases) {
    kds_name none = {0, 0};
    // Made anew for each case, since skipping changes the list.
    KvNvObjDispListImpl list("ES", {a, b, c, h->objectId()}, none, nullptr, KvDbObjectId(), false);
    KvNvObjObjectArrayImpl objects;
    objects.addIds({a, b, c, h->objectId()});
    ASSERT_EQ(list.build(&objects, false), 0);
    // Hierarchy order first (the complex object of hierarchy 7 last), then priority.
    ASSERT_EQ(list.entries().size(), 4u);
    int count = k.count;
    if (count < 0) {  // the matching entry and every entry after it
      const auto& es = list.entries();
      // The entries stand as c with priority 3, b with 2, a with 1, then the complex object. The
      // match is at index 1, so 4 - 1 = 3 entries are expected.
      const auto at = std::find_if(es.begin(), es.end(), [&](auto* e) { return e->m_handler->getPriority() == 2; });
      count = static_cast<int>(es.end() - at);
    }
    // Asked before the skip, while all entries are still enabled. It must answer true exactly when
    // the skip will find something.
    EXPECT_EQ(list.queryEntries(k.hierarchy, k.priority, k.id, k.type, k.owner, k.filter), count > 0) << k.name;
    EXPECT_EQ(list.skipEntries(k.hierarchy, k.priority, k.id, k.type, k.owner, k.filter, k.all), count) << k.name;
    EXPECT_EQ(list.plainEntities().size(), static_cast<size_t>(k.plainLeft)) << k.name;
    // A plain entity taken out by its id is counted in the answer too. For the id case 2 - 1
    // leaves one disabled entry. With the "all" flag the plain entities go as well but are not
    // counted, so nothing is subtracted.
    const int plainRemoved = k.all ? 0 : 4 - k.plainLeft;
    EXPECT_EQ(std::count_if(list.entries().begin(), list.entries().end(), [](auto* e) { return !e->m_enabled; }),
              count - plainRemoved)
        << k.name;
  }
  // skipObject of a plain entity takes it out of the default operation.
  kds_name none = {0, 0};
  const KvDbObjectId plain = line(9);
  KvNvObjDispListImpl list("ES", {plain}, none, nullptr, KvDbObjectId(), true);
  EXPECT_EQ(list.skipObject(KvDbObjectId()), 0);
  // The list has not been built, yet its plain entity can already be skipped.
  EXPECT_EQ(list.skipObject(plain), 1);
  EXPECT_TRUE(list.plainEntities().empty());
}

TEST_F(ObjMessages, ListNumbersWrapAndNeverRepeatALiveOne) {
  // The next number is the counter plus one, so -1 makes the first list number 0.
  kvnvObjDispListSetCounter(-1);
  const KvDbObjectId id = line();
  {
    KvNvObjDispListImpl first("ES", id, KvGePoint3d(), false);
    EXPECT_EQ(first.getNumber(), 0);
    EXPECT_EQ(KvNvObjDispListImpl::findList(0), &first);
    kvnvObjDispListSetCounter(32765);
    KvNvObjDispListImpl high("ES", id, KvGePoint3d(), false);
    KvNvObjDispListImpl wrapped("ES", id, KvGePoint3d(), false);
    EXPECT_EQ(high.getNumber(), 32766);
    // After 32766 the count goes on at -32767, leaving out 32767 and -32768.
    EXPECT_EQ(wrapped.getNumber(), -32767);
    // A number still held is passed over.
    kvnvObjDispListSetCounter(-1);
    KvNvObjDispListImpl next("ES", id, KvGePoint3d(), false);
    // The counter would give 0 again, but the first list still holds it, so the next free number
    // is taken.
    EXPECT_EQ(next.getNumber(), 1);
  }
  // The lists above ended with their block, which gave their numbers back. The loop below needs
  // that, as it claims every number.
  EXPECT_EQ(KvNvObjDispListImpl::findList(0), nullptr);
  // With every number held no list is made and a send answers 40.
  std::vector<std::unique_ptr<KvNvObjDispListImpl>> all;
  // 16 bits give 65536 values, and less the two reserved ones 65534 remain. The lists stay alive
  // in the vector, since a destroyed list would free its number.
  for (int i = 0; i < 65534; ++i) all.emplace_back(new KvNvObjDispListImpl("X", KvDbObjectId(), KvGePoint3d(), false));
  std::set<int16_t> numbers;
  for (const auto& l : all) numbers.insert(l->getNumber());
  EXPECT_EQ(numbers.size(), 65534u);
  EXPECT_EQ(numbers.count(KVNV_OBJ_NO_LIST), 0u);
  EXPECT_EQ(numbers.count(KVNV_OBJ_DILI_ANY), 0u);
  // One list more than there are numbers: it is still constructed, but has none.
  KvNvObjDispListImpl none("ES", id, KvGePoint3d(), false);
  EXPECT_FALSE(none.hasNumber());
  EXPECT_EQ(mgr()->sendMessageToEntity("ES", id, KvGePoint3d(), nullptr, nullptr, nullptr, 0), 40);
}

TEST_F(ObjMessages, ProgressMeterAndUserBreakOnALongRun) {
  KvNvObjIdArray ids;
  for (int i = 0; i < 60; ++i) ids.push_back(line(i));
  ASSERT_EQ(registerC("MVX", nullptr, cbA, 0, KvDbLine::desc()), 1);
  KvNvApp* app = mvl_app_get();
  ASSERT_NE(app, nullptr);
  void* const own = app->resourceModule;
  // The meter's text checked below comes from this resource module, so the application is pointed
  // at it for the length of the test.
  app->resourceModule = LoadLibraryA(KORV_LIB_DIR "/KORVMRES.DLL");
  ASSERT_NE(app->resourceModule, nullptr);
  // Its destructor also runs when a failed ASSERT leaves the test early. It frees the module
  // before putting the old handle back.
  struct Restore {
    KvNvApp* app;
    void* own;
    ~Restore() {
      FreeLibrary(app->resourceModule);
      app->resourceModule = own;
    }
  } restore{app, own};
  kds_name none = {0, 0};
  {
    KvNvObjDispListImpl list("ES", ids, none, nullptr, KvDbObjectId(), true);
    ASSERT_EQ(list.build(nullptr, false), 0);
    ASSERT_EQ(list.run(nullptr, nullptr), 0);
  }
  EXPECT_EQ(g_seen.size(), 60u);
  const auto& log = kvedProgressLog();
  ASSERT_GE(log.size(), 3u);
  EXPECT_EQ(log.front().kind, 'S');
  EXPECT_EQ(log.front().text, "Processing objects...");
  EXPECT_EQ(log.front().a, 0);
  EXPECT_EQ(log.front().b, 120);  // entries and plain entities
  EXPECT_EQ(log.back().kind, 'R');
  EXPECT_EQ(std::count_if(log.begin(), log.end(), [](const KvedProgressEvent& e) { return e.kind == 'P'; }), 120);
  // The steps count from 0, so the last of 120 is 119; it stands just before the event that
  // restores the bar.
  EXPECT_EQ(log[log.size() - 2].a, 119);
  EXPECT_FALSE(kvedProgressMeterShown());

  // A break: "No" goes on, "Yes" ends the run with 290 and restores the bar.
  for (int answer : {7, 6}) {
    g_seen.clear();
    kvedClearProgressLog();
    KvNvObjDispListImpl list("ES", ids, none, nullptr, KvDbObjectId(), true);
    ASSERT_EQ(list.build(nullptr, false), 0);
    // The break is pending before the run starts, so the question comes before any callback. That
    // is why Yes leaves no records at all and No leaves all 60.
    kvedInputRequestBreak();
    // Clears the transcript of the pass before, so that the line count below covers one run, and
    // does so before the new answer is queued.
    kvwinResetDialogs();
    kvwinQueueMessageBoxAnswer(answer);
    EXPECT_EQ(list.run(nullptr, nullptr), answer == 6 ? 290 : 0);
    const std::string& shown = kvwinMessageBoxTranscript();
    EXPECT_NE(shown.find("Stop processing the remaining objects?\n"), std::string::npos) << shown;
    EXPECT_EQ(std::count(shown.begin(), shown.end(), '\n'), 1) << shown;  // asked once
    EXPECT_EQ(g_seen.size(), answer == 6 ? 0u : 60u);
    EXPECT_EQ(kvedProgressLog().back().kind, 'R');
  }
  // Small runs show no meter.
  kvedClearProgressLog();
  // 25 entities with one handler make 50 steps, against 120 for the run that shows the meter.
  KvNvObjDispListImpl small("ES", KvNvObjIdArray(ids.begin(), ids.begin() + 25), none, nullptr, KvDbObjectId(), true);
  ASSERT_EQ(small.build(nullptr, false), 0);
  ASSERT_EQ(small.run(nullptr, nullptr), 0);
  EXPECT_TRUE(kvedProgressLog().empty());
}

// With 20 handlers on the same class, opening the entity for each handler would cost 200000 opens.
// The count must stay at one per entity.
TEST_F(ObjMessages, BuildOpensEachPlainEntityOnce) {
  KvNvObjIdArray ids;
  for (int i = 0; i < 10000; ++i) ids.push_back(line(i));
  for (int i = 0; i < 20; ++i) {
    const std::string owner = "MV" + std::to_string(i);
    ASSERT_EQ(registerC(owner.c_str(), nullptr, cbA, static_cast<int16_t>(i), KvDbLine::desc()), 1);
  }
  kds_name none = {0, 0};
  KvNvObjDispListImpl list("ES", ids, none, nullptr, KvDbObjectId(), false);
  // Taken after the lines exist and the list is constructed, so the difference covers the build
  // alone.
  const uint64_t before = kvdbOpenCount();
  ASSERT_EQ(list.build(nullptr, false), 0);
  EXPECT_EQ(kvdbOpenCount() - before, 10000u);
  ASSERT_EQ(list.entries().size(), 200000u);
  // The priority order holds over the whole list: all entries of priority 19 come before those of
  // 18, and so on down to 0.
  EXPECT_EQ(list.entries().front()->m_handler->getPriority(), 19);
  EXPECT_EQ(list.entries().back()->m_handler->getPriority(), 0);
}

TEST_F(ObjMessages, DefaultEraseAndDependentEntities) {
  // The plain entities left after the handlers go in one host erase.
  const KvDbObjectId a = line(0), b = line(1), kept = line(2);
  kds_name set = {0, 0};
  setOf({a, b}, set);
  // No handler is registered, so both entities count as plain. The final 1 asks for the default
  // operation, without which nothing here would erase them.
  ASSERT_EQ(mgr()->sendMessage("ER", set, nullptr, KvDbObjectId(), nullptr, nullptr, 1), 0);
  EXPECT_TRUE(a.isErased());
  EXPECT_TRUE(b.isErased());
  EXPECT_FALSE(kept.isErased());
  mvl_ssfree(set);

  // GET_DEP_ENTS with the default flag appends the members of the entities' complex objects once.
  const KvNvObjIdArray members = {line(5), line(6)};
  complexOf(members, "MVX", "CPX");
  KvNvObjDepEntsData record;
  // One member is already in the record, to show that it is not added again: the other is appended
  // behind it.
  record.dependents = {members[1]};
  kds_name none = {0, 0};
  KvNvObjDispListImpl list("get_dep_ents", {members[0]}, none, nullptr, KvDbObjectId(), true);
  ASSERT_EQ(list.build(nullptr, false), 0);
  ASSERT_EQ(list.run(&record, nullptr), 0);
  EXPECT_EQ(record.dependents, (KvNvObjIdArray{members[1], members[0]}));

  // Through the manager: entities without objects have no dependents.
  KvNvObjIdArray out;
  EXPECT_EQ(mgr()->getDependentEntities({kept}, out, "ES"), 0);
  EXPECT_TRUE(out.empty());
  // An empty list of entities is refused as a bad argument, unlike the call above, where an entity
  // simply has no dependents.
  EXPECT_EQ(mgr()->getDependentEntities({}, out, "ES"), KVNV_OBJ_BAD_ARGUMENT);
  EXPECT_EQ(mgr()->getDependentEntities({members[0]}, out, "ES"), 0);
  // The answer holds the entity that was asked about as well, being a member of the complex object
  // itself.
  EXPECT_EQ(out, members);
}

// A 2D-structure service that wants the dependent entities.
class DependentsStruct : public KvKn2dStructEmpty {
 public:
  DependentsStruct() {
    setSelectionMask(0);
    setClearState(false);
  }
  bool ignoresDependents() const override { return false; }
  // Keeps the entities in the order they arrive, repeats included, so that the comparison with the
  // members would show either.
  void takeDependent(KvDbObjectId entity) override { taken.push_back(entity); }
  KvNvObjIdArray taken;
};

TEST_F(ObjMessages, DependentEntitiesGoToTheStructureService) {
  ASSERT_NE(KvImService::cast(kvrxGetService(KN2D_STRUCT_SERVICE_NAME)), nullptr);
  // Declared before the swap, so it is destroyed after it and outlives its time as the active
  // service.
  DependentsStruct fake;
  korvtest::StructServiceSwap swap(&fake);
  const KvNvObjIdArray members = {line(0), line(1)};
  complexOf(members, "MVX", "CPX");
  kds_name set = {0, 0};
  // One member is enough: both members are expected at the service, found through the complex
  // object they share.
  setOf({members[0]}, set);
  // Edit, copy, rescale, erase and UPDATEOBJ ask for the dependents; recall and others do not.
  struct Case {
    const char* message;
    bool asks;
  };
  for (const Case& c : {Case{"ES", true}, Case{"DG", false}, Case{"UPDATEOBJ", true}, Case{"OTHER", false}}) {
    fake.taken.clear();
    EXPECT_EQ(mgr()->sendMessage(c.message, set, nullptr, KvDbObjectId(), nullptr, nullptr, 0), 0) << c.message;
    EXPECT_EQ(fake.taken, c.asks ? members : KvNvObjIdArray()) << c.message;
  }
  // With exactly one host transaction open, KvMe's transaction is closed and opened again.
  struct Counter : KvTransactionReactor {
    int ended = 0, started = 0;
    void transactionEnded(int&, KvTransactionManager*) override { ++ended; }
    void transactionStarted(int&, KvTransactionManager*) override { ++started; }
  } counter;
  KvMeTransactionMgr* transactions = KvMeService::service()->currentDoc()->transactionManager();
  ASSERT_EQ(transactions->openTransaction(), 0);
  // Added after the transaction is opened, so that opening is not counted. It is removed before
  // abortAll for the same reason, and because the counter is a local.
  doc->transactionManager()->addReactor(&counter);
  EXPECT_EQ(mgr()->sendMessage("ES", set, nullptr, KvDbObjectId(), nullptr, nullptr, 0), 0);
  doc->transactionManager()->removeReactor(&counter);
  EXPECT_EQ(counter.ended, 1);
  EXPECT_EQ(counter.started, 1);
  // One end and one start leave the number of open transactions as it was before the send.
  EXPECT_EQ(transactions->numOpen(), 1);
  transactions->abortAll();
  mvl_ssfree(set);
}

TEST_F(ObjMessages, RequestUpdateResetsTheMark) {
  const KvNvObjIdArray members = {line(0)};
  const KvDbObjectId carrier = complexOf(members, "MVX", "CPX");
  // The named function is needed here, since UPDATEOBJ goes to that slot and without it cbA would
  // not be called.
  ASSERT_EQ(registerC("MVX", "CPX", cbA, 0, nullptr, nullptr, true), 1);
  EXPECT_EQ(mgr()->requestUpdate(members), 0);
  EXPECT_TRUE(g_seen.empty());  // NEEDSUPDATE 0: not asked
  {
    KvNvObjObjectImpl o(carrier);
    ASSERT_EQ(o.setNeedsUpdate(1), 0);
  }
  EXPECT_EQ(mgr()->requestUpdate(members), 0);
  ASSERT_EQ(g_seen.size(), 1u);
  EXPECT_EQ(g_seen[0].message, "UPDATEOBJ");
  KvNvObjObjectImpl o(carrier);
  // Starts at -1, so the 0 below must have been read from the object, which was set to 1 above.
  int16_t needs = -1;
  ASSERT_EQ(o.getNeedsUpdate(needs), 0);
  EXPECT_EQ(needs, 0);
}

// The first entity is a line with an object, so both handlers fit it. The type handler wins with
// priority 1 against 100; priority does not outweigh the match by type.
TEST_F(ObjMessages, FindHandlerPrefersTypeHandlers) {
  const KvDbObjectId id = simple("MVX", "TYP");
  ASSERT_EQ(registerC("MVC", nullptr, cbA, 100, KvDbLine::desc()), 1);
  ASSERT_EQ(registerC("MVX", "TYP", cbA, 1), 1);
  KvNvObjObjectImpl o(id);
  KvNvObjHandler* h = mgr()->findHandler(&o, KVNV_OBJ_OP_EDIT);
  ASSERT_NE(h, nullptr);
  EXPECT_EQ(h->getType(), "TYP");
  KvNvObjObjectImpl plain(line(3));
  h = mgr()->findHandler(&plain, KVNV_OBJ_OP_EDIT);
  ASSERT_NE(h, nullptr);
  EXPECT_EQ(h->getOwner(), "MVC");
  // The class handler was registered without the named bit, so the same line has no handler for
  // named messages.
  EXPECT_EQ(mgr()->findHandler(&plain, KVNV_OBJ_OP_NAMED), nullptr);
}

TEST_F(ObjMessages, Helpers) {
  // The leading T is dropped. A single group needs no frame, so the result is one node.
  KvRbChain one(kvutBuildList(RTT, RTDXF0, "LINE", 0));
  KvRbChain wrapped(wrapFilter(one.get()));
  ASSERT_NE(wrapped.get(), nullptr);
  EXPECT_EQ(wrapped.get()->restype, 0);
  EXPECT_EQ(wrapped.get()->next, nullptr);
  // Two groups are put between "<and" and "and>" with code -4, so that they act as one condition.
  KvRbChain two(kvutBuildList(RTDXF0, "LINE", 8, "A", 0));
  KvRbChain framed(wrapFilter(two.get()));
  std::vector<std::string> texts;
  for (const resbuf* r = framed.get(); r; r = r->next) texts.push_back(std::to_string(r->restype) + ":" + r->resval.str);
  EXPECT_EQ(texts, (std::vector<std::string>{"-4:<and", "0:LINE", "8:A", "-4:and>"}));
  KvRbChain onlyT(kvutBuildList(RTT, 0));
  // Once the T is dropped nothing is left to filter by, and the answer is null rather than an
  // empty frame.
  EXPECT_EQ(wrapFilter(onlyT.get()), nullptr);

  const KvDbObjectId a = line(0), b = line(1);
  resbuf* chain = nullptr;
  // Group code 8 is not accepted for ids; the call answers 0 and leaves the chain null. Codes
  // 1005, which stores handles as text, and RTENAME both work below.
  EXPECT_EQ(idsToChain({a}, &chain, 8), 0);
  EXPECT_EQ(chain, nullptr);
  EXPECT_EQ(idsToChain({a, b}, &chain, 1005), 1);
  ASSERT_NE(chain, nullptr);
  EXPECT_EQ(std::string(chain->resval.str), a.handle().text());
  EXPECT_EQ(idsToChain({a}, &chain, 1005), 0);  // not empty
  kvutDropRbs(&chain, nullptr);
  EXPECT_EQ(idsToChain({b, a}, &chain, RTENAME), 1);
  KvNvObjIdArray ids = {b};
  // The chain holds b and a, but b is already in the list, so one id is added and the order of the
  // list is kept.
  EXPECT_EQ(namesToIds(chain, ids), 1);
  EXPECT_EQ(ids, (KvNvObjIdArray{b, a}));
  kvutDropRbs(&chain, nullptr);
  KvNvObjIdArray target;
  // Of a and b, the second is in the list of known ids, so one is appended.
  EXPECT_EQ(appendNew({a, b}, {b}, target), 1);
  kds_name set = {0, 0};
  setOf({a, b}, set);
  KvNvObjIdArray back;
  EXPECT_EQ(selectionSetToIds(set, back, true), RTNORM);
  // The ids come back in the reverse of the order in which the set was filled.
  EXPECT_EQ(back, (KvNvObjIdArray{b, a}));
  mvl_ssfree(set);
  char** array = nullptr;
  int count = -1;
  // No texts is a success with a null array and count 0, so there is nothing to free.
  EXPECT_TRUE(toTextArray({}, &array, &count));
  EXPECT_EQ(array, nullptr);
  EXPECT_EQ(count, 0);
  ASSERT_TRUE(toTextArray({"x", "yz"}, &array, &count));
  ASSERT_EQ(count, 2);
  EXPECT_STREQ(array[1], "yz");
  // The caller owns the texts as well as the array, and each is freed on its own; the array goes
  // last because it holds the pointers.
  mvl_free(array[0]);
  mvl_free(array[1]);
  mvl_free(array);
}

}  // namespace
