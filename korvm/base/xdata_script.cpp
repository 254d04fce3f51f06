// Script functions over the extended-data functions. Each handler checks its arguments, calls
// the worker and sets its result; keyword arguments are (KEY value) pairs of one list.
#include <cstring>

#include "korvane/db/kvdb.h"
#include "korvm/app/command_descriptor.h"
#include "korvm/base/entity_access.h"
#include "korvm/base/getargs.h"
#include "korvm/base/rb_list.h"
#include "korvm/base/script_call.h"
#include "korvm/base/xdata.h"

namespace {

// Copies a text into a field of the request. A text that does not fit is copied without its
// terminator, so that the request refuses it as too long rather than using a shortened name.
template <size_t N>
void putField(char (&field)[N], const char* text) {
  // The zero fill supplies the terminator of a text shorter than the field: 17 characters in
  // name[18] leave the last byte zero, 18 or more fill every byte. A null text leaves the field
  // empty.
  std::memset(field, 0, N);
  if (!text) return;
  size_t n = std::strlen(text);
  std::memcpy(field, text, n < N ? n : N);
}

void putName(kds_name to, const kds_name from) {
  to[0] = from[0];
  to[1] = from[1];
}

// The keywords the request functions share: the application, the entity and its list.
struct RequestArgs {
  char* appl = nullptr;
  char* ver = nullptr;
  int16_t flags = 0;
  char* applikation = nullptr;
  KvRbChain elist;
  kds_name ename = {0, 0};

