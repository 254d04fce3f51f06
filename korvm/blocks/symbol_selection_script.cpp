// The script function of the symbol selection: mvlsymsel.
#include <strings.h>

#include <cmath>

#include "korvane/db/kvdb.h"
#include "korvm/app/command_registry.h"
#include "korvm/base/getargs.h"
#include "korvm/base/rb_list.h"
#include "korvm/base/script_call.h"
#include "korvm/blocks/symbol_selection.h"
#include "korvm/input/prompts.h"
#include "korvm/input/script_input.h"
#include "korvm/input/snap_settings.h"

namespace {

// The element after a value (a whole list for a list).
const resbuf* after(const resbuf* rb) {
  // The do-while steps at least once, so a plain value at depth 0 moves on by one element. For
  // RTLB 1 2 RTLE X the depth runs 1, 1, 1, 0 and the result is X. RTDOTE closes a list just as
  // RTLE does, and a list that is never closed gives null. The argument must not be null.
  int depth = 0;
  do {
    if (rb->restype == RTLB) ++depth;
    else if (rb->restype == RTLE || rb->restype == RTDOTE) --depth;
    rb = rb->next;
  } while (rb && depth > 0);
  return rb;
}

bool isT(const resbuf* rb) { return rb && rb->restype == RTT; }

// Whole numbers typed in a script arrive as RTSHORT, so both kinds are taken. Anything else leaves
// out unchanged.
bool realOf(const resbuf* rb, double& out) {
  if (rb && rb->restype == RTREAL) return out = rb->resval.real, true;
  if (rb && rb->restype == RTSHORT) return out = rb->resval.i16, true;
  return false;
}

// A setting such as 0x8000 (32768) does not fit a 16-bit short and has to come as a real, 32768.0.
// The finite test and the 1e9 bound keep the cast within int32_t; fractions are cut off.
bool settingOf(const resbuf* rb, int32_t& out) {
  if (rb && rb->restype == RTSHORT) return out = rb->resval.i16, true;
  if (rb && rb->restype == RTREAL && std::isfinite(rb->resval.real) && std::fabs(rb->resval.real) < 1e9)
    return out = static_cast<int32_t>(rb->resval.real), true;
  return false;
}

// The pointer is borrowed from the argument list, which must therefore outlive the mvl_symsel call
// that reads it.
bool textOf(const resbuf* rb, const char*& out) {
  if (!rb || rb->restype != RTSTR) return false;
  out = rb->resval.str;
  return true;
}

// The keyword-value pairs among the arguments; false for a key with a value of the wrong kind.
bool takePairs(const resbuf* args, mvl_symsel_req& r) {
  // A list among the arguments is stepped over whole, so the keys inside the options list are not
  // taken for pairs here; lispSymSel reads them in its own loop.
  for (const resbuf* rb = args; rb; rb = after(rb)) {
    // A string at the very end has no value and is ignored.
    if (rb->restype != RTSTR || !rb->resval.str || !rb->next) continue;
    const char* key = rb->resval.str;
    const resbuf* value = rb->next;
    struct Flag {
      const char* key;
      int16_t mvl_symsel_req::*field;
    };
    static const Flag kFlags[] = {{"VIRT", &mvl_symsel_req::virt},
                                  {"NORMLAY", &mvl_symsel_req::stdlayer},
                                  {"MULT", &mvl_symsel_req::multiple},
                                  {"ONLY_NEW", &mvl_symsel_req::onlyNew}};
    // An unknown string stays known = false and raises no error; the loop then looks at the next
    // element as a possible key.
    bool known = false, ok = true;
    for (const Flag& f : kFlags)
      if (!strcasecmp(key, f.key)) {
        known = true;
        // Only T has an effect. Any other value leaves the template's 0 and is no error, unlike a
        // wrong kind for the keys below.
        if (isT(value)) r.*f.field = 1;
      }
    if (!strcasecmp(key, "D")) known = true, ok = realOf(value, r.overshoot);
    else if (!strcasecmp(key, "SCALEFAC")) known = true, ok = realOf(value, r.scale);
    else if (!strcasecmp(key, "STPOINT_OFI")) known = true, ok = settingOf(value, r.startOfi);
    else if (!strcasecmp(key, "ENDPOINT_OFI")) known = true, ok = settingOf(value, r.endOfi);
    else if (!strcasecmp(key, "PR")) known = true, ok = textOf(value, r.prompt);
    else if (!strcasecmp(key, "INITSTR")) known = true, ok = textOf(value, r.keywords);
    if (!ok) return false;
    // The loop's step then passes the value. In "PR" "MULT" the text MULT is the prompt and does
    // not switch the flag on.
    if (known) rb = value;  // the value is no key
  }
  return true;
}

// An absent key leaves the chain null and an explicit nil gives RTNIL; both keep the template's
// null pointer in the request.
bool given(const KvRbChain& list) { return list && list->restype != RTNIL; }

bool addPoint(KvRbAppender& out, const char* key, const double p[3]) {
  return out.append(kvutBuildList(RTLB, RTSTR, key, RT3DPOINT, p, RTLE, RTNONE));
}

// The answer: per node ("STPOINT" p) ("ENDPOINT" p) ("EXIST" T/nil) ("ENTGET" list), each node's
// four in a list of their own with "MULT".
bool buildAnswer(const mvl_symsel_erg* chain, bool multiple, KvRbChain& answer) {
  // On failure a partly built list stays in answer, and the caller's KvRbChain releases it.
  KvRbAppender out(answer);
  bool exist = false;
  for (const mvl_symsel_erg* n = chain; n; n = n->next) {
    exist = exist || n->kind == 1;
    if (multiple && !out.add(RTLB)) return false;
    // ENTGET is opened with two RTLB and closed with two RTLE around the copied entity list, so a
    // node without one still gives a balanced, empty inner list. The copy lets the caller free the
    // chain afterwards.
    if (!addPoint(out, "STPOINT", n->start) || !addPoint(out, "ENDPOINT", n->end) ||
        !out.append(kvutBuildList(RTLB, RTSTR, "EXIST", exist ? RTT : RTNIL, RTLE, RTNONE)) ||
        !out.append(kvutBuildList(RTLB, RTSTR, "ENTGET", RTLB, RTNONE)) ||
        (n->entityList && !out.append(mvl_copylist(n->entityList, nullptr))) ||
        !out.append(kvutBuildList(RTLE, RTLE, RTNONE)))
      return false;
    if (multiple && !out.add(RTLE)) return false;
  }
  return true;
}

// (mvlsymsel ["PR" prompt] ["INITSTR" keywords] ["VIRT" T] ["NORMLAY" T] ["MULT" T] ["ONLY_NEW" T]
//  ["D" overshoot] ["SCALEFAC" s] ["STPOINT_OFI" n] ["ENDPOINT_OFI" n]
//  [(("STPOINT_OSWIZEX_PAR" l) ("STPOINT_SYSVARLIST" l) ("ENDPOINT_OSWIZEX_PAR" l) ("ENDPOINT_SYSVARLIST" l)
//    ("ALLOW_RTNONE" T))])
int lispSymSel() {
  mvl_set_mvl_trace(1);
  resbuf* args = mvl_getargs();
  // A copy of the shared template, so arguments that are not given keep its defaults, such as the
  // overshoot of -1.
  mvl_symsel_req r = *mvl_symsel_template();
  if (!takePairs(args, r)) return mvl_returnrserr();
  KvRbChain startSnapList, startSysvarList, endSnapList, endSysvarList;
  int16_t allowEmpty = -1;
  for (const resbuf* rb = args; rb; rb = after(rb)) {
    if (rb->restype != RTLB) continue;
    // The parser gets a cursor of its own; rb must stay on the opening RTLB for after() to skip
    // the list.
    resbuf* cursor = const_cast<resbuf*>(rb);
    const char* failKey = nullptr;
    const short s =
        mvl_init_getassocargs(&failKey, &cursor, "STPOINT_OSWIZEX_PAR", kKeyOptListOrNil, startSnapList.out(),
                              "STPOINT_SYSVARLIST", kKeyOptListOrNil, startSysvarList.out(), "ENDPOINT_OSWIZEX_PAR",
                              kKeyOptListOrNil, endSnapList.out(), "ENDPOINT_SYSVARLIST", kKeyOptListOrNil,
                              endSysvarList.out(), "ALLOW_RTNONE", kKeyOptFlag, &allowEmpty, nullptr);
    if (s != 1 && s != 2 && s != 3) return mvl_returnrserr();
  }
  // Every value but 1, the initial -1 included, means that Enter is not allowed.
  r.allowEmpty = allowEmpty == 1 ? 1 : 0;
  // The request keeps only the addresses of these two, so they live at function level until
  // mvl_symsel has returned.
  kvnv_snapwizardex_par startSnap, endSnap;
  if (given(startSnapList)) {
    if (!mvl_input_snapwizard_par(startSnapList.get(), &startSnap)) return mvl_returnrserr();
    r.startSnap = &startSnap;
  }
  if (given(endSnapList)) {
    if (!mvl_input_snapwizard_par(endSnapList.get(), &endSnap)) return mvl_returnrserr();
    r.endSnap = &endSnap;
  }
  // These chains own the unwrapped lists while the request borrows them, so they too must outlast
  // the selection.
  KvRbChain startSysvars, endSysvars;
  if (given(startSysvarList)) {
    startSysvars.reset(mvl_input_unwrapped(startSysvarList.get()));
    r.startSysvars = startSysvars.get();
  }
  if (given(endSysvarList)) {
    endSysvars.reset(mvl_input_unwrapped(endSysvarList.get()));
    r.endSysvars = endSysvars.get();
  }

  const int st = mvl_symsel(&r);
  // These answers come without a chain, so there is nothing to free before returning.
  if (st == RTKWORD) return mvl_answer(mvl_retstr(mvl_get_mvl_keyword()));
  if (st == RTNONE || st == RTCAN) return mvl_answer_nil();
  if (st != 1) {
    mvl_retnil();
    return mvl_returnrserr();
  }
  KvRbChain answer;
  const bool built = buildAnswer(r.result, r.multiple != 0, answer);
  // Freed whether or not the answer was built; answer holds copies of the entity lists.
  mvl_symsel_erg_free(r.result, 1);
  if (!built) return mvl_returnrserr();
  return answer ? mvl_answer_list(answer) : mvl_answer_nil();
}

const mvl_cmd_descriptor kFunctions[] = {
    {"mvlsymsel", MVL_CMD_LISPFUNC, mvl_guarded<lispSymSel>},
};
[[maybe_unused]] const bool s_added = mvl_cmd_add_statics(kFunctions);

}  // namespace
