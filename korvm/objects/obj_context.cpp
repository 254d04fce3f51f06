// The context of a running message and the two kinds of type callbacks.
#include "korvm/objects/obj_context.h"

#include <cstring>
#include <new>

#include "korvane/db/kvdb.h"
#include "korvane/ed/input/kved_input.h"
#include "korvane/ed/kved_script.h"
#include "korvane/rx/host_names.h"
#include "korvm/input/selection_sets.h"
#include "korvm/objects/disp_list.h"
#include "korvm/objects/obj_helpers.h"

namespace {

// Leaves {0, 0} for a null id and for a failed lookup alike, so callers can pass the name on
// without a status.
void nameOf(KvDbObjectId id, kds_name out) {
  out[0] = out[1] = 0;
  if (!id.isNull() && kvdbGetKdsName(out, id) != Kv::eOk) out[0] = out[1] = 0;
}

// The scale as the value list gives it: the real when positive, nil when zero, T when negative.
bool appendScale(KvRbAppender& out, const char* key, double scale) {
  if (scale > 0) return out.append(kvutBuildList(RTLB, RTSTR, key, RTREAL, scale, RTLE, 0)) != nullptr;
  return out.append(kvutBuildList(RTLB, RTSTR, key, scale < 0 ? RTT : RTNIL, RTLE, 0)) != nullptr;
}

// The bridge is a script function; a function value has no result-buffer form, so it is asked
// for as a function, not read as a symbol's value.
bool scriptBridgeDefined() { return kvedIsScriptFunction(KVNV_OBJ_SCRIPT_BRIDGE); }

}  // namespace

// Builds one framed list of keyed sublists: four scales, the two corners and, if given, the base
// point. A new symbol scale of 2.5 becomes (NEWSYMBOLSCALE 2.5). The caller owns the result; on a
// failed append the holder frees the partial chain and null is returned.
resbuf* kvnvObjRescaleDataList(const KvNvObjRescaleData& data) {
  KvRbChain list;
  KvRbAppender out(list);
  if (!out.add(RTLB) || !appendScale(out, "NEWSYMBOLSCALE", data.newSymbolScale) ||
      !appendScale(out, "OLDSYMBOLSCALE", data.oldSymbolScale) ||
      !appendScale(out, "NEWLENGTHSCALE", data.newLengthScale) ||
      !appendScale(out, "OLDLENGTHSCALE", data.oldLengthScale) ||
      !out.append(kvutBuildList(RTLB, RTSTR, "CORNERS", RT3DPOINT, data.corner1, RT3DPOINT, data.corner2, RTLE, 0)))
    return nullptr;
  if (data.basePointGiven && !out.append(kvutBuildList(RTLB, RTSTR, "BASEPT", RT3DPOINT, data.basePoint, RTLE, 0)))
    return nullptr;
  if (!out.add(RTLE)) return nullptr;
  return list.release();
}

// ---- the context ----

KvNvObjContextImpl::KvNvObjContextImpl(KvNvObjObject* object, KvDbObjectId entity, const KvGePoint3d& pickUcs,
                                       const KvNvObjIdArray& ids, const kds_name set, const char* senderName,
                                       KvDbObjectId senderId, KvNvObjDispList* list, ZO_Selection* selection)
    : m_object(object),
      m_entity(entity),
      m_pick(pickUcs),
      m_ids(ids),
      m_senderName(senderName ? senderName : ""),
      m_senderId(senderId),
      m_list(list),
      m_selection(selection) {
  // Just the two numbers are copied; a null set leaves m_set at its initial value.
  if (set) {
    m_set[0] = set[0];
    m_set[1] = set[1];
  }
}

KvNvObjContextImpl::KvNvObjContextImpl(KvNvObjObject* object, ZO_Selection* selection)
    : m_object(object), m_selection(selection) {}

void KvNvObjContextImpl::getEntityId(KvDbObjectId* id) {
  if (id) *id = m_entity;
}

