// The script function of the distance and angle input: mvlgetdistangle.
#include "korvm/input/prompts.h"

#include "korvane/db/kvdb.h"
#include "korvane/ed/kved.h"
#include "korvm/app/command_registry.h"
#include "korvm/base/getargs.h"
#include "korvm/base/matrix.h"
#include "korvm/base/save_items.h"
#include "korvm/base/script_call.h"
#include "korvm/input/script_input.h"
#include "mavren/mvl_msg.h"

namespace {

// Takes a value of the options only when it is one element of one of the types.
const resbuf* single(const KvRbChain& value, int type1, int type2 = 0) {
  // An absent option, a list of several elements and a value of another type all come out as null,
  // so the caller below keeps the default in the request instead of failing.
  const resbuf* rb = value.get();
  if (!rb || rb->next || (rb->restype != type1 && rb->restype != type2)) return nullptr;
  return rb;
}

// Holds one stage's drag options. The request only borrows the pointers, so an instance must
// outlive the call of mvl_getdistangle.
struct StageOptions {
  const char* fcn = nullptr;
  kds_name ss = {0, 0};
  KvRbChain args;
  KvRbChain argsInner;
  int16_t cursor = 0;
  int16_t noOrtho = 0;

  void into(MvlDistAngleDrag& drag, int16_t& lock) {
    drag.dragMode = fcn;
    drag.dragSet[0] = ss[0];
    drag.dragSet[1] = ss[1];
    // An absent or nil list leaves dragArgs null; for the second stage mvl_getdistangle then
    // passes the base point.
    if (args && args->restype != RTNIL) {
      argsInner.reset(mvl_input_unwrapped(args.get()));
      drag.dragArgs = argsInner.get();
    }
    drag.cursor = cursor;
    lock = noOrtho;
  }
};

// Collects the script's options into a request, runs mvl_getdistangle on it and turns its answer
// code into a script value.
int lispGetDistAngleBody() {
  mvl_set_mvl_trace(1);
  resbuf* arg = mvl_getargs();
  if (!arg) return mvl_returnrserr();
  KvRbChain orient, pt1, ofi, initStr, initBit, keyDef, sysvars, oswizex;
  const char* prompt = nullptr;
  int16_t snapOverride = -1, hide = 0, within = 1;
  StageOptions s1, s2;
  const char* failKey = nullptr;
  short r = mvl_init_getassocargs(
      &failKey, &arg, "ANGLEORIENT", kKeyOptList, orient.out(), "PT1", kKeyOptList, pt1.out(), "STR", RTSTR, &prompt,
      "OFI", kKeyOptList, ofi.out(), "SNAP_OVERRIDE", RTSHORT + kArgOptional, &snapOverride, "SYSVARLIST", kKeyOptList,
      sysvars.out(), "INITSTR", kKeyOptList, initStr.out(), "INITBIT", kKeyOptList, initBit.out(), "KEYDEF",
      kKeyOptList, keyDef.out(), "HIDE_KEYDEF_IN_OPTIONLIST", kKeyOptFlag, &hide, "OSWIZEX_PAR", kKeyOptList,
      oswizex.out(), "ANGLE_WITHIN_2PI", kKeyOptFlag, &within, "FCN1", RTSTR + kArgOptionalOrNil, &s1.fcn, "SS1",
      RTPICKS + kArgOptionalOrNil, s1.ss, "ARGS1", kKeyOptList, s1.args.out(), "CURSOR1", RTSHORT + kArgOptional,
      &s1.cursor, "NO_ORTHO1", kKeyOptFlag, &s1.noOrtho, "FCN2", RTSTR + kArgOptionalOrNil, &s2.fcn, "SS2",
      RTPICKS + kArgOptionalOrNil, s2.ss, "ARGS2", kKeyOptList, s2.args.out(), "CURSOR2", RTSHORT + kArgOptional,
      &s2.cursor, "NO_ORTHO2", kKeyOptFlag, &s2.noOrtho, nullptr);
  if (r != 1 && r != 2) return mvl_returnrserr();
  double result = 0;
  MvlDistAngleDesc desc;
  desc.result = &result;
  // 1 measures from ANGBASE and 2 ignores it; nil, another number or a real such as 1.0 leaves the
  // kind at distance.
  if (const resbuf* o = single(orient, RTSHORT)) {
    if (o->resval.i16 == 1) desc.kind = MVL_DA_ANGLE;
    else if (o->resval.i16 == 2) desc.kind = MVL_DA_ORIENTATION;
  }
  // Declared outside the branch because desc.basePoint keeps its address until the input has
  // finished.
  double base[3];
  if (const resbuf* p = single(pt1, RTPOINT, RT3DPOINT)) {
    base[0] = p->resval.point[0];
    base[1] = p->resval.point[1];
    // A 2D point carries no usable third coordinate, so (3 4) becomes (3, 4, 0).
    base[2] = p->restype == RTPOINT ? 0.0 : p->resval.point[2];
    desc.basePoint = base;
  }
  desc.prompt = prompt;
  // Both integer types are accepted because a value such as 32768 exceeds the 16-bit maximum of
  // 32767 and needs a long.
  if (const resbuf* o = single(ofi, RTSHORT, RTLONG)) desc.snapModes = o->restype == RTSHORT ? o->resval.i16 : o->resval.i32;
  desc.snapOverride = snapOverride;
  if (const resbuf* k = single(initStr, RTSTR)) desc.keywords = k->resval.str;
  if (const resbuf* b = single(initBit, RTSHORT)) desc.options = b->resval.i16;
  if (const resbuf* k = single(keyDef, RTSTR)) desc.keywordDefault = k->resval.str;
  desc.hideKeywordDefault = static_cast<int8_t>(hide);
  kvnv_snapwizardex_par settings;
  // Unlike the single values above, settings that cannot be converted end the call with an error
  // before anything is asked.
  if (oswizex && oswizex->restype != RTNIL) {
    if (!mvl_input_snapwizard_par(oswizex.get(), &settings)) return mvl_returnrserr();
    desc.snapSettings = &settings;
  }
  // With 1, 450 typed in degrees at ANGBASE 0 gives pi/2; with 0 the full turn is kept and it
  // gives 2.5 pi.
  desc.withinTwoPi = within;
  KvRbChain sysvarList;
  if (sysvars && sysvars->restype != RTNIL) {
    sysvarList.reset(mvl_input_unwrapped(sysvars.get()));
    desc.sysvarList = sysvarList.get();
  }
  s1.into(desc.first, desc.firstDragLock);
  s2.into(desc.second, desc.secondDragLock);
  int16_t answer = mvl_getdistangle(&desc);
  // Stays 0 for a cancel or a failure, which therefore both reach the script as an error, while
  // empty input gives nil. Keywords and free text both return as plain strings.
  int status = 0;
  if (answer == 1) status = mvl_retreal(result);
  else if (answer == RTNONE) status = mvl_retnil();
  else if (answer == RTSTR || answer == RTKWORD) status = mvl_retstr(mvl_get_mvl_keyword());
  return status == RTNORM ? mvl_returnrsrslt() : mvl_returnrserr();
}

const mvl_cmd_descriptor s_descriptors[] = {
    {"mvlgetdistangle", MVL_CMD_LISPFUNC, mvl_guarded<lispGetDistAngleBody>},
};
// The initialiser registers the table when the module's statics are set up; nothing reads the flag
// afterwards.
[[maybe_unused]] const bool s_added = mvl_cmd_add_statics(s_descriptors);

}  // namespace
