// Script functions over the entity access functions. Each handler checks its arguments, calls
// the worker and sets its result.
#include <cstring>

#include "korvane/db/kvdb.h"
#include "korvm/app/command_descriptor.h"
#include "korvm/base/entity_access.h"
#include "korvm/base/getargs.h"
#include "korvm/base/neighbour_services.h"
#include "korvm/base/rb_list.h"
#include "korvm/base/script_call.h"
#include "korvm/base/xdata.h"
#include "mavren/mvl_heap.h"

namespace {

// Exposes the entity workers to scripts: the table at the end names the handlers, and its
// registration runs while the module's statics are initialised. A handler fetches the argument
// list with mvl_getargs and reads it with the positional or keyword parser, or passes on the raw
// group list. Unusable arguments end in mvl_returnrserr, while a worker's refusal is mostly
// answered with nil. The handlers share no state, so they can be called in any order.
int retName(const kds_name name, int type) {
  mvl_retname(name, type);
  return mvl_returnrsrslt();
}
// No value; a failure is reported as the calling convention's command-state status.
int retVoid(bool ok) {
  // Set on both paths, so a failure differs from success only in the returned status.
  mvl_retvoid();
  return ok ? mvl_returnrsrslt() : mvl_returnrscan();
}

// An entity list given as the argument: the unwrapped group elements.
bool isEntityList(const resbuf* args) { return args && args->restype < RTNONE; }

// The ENAME keyword of the single keyword-list argument.
bool enameKeyword(kds_name name) {
  // Only 1 counts: the parser's 3 for a nil argument is refused too, since the keyword is
  // required. The parser moves arg, which is a local copy here.
  resbuf* arg = mvl_getargs();
  const char* failKey = nullptr;
  return mvl_init_getassocargs(&failKey, &arg, "ENAME", RTENAME, name, nullptr) == 1;
}

int mvlentget() {
  mvl_set_mvl_trace(1);
  kds_name name = {0, 0};
  int pos = 0;
  resbuf* args = mvl_getargs();
  // The parser advances cur, so args keeps the head from which the second argument is read below.
  resbuf* cur = args;
  if (mvl_init_getargs(&pos, &cur, RTENAME, name, kArgOptSkip, kArgEnd) == 0) return mvl_returnrserr();
  // The applications: nil, or a list whose first text is the pattern.
  const resbuf* apps = args->next;
  if (!apps || apps->restype == RTNIL) return mvl_answer_list(KvRbChain(mvl_entget(name)));
  if (apps->restype != RTLB) return mvl_returnrserr();
  const resbuf* first = apps->next;
  // An empty list means the same as nil: the entity is fetched without a pattern.
  if (!first || first->restype == RTLE) return mvl_answer_list(KvRbChain(mvl_entget(name)));
  if (first->restype != RTSTR) return mvl_returnrserr();
  MvlEntgetxRequest request;
  request.entity[0] = name[0];
  request.entity[1] = name[1];
  request.pattern = first->resval.str;
  KvRbChain list(mvl_entgetx(&request));
  // The correction works on the chain held by list, which stays its owner on every return. An
  // empty result skips it and is answered as it is.
  if (list && !mvl_correct_dxflist(list.inout())) return mvl_returnrserr();
  return mvl_answer_list(list);
}

int mvlentmod() {
  mvl_set_mvl_trace(1);
  resbuf* args = mvl_getargs();
  if (!isEntityList(args)) return mvl_returnrserr();
  return mvl_entmod(args) == RTNORM ? mvl_answer_t() : mvl_answer_nil();
}

int mvlentdel() {
  mvl_set_mvl_trace(1);
  kds_name name = {0, 0};
  int pos = 0;
  resbuf* cur = mvl_getargs();
  if (mvl_init_getargs(&pos, &cur, RTENAME, name, kArgEnd) != 1) return mvl_returnrserr();
  // The erased state is compared around the call because mvl_entdel can fail after it has already
  // toggled the entity. With before 0 and after 1 the answer is nil; with no change it is an
  // error.
  int before = 0, after = 0;
  mvl_ele_is_erased(name, &before);
  int status = mvl_entdel(name);
  if (status == RTNORM) return retName(name, RTENAME);
  // Deleted (or brought back), but its layer could not be locked again.
  if (mvl_ele_is_erased(name, &after) && after != before) return mvl_answer_nil();
  return mvl_returnrserr();
}

int mvlele_is_erased() {
  mvl_set_mvl_trace(1);
  kds_name name = {0, 0};
  int erased = 0;
  if (!enameKeyword(name) || !mvl_ele_is_erased(name, &erased)) return mvl_returnrserr();
  return erased ? mvl_answer_t() : mvl_answer_nil();
}

// The handle or the class name of the ENAME keyword's object.
int handleOrClass(bool handle) {
  MvlHandleRequest request{};
  if (!enameKeyword(request.name)) return mvl_returnrserr();
  if (!mvl_ele_GetHandle(&request)) return mvl_answer_nil();
  // The frees come after mvl_retstr because it reads one of these strings. Both are released
  // whichever was asked for.
  mvl_retstr(handle ? request.handle : request.className);
  mvl_free(request.handle);
  mvl_free(request.className);
  return mvl_returnrsrslt();
}
int mvlele_gettype() {
  mvl_set_mvl_trace(1);
  return handleOrClass(false);
}
int mvlele_gethandle() {
  mvl_set_mvl_trace(1);
  return handleOrClass(true);
}

int mvlsetvis() {
  mvl_set_mvl_trace(1);
  kds_name name = {0, 0};
  int16_t visible = 0;
  int pos = 0;
  resbuf* cur = mvl_getargs();
  // Both arguments are required and no further one is allowed. The flag's destination must be 16
  // bits wide, as the parser stores an RTSHORT through an int16_t pointer.
  if (mvl_init_getargs(&pos, &cur, RTENAME, name, RTSHORT, &visible, kArgEnd) != 1) return mvl_returnrserr();
  return retVoid(mvl_setvis(name, visible) == 1);
}

int mvlswapid() {
  mvl_set_mvl_trace(1);
  kds_name first = {0, 0}, second = {0, 0};
  int16_t swapXdata = 0, swapExtDict = 0;
  int pos = 0;
  resbuf* cur = mvl_getargs();
  if (mvl_init_getargs(&pos, &cur, RTENAME, first, RTENAME, second, RTSHORT, &swapXdata, RTSHORT, &swapExtDict,
                       kArgEnd) != 1)
    return mvl_returnrserr();
  return retVoid(mvl_swapid(first, second, swapXdata, swapExtDict) == 1);
}

int mvllast() {
  mvl_set_mvl_trace(1);
  int pos = 0;
  resbuf* cur = mvl_getargs();
  // With no codes but the end, any argument at all is refused.
  if (mvl_init_getargs(&pos, &cur, kArgEnd) != 1) return mvl_returnrserr();
  kds_name name = {0, 0};
  return mvl_last(name) == 1 ? retName(name, RTENAME) : mvl_answer_nil();
}

int mvlcollect() {
  mvl_set_mvl_trace(1);
  kds_name start = {0, 0}, ss = {0, 0};
  int pos = 0;
  resbuf* cur = mvl_getargs();
  // The entity must be given but may be nil, which leaves start at zero. A missing selection set
  // gives -1 instead of 1.
  short r = mvl_init_getargs(&pos, &cur, RTENAME + kArgNilOk, start, RTPICKS + kArgOptional, ss, kArgEnd);
  if (r == 0) return mvl_returnrserr();
  // The last argument tells the worker whether ss came from the script. The resulting set is
  // returned through ss in both cases.
  if (!mvl_collect(start, ss, r == 1 ? 1 : 0)) return mvl_answer_nil();
  return retName(ss, RTPICKS);
}

int mvlcollect2() {
  mvl_set_mvl_trace(1);
  kds_name start = {0, 0};
  int pos = 0;
  resbuf* cur = mvl_getargs();
  if (mvl_init_getargs(&pos, &cur, RTENAME, start, kArgEnd) != 1) return mvl_returnrserr();
  KvRbChain list;
  // Unlike mvlcollect, a failing worker is an error here, not nil.
  if (!mvl_collect2(start, list.out())) return mvl_returnrserr();
  return mvl_answer_list(list);
}

// Every entity from after start (or from the first) up to and with end, except vertices,
// attributes, sequence ends and viewports, in a new registered selection set.
int mvlcollect3() {
  mvl_set_mvl_trace(1);
  kds_name start = {0, 0}, end = {0, 0};
  int pos = 0;
  resbuf* cur = mvl_getargs();
  short r = mvl_init_getargs(&pos, &cur, RTENAME + kArgOptionalOrNil, start, RTENAME + kArgOptional, end, kArgEnd);
  if (r == 0) return mvl_returnrserr();
  // A missing end stays zero, and the walk then runs to the last entity.
  bool hasEnd = end[0] != 0 || end[1] != 0;
  MvlNeighbourServices& services = mvl_neighbour_services();
  kds_name ss = {0, 0};
  // The set is made before the walk, so a walk that finds nothing still returns a set.
  if (!services.ssadd || !services.ssadd(ss, nullptr, 1)) return mvl_answer_nil();
  kds_name current = {start[0], start[1]};
  bool firstPass = true;
  for (;;) {
    // Tested before stepping on, when current has already been handled, which is why end itself is
    // included. The first pass skips the test because current is then start, which is not
    // collected.
    if (hasEnd && !firstPass && current[0] == end[0] && current[1] == end[1]) break;
    firstPass = false;
    bool none = current[0] == 0 && current[1] == 0;
    kds_name next = {0, 0};
    if (kvdbEntNext(none ? nullptr : current, next) != RTNORM) {
      // Running out of entities is the normal way out; any other error discards the partly filled
      // set.
      if (kvdbGetErrno() == KVDB_ERRNO_END_OF_ENTITIES) break;
      if (services.ssfree) services.ssfree(ss);
      return mvl_answer_nil();
    }
    current[0] = next[0];
    current[1] = next[1];
    KvRbChain list(kvdbEntGet(current));
    const resbuf* type = mvl_entassoc(0, list.get());
    // The commas separate alternative patterns. An entity whose type cannot be read is not
    // skipped.
    bool skip = type && type->resval.str && kvutWcMatch(type->resval.str, "VERTEX,ATTRIB,SEQEND,VIEWPORT") == RTNORM;
    if (!skip && !services.ssadd(ss, current, -RTENAME)) {
      if (services.ssfree) services.ssfree(ss);
      return mvl_answer_nil();
    }
  }
  return retName(ss, RTPICKS);
}

int mvlmake() {
  mvl_set_mvl_trace(1);
  resbuf* args = mvl_getargs();
  if (!isEntityList(args)) return mvl_returnrserr();
  // The worker gets a copy, so the script's argument list stays as it was; the chain frees the
  // copy on return.
  KvRbChain list(kvutCopyChain(args));
  if (!list) return mvl_returnrserr();
  return mvl_make(list.get()) == 1 ? mvl_answer_t() : mvl_answer_nil();
}

// The script name is the handler's own identifier turned into text, so renaming a handler also
// renames the function scripts call.
#define MVL_ENTITY_FN(name) {#name, MVL_CMD_LISPFUNC, name, nullptr, nullptr, nullptr},
const mvl_cmd_descriptor kEntityFunctions[] = {
    MVL_ENTITY_FN(mvlentget) MVL_ENTITY_FN(mvlentmod) MVL_ENTITY_FN(mvlentdel) MVL_ENTITY_FN(mvlele_is_erased)
    MVL_ENTITY_FN(mvlele_gettype) MVL_ENTITY_FN(mvlele_gethandle) MVL_ENTITY_FN(mvlsetvis) MVL_ENTITY_FN(mvlswapid)
    MVL_ENTITY_FN(mvllast) MVL_ENTITY_FN(mvlcollect) MVL_ENTITY_FN(mvlcollect2) MVL_ENTITY_FN(mvlcollect3)
    MVL_ENTITY_FN(mvlmake)};
#undef MVL_ENTITY_FN

// The variable exists only for its initialiser, which performs the registration.
[[maybe_unused]] const bool kRegistered = mvl_cmd_add_statics(kEntityFunctions);

}  // namespace