// Converts the stored pick point from user to world coordinates. If the conversion fails, the
// caller gets the unconverted point and no error.
void KvNvObjContextImpl::getPickPointWcs(KvGePoint3d& point) {
  const double in[3] = {m_pick.x, m_pick.y, m_pick.z};
  double out[3] = {m_pick.x, m_pick.y, m_pick.z};
  resbuf from, to;
  from.restype = to.restype = RTSHORT;
  from.resval.i16 = 1;  // user
  to.resval.i16 = 0;    // world
  from.next = to.next = nullptr;
  if (kvedTrans(in, &from, &to, 0, out) != RTNORM) {
    out[0] = in[0];
    out[1] = in[1];
    out[2] = in[2];
  }
  point = KvGePoint3d(out);
}

void KvNvObjContextImpl::getSelectionSet(kds_name* set) {
  if (!set) return;
  (*set)[0] = m_set[0];
  (*set)[1] = m_set[1];
}

void KvNvObjContextImpl::getSenderName(std::string* name) {
  if (name) *name = m_senderName;
}

void KvNvObjContextImpl::getSenderId(KvDbObjectId* id) {
  if (id) *id = m_senderId;
}

int16_t KvNvObjContextImpl::getDispListNumber() { return m_list ? m_list->getNumber() : KVNV_OBJ_NO_LIST; }

// ---- the callback base ----

int KvNvObjReactor::onEdit(KvNvObjContext*) { return 0; }
// 0 is also what kvnvObjCallNative answers for a message that was not stopped, so a type that
// leaves an operation to this base does not stop it.
int KvNvObjReactor::onCopy(KvNvObjContext*) { return 0; }
int KvNvObjReactor::onRecall(KvNvObjContext*) { return 0; }
void KvNvObjReactor::onErase(KvNvObjContext*) {}
void KvNvObjReactor::onEraseEnd(KvNvObjContext*) {}
void KvNvObjReactor::onRescale(KvNvObjContext*, void*) {}
int KvNvObjReactor::onMessage(const char*, KvNvObjContext*, void*) { return 0; }
bool KvNvObjReactor::onHighlight(KvNvObjContext*) { return true; }
bool KvNvObjReactor::onUnhighlight(KvNvObjContext*) { return true; }
bool KvNvObjReactor::getHighlightText(KvNvObjContext*, std::string*) { return true; }
void KvNvObjReactor::onRescaleEnd(KvNvObjContext*, void*) {}

// ---- native callbacks ----

int kvnvObjCallNative(const char* action, KvNvObjCallback function, const char* type, KvNvObjContext* context,
                      void* data) {
  // The answers are 0 when the message may go on, 1 when the callback stopped it and 2 when the
  // callback threw. A missing function is harmless for a fixed operation, which answers 0, while a
  // named message falls back to the default special callback.
  if (!context) return 0;
  const bool named = kvnvObjOperationCode(action) == KVNV_OBJ_OP_NAMED;
  if (!function) {
    if (!named) return 0;
    function = mvl_objdefaultspecialcallback;
  }
  try {
    KvNvObjCallbackData record;
    // The record's reply chain and member set are the call's whatever the callback does: held
    // here, they go when the call ends, also when the callback throws.
    struct Held {
      // Held by reference, so that the destructor sees the chain the callback left behind and not
      // the one built before the call. The member set is freed just when this call made it.
      KvNvObjCallbackData& record;
      bool memberSetMade = false;
      ~Held() {
        KvRbChain reply(record.reply);  // whichever chain the reply holds now
        record.reply = nullptr;
        if (memberSetMade) mvl_ssfree(record.memberSet);
      }
    } held{record};
    // The reply starts out non-null because a null reply after the call means stop.
    record.reply = kvutBuildList(RTSHORT, 0, 0);
    KvNvObjObject* object = context->getObject();
    if (object) {
      nameOf(object->objectId(), record.objectEntity);
      object->getHierarchy(record.hierarchy);
    }
    record.listNumber = context->getDispListNumber();
    kds_name set = {0, 0};
    context->getSelectionSet(&set);
    record.selectionSet[0] = set[0];
    record.selectionSet[1] = set[1];
    const bool hasSet = set[0] != 0 || set[1] != 0;
    KvRbChain converted;
    // Exactly one of these cases applies. Without a selection set the record gets the picked
    // entity and its point. With one, RS gets the scales as a list, ER a set of the object's
    // members, and a named message the caller's data pointer unchanged.
    if (!hasSet) {
      KvDbObjectId picked;
      context->getEntityId(&picked);
      nameOf(picked, record.pickedEntity);
      KvGePoint3d p;
      context->getPickPoint(p);
      record.pickPoint[0] = p.x;
      record.pickPoint[1] = p.y;
      record.pickPoint[2] = p.z;
    } else if (kvhostNameEq(action, "RS")) {
      if (data) {
        // record.data merely borrows this chain; converted is declared outside the branches so
        // that it outlives the callback.
        converted.reset(kvnvObjRescaleDataList(*static_cast<const KvNvObjRescaleData*>(data)));
        record.data = converted.get();
      }
    } else if (kvhostNameEq(action, "ER")) {
      if (object && memberSelectionSet(object, context, record.memberSet)) held.memberSetMade = true;
    } else if (named) {
      record.data = data;
    }
    record.message = action;
    record.type = type;
    try {
      function(&record);
    } catch (...) {
      // A callback that throws has failed: the message stops, answering 100.
      return 2;
    }
    // A null reply stops any action but RS, which can be stopped through the status alone: ES with
    // a null reply answers 1, RS with a null reply and status 0 answers 0.
    const bool stopped = (!record.reply && !kvhostNameEq(action, "RS")) || record.status == -5002;
    return stopped ? 1 : 0;
  } catch (...) {
    // The callback's own exceptions are caught above, so this takes a failure in the work around
    // it; the message then goes on.
    return 0;
  }
}

