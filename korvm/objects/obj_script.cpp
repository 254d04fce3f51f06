// Script functions of the object functions. Each handler checks its arguments, fills the
// request, calls the exported worker and sets its result.
#include <cstdlib>
#include <cstring>
#include <memory>

#include "korvane/db/kvdb.h"
#include "korvm/app/command_registry.h"
#include "korvm/base/getargs.h"
#include "korvm/base/rb_list.h"
#include "korvm/base/script_call.h"
#include "korvm/objects/obj_collect.h"
#include "korvm/objects/obj_copy.h"
#include "korvm/objects/obj_dili.h"
#include "korvm/objects/obj_functions.h"
#include "korvm/objects/obj_helpers.h"
#include "korvm/objects/obj_inquiry.h"
#include "korvm/objects/symbol_scale.h"

namespace {

// The keyword parse: 1 or 2 (an optional keyword absent or nil) are success.
bool parsed(short result) { return result == 1 || result == 2; }

// A text of at most max characters copied into the field.
bool copyText(const char* text, char* field, size_t max) {
  // A key that was not given leaves the field's default in place and is no error.
  if (!text) return true;
  // Too long a text is refused, not cut. The field needs room for max characters and the
  // terminator, so a limit of 17 needs 18 bytes.
  if (std::strlen(text) > max) return false;
  std::memcpy(field, text, std::strlen(text) + 1);
  return true;
}

// The letters of a text as bits; false for a letter the table does not know.
bool letterBits(const char* text, const char* letters, const int16_t* bits, int16_t& out) {
  if (!text) return true;
  // A text that was given replaces the default bits, so an empty one leaves none set. Without a
  // text the default stays.
  out = 0;
  for (const char* c = text; *c; ++c) {
    // The position in letters is the index into bits, so both must keep the same order. The
    // letters are in upper case and the input is raised to match, so "gm" and "GM" give the same
    // bits.
    const char* at = std::strchr(letters, std::toupper(static_cast<unsigned char>(*c)));
    if (!at) return false;
    out = static_cast<int16_t>(out | bits[at - letters]);
  }
  return true;
}

// Appends ("KEY" value...) to the chain; the value elements are taken over.
bool keyItem(KvRbChain& chain, const char* key, resbuf* value) {
  // For the key "HIER" and the value 2 the chain gains four elements: the opening bracket, the
  // text, the short 2 and the closing bracket. Items put in one after another stand side by side
  // in the chain.
  KvRbAppender a(chain);
  if (!a.append(kvutBuildList(RTLB, RTSTR, key, 0)) || !a.append(value) || !a.add(RTLE)) return false;
  return true;
}

int answerChain(KvRbChain& chain) { return mvl_answer_list(chain); }

int answerName(const kds_name name, int type) {
  // The name is set as the result first, and the second call gives the handler's return code. The
  // type tells an entity (RTENAME) from a selection set (RTPICKS).
  mvl_retname(name, type);
  return mvl_returnrsrslt();
}

// ---- members, delete, dissolve, clear-up, erase, set-up ----

int mvlobjgetents() {
  mvl_set_mvl_trace(1);
  resbuf* arg = mvl_getargs();
  const char* failKey = nullptr;
  MvlObjEntsReq request;
  // Each key is followed by its kind and the place for its value, and the null pointer ends the
  // table. A pair out of step, or a missing end, would make the variadic call read wrong
  // arguments. The other keyword handlers use the same form.
  if (!parsed(mvl_init_getassocargs(&failKey, &arg, "OBJ", RTENAME + kArgNilOk, request.object, "RETSS", kKeyOptFlag,
                                    &request.retSS, "NOTEST", kKeyOptFlag, &request.noTest, "GETERASED", kKeyOptFlag,
                                    &request.getErased, nullptr)))
    return mvl_answer_nil();
  if (mvl_objgetents(&request) != 1) return mvl_answer_nil();
  // The answer is one list of (key value) items; mvl_answer_list adds the outer level.
  KvRbChain result;
  bool ok = true;
  // The answer has one item, ("SS" set) when the flag was given and ("ENT" (e1 e2)) otherwise.
  if (request.retSS) {
    ok = ok && keyItem(result, "SS", kvutBuildList(RTPICKS, request.ss, 0));
  } else {
    // The chain takes the request's list over, and the field is cleared so that the list has a
    // single owner.
    KvRbChain names(request.list);
    request.list = nullptr;
    // An empty result is written as ("ENT" nil), not as an empty pair of brackets.
    resbuf* value = names ? kvutNewRb(RTLB) : kvutNewRb(RTNIL);
    // The names go in behind the opening bracket, and the closing one must follow them. If it
    // cannot be added, ok turns false and the handler answers an error.
    if (value && names) {
      KvRbAppender a(value);
      a.append(names.release());
      ok = a.add(RTLE) != nullptr;
    }
    ok = ok && value && keyItem(result, "ENT", value);
  }
  if (!ok) return mvl_returnrserr();
  return answerChain(result);
}

// One positional argument, an entity or nil.
bool oneEntity(kds_name name) {
  int pos = 0;
  resbuf* cur = mvl_getargs();
  // Just 1 is accepted here, while the keyword handlers also take 2. The callers zero the name
  // before the call.
  return mvl_init_getargs(&pos, &cur, RTENAME + kArgNilOk, name, kArgEnd) == 1;
}

int mvlobjdelete() {
  mvl_set_mvl_trace(1);
  kds_name name = {0, 0};
  if (!oneEntity(name)) return mvl_answer_nil();
  return mvl_objdelete(name) == 1 ? mvl_answer_t() : mvl_answer_nil();
}

int mvlobjexplode() {
  mvl_set_mvl_trace(1);
  kds_name name = {0, 0};
  if (!oneEntity(name)) return mvl_answer_nil();
  return mvl_objexplode(name) == 1 ? mvl_answer_t() : mvl_answer_nil();
}

int mvlobjclearup() {
  mvl_set_mvl_trace(1);
  const resbuf* args = mvl_getargs();
  // Exactly one argument, an entity or a selection set, is accepted. It is handed on as the list
  // element itself, whose type tells the worker which of the two it is.
  if (!args || args->next || (args->restype != RTENAME && args->restype != RTPICKS)) return mvl_answer_nil();
  return mvl_objclearup(args) ? mvl_answer_t() : mvl_answer_nil();
}

int mvlobjerase() {
  mvl_set_mvl_trace(1);
  resbuf* arg = mvl_getargs();
  const char* failKey = nullptr;
  MvlObjEraseReq request;
  KvRbChain dili;
  if (!parsed(mvl_init_getassocargs(&failKey, &arg, "GROUP", RTENAME, request.group, "DILI", kKeyList, dili.out(),
                                    "ENT", RTENAME + kArgOptionalOrNil, request.entity, nullptr)))
    return mvl_answer_nil();
  // ("DILI" id data): the id, then its data as a list, nil for none; data given as values of
  // their own after the id are taken as they stand.
  if (!dili || dili->restype != RTSHORT) return mvl_answer_nil();
  // The value is split into the id and the rest: ("DILI" 5 (a b)) gives id 5 and, once the
  // brackets are off, the data a b.
  request.diliId = dili->resval.i16;
  KvRbChain values(dili->next);
  // The rest now belongs to the second chain, so the link is cut; otherwise both chains would
  // release the same elements.
  dili->next = nullptr;
  // A lone nil stands for no data. It is dropped here so that the worker gets a null chain and not
  // a list holding nil.
  if (values && values->restype == RTNIL && !values->next) values.reset();
  if (!mvl_unparen_value(values)) return mvl_answer_nil();
  request.diliData = values.release();
  const int result = mvl_objerase(&request);
  // Takes back whatever the request holds after the call, before the result is tested, so the data
  // are released on both ways out.
  KvRbChain data(request.diliData);
  if (!result) return mvl_answer_nil();
  KvRbChain answer;
  // The answer is built from the request's id as it stands after the call: (("DILI" 5)) for id 5.
  if (!keyItem(answer, "DILI", kvutBuildList(RTSHORT, static_cast<int>(request.diliId), 0))) return mvl_returnrserr();
  return answerChain(answer);
}

int mvlobjsetup() {
  mvl_set_mvl_trace(1);
  int pos = 0;
  resbuf* cur = mvl_getargs();
  // The end mark as the first entry says that no argument is expected.
  if (mvl_init_getargs(&pos, &cur, kArgEnd) != 1) return mvl_answer_nil();
  return mvl_objsetup() == 1 ? mvl_answer_t() : mvl_answer_nil();
}

// ---- collect, edit, select, reference, check ----

int mvlobjcollectc() {
  mvl_set_mvl_trace(1);
  resbuf* arg = mvl_getargs();
  const char* failKey = nullptr;
  MvlObjCollectReq request;
  KvRbChain sort, reactor, xdata;
  const char* owner = nullptr;
  const char* xappl = nullptr;
  const char* xver = nullptr;
  if (!parsed(mvl_init_getassocargs(
          &failKey, &arg, "SS", RTPICKS + kArgOptional, request.ss, "ENT", RTENAME + kArgOptional, request.ent,
          "LASTENT", RTENAME + kArgOptionalOrNil, request.lastEnt, "SORT", kKeyList, sort.out(), "HIER",
          RTSHORT + kArgOptional, &request.hierarchy, "OWNER", RTSTR + kArgOptionalOrNil, &owner, "REACTOR",
          kKeyOptListOrNil, reactor.out(), "NOSEL", kKeyOptFlag, &request.noSelect, "OTHER", RTSHORT + kArgOptional,
          &request.other, "XAPPL", RTSTR + kArgOptional, &xappl, "XVER", RTSTR + kArgOptional, &xver, "XDATA",
          kKeyOptListOrNil, xdata.out(), nullptr)))
    return mvl_returnrserr();
  // The lists may be given with or without their own brackets; both end up as the bare elements.
  // Here a malformed argument answers an error, while mvlobjeditc answers nil.
  if (!mvl_unparen_value(sort) || !mvl_unparen_value(reactor) || !copyText(xappl, request.xappl, 17) ||
      !copyText(xver, request.xver, 6))
    return mvl_returnrserr();
  // The unwrap works on the address of a plain pointer and may change the head of the list. The
  // chain therefore gives the list up first and takes the new head back afterwards.
  resbuf* data = xdata.release();
  mvl_unwrap_list(&data);
  xdata.reset(data);
  if (owner) request.owner = owner;
  // The request only borrows these lists. The chains keep them and release them when the handler
  // returns, so they must outlive the worker call.
  request.sort = sort.get();
  request.reactor = reactor.get();
  request.xdata = xdata.get();
  if (mvl_objcollect(&request) != 1) return mvl_returnrserr();
  // The worker can succeed without naming an object. That answers nil, apart from the errors
  // above.
  if (request.result[0] == 0 && request.result[1] == 0) return mvl_answer_nil();
  return answerName(request.result, RTENAME);
}

int mvlobjeditc() {
  mvl_set_mvl_trace(1);
  resbuf* arg = mvl_getargs();
  const char* failKey = nullptr;
  MvlObjEditReq request;
  // Set before the parse so that it holds when no OWNER is given; a given one replaces it below.
  request.owner = "mvl";
  KvRbChain sortAdd, sortDel, reactor, xdata;
  const char* owner = nullptr;
  const char* xappl = nullptr;
  const char* xver = nullptr;
  if (!parsed(mvl_init_getassocargs(
          &failKey, &arg, "OBJ", RTENAME, request.object, "SORTADD", kKeyOptList, sortAdd.out(), "SORTDEL", kKeyOptList,
          sortDel.out(), "HIER", RTSHORT + kArgOptional, &request.hierarchy, "SS", RTPICKS + kArgOptional, request.ss,
          "SSADD", RTPICKS + kArgOptional, request.ssAdd, "SSDEL", RTPICKS + kArgOptional, request.ssDel, "OWNER",
          RTSTR + kArgOptional, &owner, "REACTOR", kKeyOptList, reactor.out(), "XAPPL", RTSTR + kArgOptional, &xappl,
          "XVER", RTSTR + kArgOptional, &xver, "XDATA", kKeyOptList, xdata.out(), "XFLAG", RTSHORT + kArgOptional,
          &request.xflag, "NEWMANEDIT", RTSHORT + kArgOptional, &request.newManualEdit, "NEWBEHIND",
          RTSHORT + kArgOptional, &request.newBehind, nullptr)))
    return mvl_answer_nil();
  if (!mvl_unparen_value(sortAdd) || !mvl_unparen_value(sortDel) || !mvl_unparen_value(reactor) ||
      !copyText(xappl, request.xappl, 17) || !copyText(xver, request.xver, 6))
    return mvl_answer_nil();
  // As in mvlobjcollectc, the list leaves its chain while the unwrap may change its head.
  resbuf* data = xdata.release();
  mvl_unwrap_list(&data);
  xdata.reset(data);
  if (owner) request.owner = owner;
  request.sortAdd = sortAdd.get();
  request.sortDel = sortDel.get();
  request.reactor = reactor.get();
  request.xdata = xdata.get();
  return mvl_objedit(&request) == 1 ? mvl_answer_t() : mvl_answer_nil();
}

int mvlobjssgetx() {
  mvl_set_mvl_trace(1);
  resbuf* arg = mvl_getargs();
  const char* failKey = nullptr;
  MvlObjSsgetxReq request;
  KvRbChain sort;
  // No argument at all selects with the defaults.
  if (arg && !parsed(mvl_init_getassocargs(&failKey, &arg, "OWNER", RTSTR + kArgOptional, &request.owner, "SORT",
                                           kKeyOptList, sort.out(), "HIER", RTSHORT + kArgOptional, &request.hierarchy,
                                           "GROUP", RTSHORT + kArgOptional, &request.group, "RETSS", kKeyOptFlag,
                                           &request.retSS, nullptr)))
    return mvl_returnrserr();
  // Without arguments the chain is still empty here and the request goes on with its defaults.
  if (!mvl_unparen_value(sort)) return mvl_returnrserr();
  request.sort = sort.get();
  if (mvl_objssgetx(&request) != 1) return mvl_returnrserr();
  if (request.retSS) {
    // A set name of zeros means that none was made, and it is answered as nil.
    if (request.ss[0] == 0 && request.ss[1] == 0) return mvl_answer_nil();
    return answerName(request.ss, RTPICKS);
  }
  // The list becomes the handler's own here and is passed on as the answer.
  KvRbChain list(request.list);
  return answerChain(list);
}

int mvlobjref() {
  mvl_set_mvl_trace(1);
  resbuf* arg = mvl_getargs();
  const char* failKey = nullptr;
  MvlObjRefReq request;
  if (!parsed(mvl_init_getassocargs(&failKey, &arg, "ENT", RTENAME + kArgNilOk, request.ent, "OWNER",
                                    RTSTR + kArgOptional, &request.owner, "NOCHK", kKeyOptFlag, &request.noCheck,
                                    "SORT", RTSTR + kArgOptional, &request.sort, "HIER", RTSHORT + kArgOptional,
                                    &request.hierarchy, nullptr)))
    return mvl_answer_nil();
  // A failed call and a reference without a result both answer nil, so a script cannot tell them
  // apart.
  if (mvl_objref(&request) != 1 || (request.result[0] == 0 && request.result[1] == 0)) return mvl_answer_nil();
  return answerName(request.result, RTENAME);
}

int mvlobjchk() {
  mvl_set_mvl_trace(1);
  resbuf* arg = mvl_getargs();
  const char* failKey = nullptr;
  MvlObjChkReq request;
  const char* warn = nullptr;
  const char* test = nullptr;
  // The order follows the letters "GMROAL" in the letterBits call below, one bit per letter. A new
  // letter must go into both at the same place.
  static const int16_t kTestBits[] = {MVL_OBJCHK_G, MVL_OBJCHK_M, MVL_OBJCHK_R,
                                      MVL_OBJCHK_O, MVL_OBJCHK_A, MVL_OBJCHK_L};
  // In the order of the letters "RG": "R" gives 0x01, "G" gives 0x02 and "RG" gives 0x03.
  static const int16_t kWarnBits[] = {0x01, 0x02};
  if (!parsed(mvl_init_getassocargs(&failKey, &arg, "ENT", RTENAME + kArgOptionalOrNil, request.ent, "OBJ", RTENAME,
                                    request.object, "WARN", RTSTR + kArgOptional, &warn, "TEST", RTSTR + kArgOptional,
                                    &test, nullptr)) ||
      !letterBits(test, "GMROAL", kTestBits, request.test) || !letterBits(warn, "RG", kWarnBits, request.warn))
    return mvl_answer(mvl_retint(-1));
  const int result = mvl_objchk(&request);
  if (result == 1) return mvl_answer_t();
  // Only a result of -1 brings the request's own code; other results and malformed arguments give
  // a plain -1.
  return mvl_answer(mvl_retint(result == -1 ? request.code : -1));
}

// ---- inquiry and dispatch lists ----

// A list value of one element: (item ...), nil for an empty chain. The chain is taken over.
resbuf* listValue(resbuf* items) {
  if (!items) return kvutNewRb(RTNIL);
  KvRbChain value(kvutNewRb(RTLB));
  KvRbAppender a(value);
  a.append(items);
  if (!value || !a.add(RTLE)) return nullptr;
  return value.release();
}

resbuf* flagValue(bool set) { return kvutNewRb(set ? RTT : RTNIL); }
resbuf* shortValue(int value) { return kvutBuildList(RTSHORT, value, 0); }

// The default answers for each value without a case. The only caller asks for a status other than
// valid, so "BAD" does not describe a valid object.
const char* statusText(int16_t status) {
  switch (status) {
    case MVL_OBJINQ_ERASED: return "ERASED";
    case MVL_OBJINQ_NO_OBJECT: return "NOOBJ";
    case MVL_OBJINQ_DAMAGED: return "DAMAGED";
    default: return "BAD";
  }
}

// The inquiry list of one record: OBJ and ISCOMPLEX, the status when asked and not valid, and
// for a valid object each part the flag asks for. The whole as one list value.
resbuf* inquiryList(const MvlObjInq& r) {
  KvRbChain items;
  const int16_t flag = r.flag;
  // The variable ok runs through the whole function: after the first failure no further item is
  // built, the result is null and the chain releases what was made so far.
  bool ok = keyItem(items, "OBJ", kvutBuildList(RTENAME, r.object, 0)) &&
            keyItem(items, "ISCOMPLEX", flagValue(r.isComplex != 0));
  // A valid object gets no STATUS item even when one was asked for, so its absence means valid.
  if (ok && (flag & MVL_OBJINQ_STATUS) && r.status != MVL_OBJINQ_VALID)
    ok = keyItem(items, "STATUS", kvutBuildList(RTSTR, statusText(r.status), 0));
  if (ok && r.status == MVL_OBJINQ_VALID) {
    if (ok && (flag & MVL_OBJINQ_HIERARCHY)) ok = keyItem(items, "HIER", shortValue(r.hierarchy));
    if (ok && (flag & MVL_OBJINQ_REACTORS)) {
      KvRbChain names;
      KvRbAppender a(names);
      // Each name goes into a new element and the record keeps its own chain, which the callers
      // release separately.
      for (const resbuf* rb = r.reactors; rb; rb = rb->next) a.append(kvutBuildList(RTENAME, rb->resval.name, 0));
      // An object without reactors still gets its item, as ("REACTOR" nil).
      ok = !a.failed() && keyItem(items, "REACTOR", listValue(names.release()));
    }
    if (ok && (flag & MVL_OBJINQ_MANEDIT)) ok = keyItem(items, "MANEDIT", shortValue(r.manualEdit));
    if (ok && (flag & MVL_OBJINQ_NOSELECT)) ok = keyItem(items, "NOSEL", flagValue(r.noSelect != 0));
    if (ok && (flag & MVL_OBJINQ_BEHIND)) ok = keyItem(items, "BEHIND", shortValue(r.behind));
    if (ok && (flag & MVL_OBJINQ_OTHER)) ok = keyItem(items, "OTHER", shortValue(r.other));
    // A group name of zeros leaves the item out altogether, unlike the reactors, which show as
    // nil.
    if (ok && (flag & MVL_OBJINQ_GROUP) && (r.group[0] || r.group[1]))
      ok = keyItem(items, "GROUP", kvutBuildList(RTENAME, r.group, 0));
    // Each type gives a list of two items, all within one list: two types of owner "A" give
    // ("OWNERSORT" ((("OWNER" "A") ("SORT" "T1")) (("OWNER" "A") ("SORT" "T2")))).
    if (ok && (flag & MVL_OBJINQ_TYPES)) {
      KvRbChain pairs;
      for (int32_t i = 0; ok && i < r.typeCount; ++i) {
        KvRbChain pair;
        ok = keyItem(pair, "OWNER", kvutBuildList(RTSTR, r.owners[i], 0)) &&
             keyItem(pair, "SORT", kvutBuildList(RTSTR, r.types[i], 0)) &&
             KvRbAppender(pairs).append(listValue(pair.release()));
      }
      ok = ok && keyItem(items, "OWNERSORT", listValue(pairs.release()));
    }
  }
  return ok ? listValue(items.release()) : nullptr;
}

// An inquiry list's value as the answer: its outer level is the answer list's.
int answerInquiry(resbuf* list) {
  KvRbChain value(list);
  if (!value) return mvl_returnrserr();
  // inquiryList encloses the whole in brackets and mvl_answer_list adds a level as well, so one
  // must come off here; otherwise the answer would be nested one level too deep.
  if (!mvl_unparen_value(value)) return mvl_returnrserr();
  return answerChain(value);
}

int mvlobjinq() {
  mvl_set_mvl_trace(1);
  resbuf* arg = mvl_getargs();
  const char* failKey = nullptr;
  MvlObjInq request;
  if (!parsed(mvl_init_getassocargs(&failKey, &arg, "OBJ", RTENAME + kArgNilOk, request.object, "CHKENT", kKeyOptFlag,
                                    &request.checkEntity, "NOWARN", kKeyOptFlag, &request.noWarn, "FLAG",
                                    RTSHORT + kArgOptional, &request.flag, nullptr)))
    return mvl_answer_nil();
  const int result = mvl_objinq(&request);
  // A result of 2 counts as an answer only when the status was asked for and is one of these
  // three; any other case answers nil.
  const bool reported = result == 1 || (result == 2 && (request.flag & MVL_OBJINQ_STATUS) &&
                                        (request.status == MVL_OBJINQ_ERASED || request.status == MVL_OBJINQ_NO_OBJECT ||
                                         request.status == MVL_OBJINQ_DAMAGED));
  resbuf* list = reported ? inquiryList(request) : nullptr;
  // The list must be built before this call, which releases what the record holds. The call stands
  // ahead of the nil answer so that it runs on both ways.
  mvl_obj_freepar4inq(&request);
  if (!reported) return mvl_answer_nil();
  return answerInquiry(list);
}

int mvlobjallgrp() {
  mvl_set_mvl_trace(1);
  resbuf* arg = mvl_getargs();
  const char* failKey = nullptr;
  MvlObjAllGrp request;
  // The parse accepts nil, but a name left at zeros is then refused, since there is no entity to
  // ask about.
  if (!parsed(mvl_init_getassocargs(&failKey, &arg, "ENT", RTENAME + kArgNilOk, request.entity, "FLAG",
                                    RTSHORT + kArgOptional, &request.flag, "NOWARN", kKeyOptFlag, &request.noWarn,
                                    "CHKENT", kKeyOptFlag, &request.checkEntity, nullptr)) ||
      (!request.entity[0] && !request.entity[1]))
    return mvl_answer_nil();
  const int result = mvl_objallgrp(&request);
  KvRbChain lists;
  if (result == 1) {
    KvRbAppender a(lists);
    // Each object gives one list of its own, and these stand side by side in the answer. The
    // appender remembers a failure, so one test after the loop is enough, and the records are
    // released before it.
    for (int32_t i = 0; i < request.count; ++i) a.append(inquiryList(request.inquiries[i]));
    mvl_obj_freepar4allgrp(&request);
    if (a.failed()) return mvl_returnrserr();
  } else if ((result == 2 || result == -7) && (request.flag & MVL_OBJINQ_STATUS)) {
    // The entity itself, reported with what was found.
    MvlObjInq self;
    // The name is copied by halves, as an array cannot be assigned.
    self.object[0] = request.entity[0];
    self.object[1] = request.entity[1];
    self.flag = request.flag;
    // The result -7 becomes "ERASED" and 2 becomes "NOOBJ" in the list.
    self.status = result == -7 ? MVL_OBJINQ_ERASED : MVL_OBJINQ_NO_OBJECT;
    if (!KvRbAppender(lists).append(inquiryList(self))) return mvl_returnrserr();
  } else {
    return mvl_answer_nil();
  }
  return answerChain(lists);
}

// The dispatch-list keys of mvlobjmodlis and mvlobjinqlis into the request; the id's data and the
// sort data into the chains the request points into. False when they do not parse.
bool diliRequest(bool withFlag, MvlObjDiliReq& request, KvRbChain& data, KvRbChain& sortData, char*& sortText) {
  resbuf* arg = mvl_getargs();
  const char* failKey = nullptr;
  KvRbChain dili, sort;
  const char* function = nullptr;
  const char* owner = nullptr;
  // The two tables differ in the FLAG key alone, which only mvlobjmodlis takes. Another new key
  // has to be added to both.
  const short rc =
      withFlag
          ? mvl_init_getassocargs(&failKey, &arg, "DILI", kKeyOptList, dili.out(), "HIER", RTSHORT + kArgOptional,
                                  &request.hierarchy, "PRIOR", RTSHORT + kArgOptional, &request.priority, "NAME",
                                  RTENAME + kArgOptionalOrNil, request.name, "SORT", kKeyOptList, sort.out(), "FUNC",
                                  RTSTR + kArgOptional, &function, "OWNER", RTSTR + kArgOptional, &owner, "FLAG",
                                  RTSHORT + kArgOptional, &request.flag, nullptr)
          : mvl_init_getassocargs(&failKey, &arg, "DILI", kKeyOptList, dili.out(), "HIER", RTSHORT + kArgOptional,
                                  &request.hierarchy, "PRIOR", RTSHORT + kArgOptional, &request.priority, "NAME",
                                  RTENAME + kArgOptionalOrNil, request.name, "SORT", kKeyOptList, sort.out(), "FUNC",
                                  RTSTR + kArgOptional, &function, "OWNER", RTSTR + kArgOptional, &owner, nullptr);
  if (!parsed(rc)) return false;
  // ("DILI" id data ...): an id first when it is a number; the rest is the list's data.
  if (dili && dili->restype == RTSHORT) {
    request.id = dili->resval.i16;
    data.reset(dili->next);
    // The data now belong to their own chain, so the link is cut before the id's element is
    // released.
    dili->next = nullptr;
  } else {
    // Without a leading number the whole value is data and the request's id keeps its default,
    // which the handlers test as INT16_MIN.
    data = std::move(dili);
  }
  if (data && data->restype == RTNIL && !data->next) data.reset();
  if (!mvl_unparen_value(data)) return false;
  // ("SORT" text data ...).
  if (sort) {
    if (sort->restype != RTSTR) return false;
    // The text is taken out of its element, and the pointer there is cleared so that releasing the
    // chain does not free it. The caller becomes the owner and frees it.
    sortText = sort->resval.str;
    sort->resval.str = nullptr;
    sortData.reset(sort->next);
    sort->next = nullptr;
  }
  // The request points into data, sortData and sortText, which belong to the caller and must live
  // until the worker has returned.
  request.data = data.get();
  request.sortText = sortText;
  request.sortData = sortData.get();
  request.owner = owner;
  request.function = function;
  return true;
}

int mvlobjmodlis() {
  mvl_set_mvl_trace(1);
  MvlObjDiliReq request;
  KvRbChain data, sortData;
  char* sortText = nullptr;
  const bool ok = diliRequest(true, request, data, sortData, sortText);
  // Takes the text over before ok is tested, so it is also freed when the parse failed after
  // setting it.
  std::unique_ptr<char, decltype(&std::free)> sortHeld(sortText, &std::free);
  if (!ok) return mvl_answer(mvl_retstr("ERROR"));
  // INT16_MIN marks an id that was not given, so -32768 cannot serve as an id itself.
  const bool hasId = request.id != INT16_MIN;
  if (!hasId && !data) return mvl_answer_nil();
  if (mvl_objmodlis(&request) != 1) return mvl_answer(mvl_retstr("ERROR"));
  // A call with an id answers that id as the request holds it after the change; one without an id
  // answers the list's data.
  if (hasId) return mvl_answer(mvl_retint(request.id));
  // The list's data as they came back; the request may have replaced them.
  if (request.data != data.get()) data.reset(request.data);
  return answerChain(data);
}

int mvlobjinqlis() {
  mvl_set_mvl_trace(1);
  MvlObjDiliReq request;
  KvRbChain data, sortData;
  char* sortText = nullptr;
  const bool ok = diliRequest(false, request, data, sortData, sortText);
  std::unique_ptr<char, decltype(&std::free)> sortHeld(sortText, &std::free);
  // A failed parse and a call with neither id nor data both answer -1. In mvlobjmodlis the same
  // two cases differ: "ERROR" for the first and nil for the second.
  if (!ok || (request.id == INT16_MIN && !data)) return mvl_answer(mvl_retint(-1));
  const int result = mvl_objinqlis(&request);
  // Three outcomes are kept apart: 1 answers T, 2 answers nil, and any other result is a failure
  // with -1.
  if (result == 1) return mvl_answer_t();
  if (result == 2) return mvl_answer_nil();
  return mvl_answer(mvl_retint(-1));
}

// (("DILI" (data ...)) ("DATA" (result ...))) after a copy; nil otherwise.
int mvlobjcopy() {
  mvl_set_mvl_trace(1);
  resbuf* arg = mvl_getargs();
  const char* failKey = nullptr;
  MvlObjCopyReq request;
  KvRbChain options, dili;
  if (!parsed(mvl_init_getassocargs(&failKey, &arg, "GROUP", RTENAME + kArgOptionalOrNil, request.group, "ENT", RTENAME,
                                    request.entity, "DATA", kKeyOptListOrNil, options.out(), "DILI", kKeyOptListOrNil,
                                    dili.out(), nullptr)))
    return mvl_answer_nil();
  // ("DILI" id data ...): the id first when it is a number, the rest the list's data.
  KvRbChain diliData;
  if (dili && dili->restype == RTSHORT) {
    request.dili = dili->resval.i16;
    diliData.reset(dili->next);
    dili->next = nullptr;
  } else if (dili && dili->restype != RTNIL) {
    // A value that starts with neither a number nor nil is refused, whereas diliRequest would take
    // it as data without an id.
    return mvl_answer_nil();
  }
  if (options && options->restype == RTNIL) options.reset();
  if (!mvl_unparen_value(diliData)) return mvl_answer_nil();
  // The options, a list of (key value) lists, as the one list the copy reads.
  if (options && !mvl_unparen_value(options)) return mvl_answer_nil();
  // Brackets were taken off above and exactly one pair is put on here, so the worker reads the
  // same form whether or not the script enclosed the options.
  if (options && !(options = KvRbChain(listValue(options.release())))) return mvl_returnrserr();
  request.data = options.get();
  request.diliData = diliData.get();
  const int copied = mvl_objcopy(&request);
  // After a copy the request's data are the copies, ours to release even when the dispatch
  // list's update failed afterwards; before one they are still the options.
  KvRbChain made(request.data != options.get() ? request.data : nullptr);
  // The copies are already held by their chain at this point, so a failure after copying still
  // releases them.
  if (copied != MVL_OBJCOPY_DONE) return mvl_answer_nil();
  KvRbChain result;
  // Both chains give up their elements to the answer. An empty one shows as nil, so a copy without
  // either gives (("DILI" nil) ("DATA" nil)).
  if (!keyItem(result, "DILI", listValue(diliData.release())) || !keyItem(result, "DATA", listValue(made.release())))
    return mvl_returnrserr();
  return answerChain(result);
}

// ---- symbols ----

// The block reference's entity name; an error when the arguments are malformed or it fails.
int mvlblksym() {
  mvl_set_mvl_trace(1);
  resbuf* arg = mvl_getargs();
  const char* failKey = nullptr;
  MvlBlkSymReq request;
  KvRbChain point, sort, reactor;
  if (!parsed(mvl_init_getassocargs(&failKey, &arg, "ELE", RTENAME + kArgOptionalOrNil, request.after, "ENAME",
                                    RTENAME + kArgOptionalOrNil, request.reference, "P", kKeyOptList, point.out(),
                                    "SS-", RTPICKS + kArgOptionalOrNil, request.leaveOut, "SS+",
                                    RTPICKS + kArgOptionalOrNil, request.add, "SORT", kKeyOptList, sort.out(),
                                    "REACTOR", kKeyOptList, reactor.out(), nullptr)))
    return mvl_returnrserr();
  // The lists may come with or without their enclosing parentheses; the types are texts.
  if (!mvl_unparen_value(sort) || !mvl_unparen_value(reactor)) return mvl_returnrserr();
  // Every element must be a text. One number among the types makes the whole call an error before
  // a block reference is touched.
  for (const resbuf* t = sort.get(); t; t = t->next)
    if (t->restype != RTSTR) return mvl_returnrserr();
  // The request keeps a pointer to this array, so it must stay in scope until mvl_blksym has
  // returned. When no point can be read the request keeps its default.
  double at[3];
  if (pointValue(point.get(), at)) request.point = at;
  request.sort = sort.get();
  request.reactor = reactor.get();
  if (mvl_blksym(&request) != 1) return mvl_returnrserr();
  // The field serves both ways: it takes the ENAME argument in and is read again here as the
  // answer.
  return answerName(request.reference, RTENAME);
}

// No value on success; an error otherwise.
int mvlobjscalesym() {
  mvl_set_mvl_trace(1);
  resbuf* arg = mvl_getargs();
  const char* failKey = nullptr;
  MvlScaleSymReq request;
  KvRbChain point;
  // The insertion point is required here: a list that pointValue cannot read is an error, while
  // mvlblksym goes on without a point.
  if (!parsed(mvl_init_getassocargs(&failKey, &arg, "OBJ", RTENAME, request.object, "ENT", RTENAME, request.entity,
                                    "INSPT", kKeyList, point.out(), "SCALE", RTREAL, &request.scale, "USEOLDBPT",
                                    kKeyOptFlag, &request.useOldBasePoint, nullptr)) ||
      !pointValue(point.get(), request.point))
    return mvl_returnrserr();
  if (mvl_objscalesym(&request) != 1) return mvl_returnrserr();
  return mvl_answer(mvl_retvoid());
}

// The script name is made from the function's own name, so renaming a handler also renames the
// function that scripts call.
#define MVL_OBJ_FN(name) {#name, MVL_CMD_LISPFUNC, name, nullptr, nullptr, nullptr},
// A handler can be reached from scripts only through its entry here, so a new one must be added to
// this table.
const mvl_cmd_descriptor kObjectFunctions[] = {
    MVL_OBJ_FN(mvlobjgetents) MVL_OBJ_FN(mvlobjdelete) MVL_OBJ_FN(mvlobjexplode) MVL_OBJ_FN(mvlobjclearup)
    MVL_OBJ_FN(mvlobjerase) MVL_OBJ_FN(mvlobjsetup) MVL_OBJ_FN(mvlobjcollectc) MVL_OBJ_FN(mvlobjeditc)
    MVL_OBJ_FN(mvlobjssgetx) MVL_OBJ_FN(mvlobjref) MVL_OBJ_FN(mvlobjchk) MVL_OBJ_FN(mvlobjinq)
    MVL_OBJ_FN(mvlobjallgrp) MVL_OBJ_FN(mvlobjmodlis) MVL_OBJ_FN(mvlobjinqlis) MVL_OBJ_FN(mvlobjcopy)
    MVL_OBJ_FN(mvlblksym) MVL_OBJ_FN(mvlobjscalesym)};
#undef MVL_OBJ_FN

// The initialiser registers the table while the module's statics are set up, before any handler
// can be called. The constant is not read afterwards, hence the attribute.
[[maybe_unused]] const bool kRegistered = mvl_cmd_add_statics(kObjectFunctions);

}  // namespace