  // Fills the request; the entity list goes with the request (released by the caller).
  void fill(MvlXdataRequest& request) {
    if (appl) putField(request.name, appl);
    if (ver) putField(request.suffix, ver);
    if (applikation) putField(request.explicitId, applikation);
    request.flags = flags;
    putName(request.entity, ename);
    request.list = elist.release();
  }
  // MVL_XD_EXPLICIT_ID makes the explicit id alone sufficient; without the flag both name and
  // suffix are needed, and an explicit id given does not count.
  bool hasApplication() const { return (flags & MVL_XD_EXPLICIT_ID) ? applikation != nullptr : appl && ver; }
};

int mvlxdata_appidname() {
  mvl_set_mvl_trace(1);
  resbuf* arg = mvl_getargs();
  const char* failKey = nullptr;
  char *appl = nullptr, *ver = nullptr;
  int16_t registerIt = 0;
  short r = mvl_init_getassocargs(&failKey, &arg, "APPL", RTSTR, &appl, "VER", RTSTR, &ver, "CALL_APPID", kKeyOptFlag,
                                  &registerIt, nullptr);
  if (r != 1 && r != 2) return mvl_returnrserr();
  char id[32];
  if (!mvl_xdata_appidname(appl, ver, registerIt ? 1 : 0, id)) return mvl_answer_nil();
  mvl_retstr(id);
  return mvl_returnrsrslt();
}

int mvlentgetx() {
  mvl_set_mvl_trace(1);
  resbuf* arg = mvl_getargs();
  const char* failKey = nullptr;
  MvlEntgetxRequest request;
  char* appid = nullptr;
  int16_t what = 1;
  short r = mvl_init_getassocargs(&failKey, &arg, "ENAME", RTENAME, request.entity, "APPID", RTSTR + kArgOptional,
                                  &appid, "WHAT", RTSHORT + kArgOptional, &what, nullptr);
  if (r != 1 && r != 2) return mvl_returnrserr();
  // Without APPID the pattern matches every application of the entity.
  request.pattern = appid ? appid : "*";
  request.what = what;
  KvRbChain list(mvl_entgetx(&request));
  if (!list) return mvl_answer_nil();
  if (what == 1 || what == 2) {
    if (!mvl_correct_dxflist(list.inout())) return mvl_returnrserr();
    return mvl_answer_list(list);
  }
  // The data alone: converted behind a stand-in first element, which goes again.
  KvRbChain dummy(kvutNewRb(RTNIL));
  if (!dummy) return mvl_returnrserr();
  // The data moves behind the RTNIL element, so dummy now owns both and releases them on the
  // returns below.
  dummy->next = list.release();
  bool ok = mvl_correct_dxflist(dummy.inout());
  kvutDropRbs(dummy.inout(), dummy->next);
  if (!ok) return mvl_returnrserr();
  // The list (-3 ("ID" values...) ...) itself.
  mvl_retval(dummy.get());
  return mvl_returnrsrslt();
}

int mvlRXadd_xdata() {
  mvl_set_mvl_trace(1);
  resbuf* arg = mvl_getargs();
  const char* failKey = nullptr;
  MvlXdataTarget target{};
  KvRbChain xdata;
  short r = mvl_init_getassocargs(&failKey, &arg, "ENAME", RTENAME + kArgOptional, target.entity, "XDATA", kKeyList,
                                  xdata.out(), nullptr);
  if (r != 1 && r != 2) return mvl_returnrserr();
  target.list = xdata.get();
  // A zero name means ENAME was not given; the entity then comes from the list's own -1 group, if
  // it has one. target.list is borrowed, xdata still owns the list.
  if (target.entity[0] == 0 && target.entity[1] == 0)
    if (const resbuf* name = mvl_entassoc(-1, target.list)) putName(target.entity, name->resval.name);
  return mvl_RXadd_xdata(&target) == 1 ? mvl_answer_t() : mvl_answer_nil();
}

int mvlerase_xdata() {
  mvl_set_mvl_trace(1);
  resbuf* arg = mvl_getargs();
  const char* failKey = nullptr;
  RequestArgs a;
  short r = mvl_init_getassocargs(&failKey, &arg, "APPL", RTSTR + kArgOptional, &a.appl, "VER", RTSTR + kArgOptional,
                                  &a.ver, "APPLIKATION_SET", RTSHORT + kArgOptional, &a.flags, "APPLIKATION",
                                  RTSTR + kArgOptional, &a.applikation, "ELIST", kKeyOptList, a.elist.out(), "ENAME",
                                  RTENAME + kArgOptional, a.ename, nullptr);
  if ((r != 1 && r != 2) || !a.hasApplication()) return mvl_returnrserr();
  MvlXdataRequest request{};
  a.fill(request);
  int ok = mvl_erase_xdata(&request);
  // Taken from the request after the call, since mvl_erase_xdata may have put a fetched list
  // there; it is released for either result.
  KvRbChain list(request.list);
  return ok == 1 ? mvl_answer_t() : mvl_answer_nil();
}

int mvlrx_data() {
  mvl_set_mvl_trace(1);
  MvlXdataRequest request{};
  char *name = nullptr, *suffix = nullptr;
  int pos = 0;
  resbuf* cur = mvl_getargs();
  if (mvl_init_getargs(&pos, &cur, RTENAME, request.entity, RTSTR, &name, RTSTR + kArgNilOk, &suffix, kArgEnd) != 1)
    return mvl_returnrserr();
  putField(request.name, name);
  // A nil suffix becomes the wildcard, so the blocks of every suffix of that name are read, each
  // led by its two texts.
  putField(request.suffix, suffix ? suffix : "*");
  int count = 0;
  if (!mvl_rxdata(&request, 0, &count) || !request.values) return mvl_answer_nil();
  KvRbChain values(request.values);
  // A text in front means blocks led by name and suffix; otherwise the values belong to one block
  // and go back as a flat list.
  if (values->restype != RTSTR) return mvl_answer_list(values);
  // The nested form: (name suffix (values...)) for each block.
  KvRbChain nested;
  KvRbAppender out(nested);
  bool ok = true;
  // ok stays false once an append has failed, whatever later appends do, so a list with a gap is
  // not returned.
  auto add = [&](resbuf* rb) {
    if (!out.append(rb)) ok = false;
  };
  // Each pass handles one block, and the next RTSTR ends its values: "A" "1" x y "B" "2" z becomes
  // ("A" "1" (x y)) ("B" "2" (z)).
  for (const resbuf* rb = values.get(); rb && ok;) {
    add(kvutNewRb(RTLB));
    add(kvutCopyRb(rb));  // the name part
    rb = rb->next;
    if (rb && rb->restype == RTSTR) {
      add(kvutCopyRb(rb));  // the suffix
      rb = rb->next;
    }
    add(kvutNewRb(RTLB));
    for (; rb && rb->restype != RTSTR && ok; rb = rb->next) add(kvutCopyRb(rb));
    add(kvutNewRb(RTLE));
    add(kvutNewRb(RTLE));
  }
  if (!ok) return mvl_returnrserr();
  return mvl_answer_list(nested);
}

int mvlwx_data() {
  mvl_set_mvl_trace(1);
  resbuf* arg = mvl_getargs();
  const char* failKey = nullptr;
  RequestArgs a;
  // Without ERA_INSERT the mode stays 0, which is MVL_XD_ERASE.
  int16_t mode = 0, entmod = 0;
  KvRbChain assli;
  short r = mvl_init_getassocargs(
      &failKey, &arg, "APPL", RTSTR + kArgOptional, &a.appl, "VER", RTSTR + kArgOptional, &a.ver, "ERA_INSERT",
      RTSHORT + kArgOptional, &mode, "ENTMOD_IN_C", RTSHORT + kArgOptional, &entmod, "APPLIKATION_SET",
      RTSHORT + kArgOptional, &a.flags, "APPLIKATION", RTSTR + kArgOptional, &a.applikation, "ELIST", kKeyOptList,
      a.elist.out(), "ENAME", RTENAME + kArgOptional, a.ename, "ASSLI", kKeyOptList, assli.out(), nullptr);
  // The values come as a data section: -3 and the application's 1001, both dropped.
  if (assli && (assli->restype != -3 || !assli->next || assli->next->restype != 1001)) r = 0;
  if (r != 1 && r != 2) return mvl_returnrserr();
  MvlXdataRequest request{};
  if (assli) {
    // Of -3, 1001, 1000, 1070 the first two go and 1000, 1070 remain as the values; the
    // application comes from the keywords, not from the dropped 1001.
    kvutDropRbs(assli.inout(), assli->next->next);
    request.values = assli.release();
  }
  // Must come before a.fill, which empties a.elist.
  bool hadList = static_cast<bool>(a.elist);
  a.fill(request);
  request.mode = mode;
  // Write-through is asked for when the script passed no list; a list it did pass is changed
  // instead and goes to mvl_entmod below.
  if (!hadList && entmod == 1) request.flags = static_cast<int16_t>(request.flags | MVL_XD_WRITE_THROUGH);
  // The code 0 ends the variadic pairs at once, so the values come from request.values alone,
  // which the call releases.
  bool written = mvl_vwxdata_wrap(&request, 0, 0);
  KvRbChain list(request.list);
  if (!written) return mvl_answer_nil();
  if (entmod == 1) return !list || mvl_entmod(list.get()) == RTNORM ? mvl_answer_t() : mvl_answer_nil();
  if (list && !mvl_correct_dxflist(list.inout())) return mvl_returnrserr();
  return mvl_answer_list(list);
}

// The script name is the handler's own identifier, so renaming a handler renames the script
// function.
#define MVL_XDATA_FN(name) {#name, MVL_CMD_LISPFUNC, name, nullptr, nullptr, nullptr},
const mvl_cmd_descriptor kXdataFunctions[] = {
    MVL_XDATA_FN(mvlxdata_appidname) MVL_XDATA_FN(mvlentgetx) MVL_XDATA_FN(mvlRXadd_xdata)
    MVL_XDATA_FN(mvlerase_xdata) MVL_XDATA_FN(mvlrx_data) MVL_XDATA_FN(mvlwx_data)};
#undef MVL_XDATA_FN

// The initializer runs at load time for its side effect, the registration; the value itself is not
// read.
[[maybe_unused]] const bool kRegistered = mvl_cmd_add_statics(kXdataFunctions);

}  // namespace