KvNvObj_C_CB::KvNvObj_C_CB(const char* owner, const char* type, const KvNvObjCallback (&functions)[SLOTS])
    : m_owner(owner ? owner : ""), m_type(type ? type : "") {
  for (int i = 0; i < SLOTS; ++i) m_functions[i] = functions[i];
}

int KvNvObj_C_CB::call(const char* action, KvNvObjCallback function, KvNvObjContext* context, void* data) {
  // A fixed operation without a function ends here with 0. A named message goes on with a null
  // function, for which kvnvObjCallNative puts in the default.
  if (!function && kvnvObjOperationCode(action) != KVNV_OBJ_OP_NAMED) return 0;
  return kvnvObjCallNative(action, function, m_type.c_str(), context, data);
}

int KvNvObj_C_CB::onEdit(KvNvObjContext* c) { return call("ES", m_functions[ES], c, nullptr); }
int KvNvObj_C_CB::onCopy(KvNvObjContext* c) { return call("DS", m_functions[DS], c, nullptr); }
int KvNvObj_C_CB::onRecall(KvNvObjContext* c) { return call("DG", m_functions[DG], c, nullptr); }
// The answer is dropped, so a callback cannot stop an erase; the same holds for the erase end and
// both rescale calls.
void KvNvObj_C_CB::onErase(KvNvObjContext* c) { call("ER", m_functions[ER], c, nullptr); }
void KvNvObj_C_CB::onEraseEnd(KvNvObjContext* c) { call("EE", m_functions[EE], c, nullptr); }
void KvNvObj_C_CB::onRescale(KvNvObjContext* c, void* data) { call("RS", m_functions[RS], c, data); }
// One slot serves all named messages; the function tells them apart by the message name, which is
// passed on as the action.
int KvNvObj_C_CB::onMessage(const char* message, KvNvObjContext* c, void* data) {
  return call(message, m_functions[NAMED], c, data);
}
void KvNvObj_C_CB::onRescaleEnd(KvNvObjContext* c, void* data) { call("RSE", m_functions[RSE], c, data); }

// ---- script callbacks ----

namespace {

// (key . value) pairs of the association list.
bool pairName(KvRbAppender& out, const char* key, const kds_name name, int type = RTENAME) {
  // RTDOTE closes the sublist as a dotted pair, so key GROUP gives (GROUP . name). Selection sets
  // use the same form with RTPICKS as type.
  return out.append(kvutBuildList(RTLB, RTSTR, key, type, name, RTDOTE, 0)) != nullptr;
}

// The value of a keyword sublist of the reply: the element after the key, or null when the
// sublist is (key) alone. *end is set past the sublist.
struct Sublist {
  // The three pointers lead into the chain that was read and are valid only as long as it lives.
  const char* key = nullptr;
  const resbuf* first = nullptr;  // the first value element, null when none
  const resbuf* end = nullptr;    // the element after the sublist
};

// Reads one sublist at p (p is RTLB); false when the chain is malformed.
bool readSublist(const resbuf* p, Sublist& s) {
  // Expects an opening RTLB followed by a string key. For (DILI nil) the key is DILI, first is the
  // nil element and end is whatever follows the closing element, null at the end of the chain.
  if (!p || p->restype != RTLB) return false;
  p = p->next;
  if (!p || p->restype != RTSTR || !p->resval.str) return false;
  s.key = p->resval.str;
  p = p->next;
  s.first = (p && p->restype != RTLE && p->restype != RTDOTE) ? p : nullptr;
  // Starts at 1 because the opening RTLB is already behind p. For (USERDATA (NOMVLUN T)) the depth
  // runs 1, 2, 1, 0, and the last closing element ends the sublist. A dotted end closes a level
  // just like a plain one.
  int depth = 1;
  for (; p; p = p->next) {
    if (p->restype == RTLB) ++depth;
    else if (p->restype == RTLE || p->restype == RTDOTE) {
      if (--depth == 0) break;
    }
  }
  if (!p) return false;
  s.end = p->next;
  return true;
}

// A copy of a framed list's elements with its closing end (the opening RTLB left out); null
// when the list is not closed or memory runs out.
resbuf* copyListBody(const resbuf* list) {
  // The first pass finds the element that closes the list, the second copies up to and including
  // it. The list (1 2) thus yields 1, 2 and a closing end, which the caller uses to close a
  // sublist it has opened itself. The argument must begin with RTLB.
  int depth = 0;
  const resbuf* p = list;
  for (; p; p = p->next) {
    if (p->restype == RTLB) ++depth;
    else if ((p->restype == RTLE || p->restype == RTDOTE) && --depth == 0) break;
  }
  if (!p) return nullptr;
  KvRbChain copy;
  KvRbAppender out(copy);
  for (const resbuf* q = list->next;; q = q->next) {
    // The copy function takes a whole chain, so the element is cut from its successors first.
    resbuf one = *q;
    one.next = nullptr;
    resbuf* c = kvutCopyChain(&one);
    if (!out.append(c)) return nullptr;
    if (q == p) break;
  }
  return copy.release();
}

// A nil value: no value at all, or nil.
bool isNilValue(const Sublist& s) { return !s.first || s.first->restype == RTNIL; }

// 1 (DILI nil), 0, or 2 when the reply cannot be read. NOMVLUN T sets the list's result flag.
int readReply(const resbuf* reply, KvNvObjContext* context) {
  // A nil reply is a valid answer and gives 0, whereas no reply or a bare atom gives 2. In a list,
  // ((DILI nil)) gives 1 and ((USERDATA (NOMVLUN T))) gives 0 with the flag set. Unknown keys are
  // skipped.
  if (!reply) return 2;
  if (reply->restype == RTNIL) return 0;
  if (reply->restype != RTLB) return 2;
  bool diliNil = false, nomvlun = false;
  const resbuf* p = reply->next;
  while (p && p->restype != RTLE) {
    Sublist s;
    if (!readSublist(p, s)) return 2;
    if (kvhostNameEq(s.key, "DILI")) {
      if (isNilValue(s)) diliNil = true;
    } else if (kvhostNameEq(s.key, "USERDATA") && s.first) {
      // The sublists follow the USERDATA key directly; the loop ends at the first element that
      // opens no list, normally the closing end.
      for (const resbuf* q = s.first; q && q != s.end && q->restype == RTLB;) {
        Sublist u;
        if (!readSublist(q, u)) return 2;
        if (kvhostNameEq(u.key, "NOMVLUN") && u.first && u.first->restype == RTT) nomvlun = true;
        q = u.end;
      }
    }
    p = s.end;
  }
  if (!p) return 2;
  // Done after the whole reply has been read, so a malformed one leaves the display list's flags
  // as they were.
  if (nomvlun && context && context->getDispList()) context->getDispList()->setFlags(1);
  return diliNil ? 1 : 0;
}

}  // namespace

KvNvObjLispCB::KvNvObjLispCB(const char* const (&names)[SLOTS], const char* owner, const char* type)
    : m_owner(owner ? owner : ""), m_type(type ? type : "") {
  for (int i = 0; i < SLOTS; ++i) m_names[i] = names[i] ? names[i] : "";
}

// Calls the script function through the bridge with one association list and turns its reply into
// 0, 1 or 2. A fixed operation without a function answers 2 here, unlike the native callbacks,
// which answer 0; a named one goes to the native default.
int KvNvObjLispCB::call(const char* action, const std::string& function, KvNvObjContext* context, void* data) {
  const int code = kvnvObjOperationCode(action);
  if (function.empty()) {
    if (code == KVNV_OBJ_OP_NAMED) return kvnvObjCallNative(action, nullptr, m_type.c_str(), context, data);
    return 2;
  }
  if (kvhostNameEq(action, "GET_DEP_ENTS")) return 0;  // script types are not asked for dependents
  if (!context) return 2;
  // Without the product's script layer (its bridge undefined) no script type can answer: the
  // callback counts as not run, and the list goes on to the default operation.
  if (!scriptBridgeDefined()) return 0;
  try {
    KvRbChain call;
    KvRbAppender out(call);
    kds_name memberSet = {0, 0};
    bool memberSetMade = false;
    KvRbChain converted;
    // Once memberSet may have been made, returns have to go through finish, which frees it.
    auto finish = [&](int result) {
      if (memberSetMade) mvl_ssfree(memberSet);
      return result;
    };
    // The last RTLB opens the association list, which stays open until the RTLE just before the
    // call. The script sees (bridge "function" ((GROUP . name) (HIER . 0) ... (ACT . "ES") ...)).
    if (!out.append(kvutBuildList(RTSTR, KVNV_OBJ_SCRIPT_BRIDGE, RTSTR, function.c_str(), RTLB, 0))) return 2;
    KvNvObjObject* object = context->getObject();
    KvDbObjectId picked;
    context->getEntityId(&picked);
    kds_name group = {0, 0};
    // Without an object, GROUP names the picked entity instead.
    nameOf(object ? object->objectId() : picked, group);
    int16_t hier = 0;
    if (object) object->getHierarchy(hier);
    if (!pairName(out, "GROUP", group) ||
        !out.append(kvutBuildList(RTLB, RTSTR, "HIER", RTSHORT, static_cast<int>(hier), RTDOTE, 0)))
      return 2;
    if (!out.append(kvutBuildList(RTLB, RTSTR, "OWNER", RTSTR, m_owner.c_str(), RTDOTE, RTLB, RTSTR, "ACT", RTSTR,
                                  action, RTDOTE, 0)))
      return 2;
    KvDbObjectId sender;
    context->getSenderId(&sender);
    if (!sender.isNull()) {
      kds_name s = {0, 0};
      nameOf(sender, s);
      if (!pairName(out, "SENDOBJ", s)) return 2;
    }
    std::string senderName;
    context->getSenderName(&senderName);
    if (!senderName.empty() &&
        !out.append(kvutBuildList(RTLB, RTSTR, "SENDER", RTSTR, senderName.c_str(), RTDOTE, 0)))
      return 2;
    if (context->getDispList()) {
      const int n = context->getDispListNumber();
      if (!out.append(kvutBuildList(RTLB, RTSTR, "DILI", RTSHORT, n, RTDOTE, RTLB, RTSTR, "OPERID", RTSHORT, n,
                                    RTDOTE, 0)))
        return 2;
    }
    kds_name set = {0, 0};
    context->getSelectionSet(&set);
    const bool hasSet = set[0] != 0 || set[1] != 0;
    const bool erase = code == KVNV_OBJ_OP_ERASE;
    // Edit, copy and recall pass the picked entity and its point. An erase does so only if an
    // entity was picked; otherwise it passes the object's members as SSOBJ.
    if (code == KVNV_OBJ_OP_EDIT || code == KVNV_OBJ_OP_COPY || code == KVNV_OBJ_OP_RECALL ||
        (erase && !picked.isNull())) {
      kds_name ent = {0, 0};
      nameOf(picked, ent);
      KvGePoint3d p;
      context->getPickPoint(p);
      const double pt[3] = {p.x, p.y, p.z};
      if (!pairName(out, "ENT", ent) ||
          !out.append(kvutBuildList(RTLB, RTSTR, "PICK", RT3DPOINT, pt, RTDOTE, 0)))
        return finish(2);
    } else if (erase) {
      if (object && memberSelectionSet(object, context, memberSet)) memberSetMade = true;
      if (memberSetMade && !pairName(out, "SSOBJ", memberSet, RTPICKS)) return finish(2);
    }
    if ((erase || code == KVNV_OBJ_OP_ERASE_END || code == KVNV_OBJ_OP_RESCALE) && hasSet &&
        !pairName(out, "SS", set, RTPICKS))
      return finish(2);
    if (!m_type.empty() && !out.append(kvutBuildList(RTLB, RTSTR, "SORT", RTSTR, m_type.c_str(), RTDOTE, 0)))
      return finish(2);
    if (data) {
      const resbuf* value = nullptr;
      // What data points to depends on the action: for a rescale it is the scale record, which
      // must first become a list, and otherwise a result-buffer value that stays the caller's.
      if (code == KVNV_OBJ_OP_RESCALE) {
        converted.reset(kvnvObjRescaleDataList(*static_cast<const KvNvObjRescaleData*>(data)));
        if (!converted) return finish(2);
        value = converted.get();
      } else if (!kvhostNameEq(action, "2DSR1")) {
        // The restructure message carries a native processor, no value list.
        value = static_cast<const resbuf*>(data);
      }
      if (value) {
        // (DATA . list): the list's elements follow the key directly; an atom is dotted.
        if (!out.append(kvutBuildList(RTLB, RTSTR, "DATA", 0))) return finish(2);
        if (value->restype == RTLB) {
          // The closing end that copyListBody brings along also closes the DATA sublist: (1 2)
          // becomes (DATA 1 2).
          if (!out.append(copyListBody(value))) return finish(2);
        } else {
          resbuf one = *value;
          one.next = nullptr;
          resbuf* copy = kvutCopyChain(&one);
          if (!copy) return finish(2);
          // An atom brings no end of its own, so the dotted one is added: 5 becomes (DATA . 5).
          if (!out.append(copy) || !out.add(RTDOTE)) return finish(2);
        }
      }
    }
    if (!out.add(RTLE)) return finish(2);
    resbuf* reply = nullptr;
    const int status = kvedInvoke(call.get(), &reply);
    // Takes the reply before the status is looked at, so that it is released on the failing
    // returns too.
    KvRbChain replyHolder(reply);
    if (status != RTNORM) return finish(2);
    if (reply && reply->restype == RTVOID) return finish(2);
    return finish(readReply(reply, context));
  } catch (...) {
    return 2;
  }
}

int KvNvObjLispCB::onEdit(KvNvObjContext* c) { return call("ES", m_names[ES], c, nullptr); }
int KvNvObjLispCB::onCopy(KvNvObjContext* c) { return call("DS", m_names[DS], c, nullptr); }
int KvNvObjLispCB::onRecall(KvNvObjContext* c) { return call("DG", m_names[DG], c, nullptr); }
// As with the native callbacks, the answer of an erase or rescale is dropped and cannot stop the
// operation.
void KvNvObjLispCB::onErase(KvNvObjContext* c) { call("ER", m_names[ER], c, nullptr); }
void KvNvObjLispCB::onEraseEnd(KvNvObjContext* c) { call("EE", m_names[EE], c, nullptr); }
void KvNvObjLispCB::onRescale(KvNvObjContext* c, void* data) { call("RS", m_names[RS], c, data); }
int KvNvObjLispCB::onMessage(const char* message, KvNvObjContext* c, void* data) {
  return call(message, m_names[NAMED], c, data);
}
void KvNvObjLispCB::onRescaleEnd(KvNvObjContext* c, void* data) { call("RSE", m_names[RSE], c, data); }

