// mvl_getdistangle and its script function mvlgetdistangle.
#include "korvm/input/dist_angle.h"

#include <cctype>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "korvane/db/kvdb.h"
#include "korvane/ed/kved.h"
#include "korvm/app/command_registry.h"
#include "korvm/base/getargs.h"
#include "korvm/base/matrix.h"
#include "korvm/base/save_items.h"
#include "korvm/base/script_call.h"
#include "korvm/input/input_state.h"
#include "korvm/input/keywords.h"
#include "korvm/input/script_input.h"
#include "mavren/mvl_msg.h"

namespace {

constexpr double kPi = 3.14159265358979323846;
constexpr const char* kCatalogue = "mvlbasc1";

enum Stage { kBaseStage = 1, kSecondStage = 2 };

struct Run {
  MvlDistAngleDesc* desc;
  MvlInputDocState* state;
  int16_t options;
  bool keptNoEmpty = false;
  bool withKeywords;
  double angbase = 0;
};

bool isAngle(const MvlDistAngleDesc* d) { return d->kind == MVL_DA_ANGLE || d->kind == MVL_DA_ORIENTATION; }

// Prints a refusal of the catalogue, with the general hint when the caller shows no prompt.
void refuse(const Run& run, int number) {
  mvl_hl_msg(kCatalogue, number, nullptr);
  if (!run.desc->prompt || !*run.desc->prompt) mvl_hl_msg(kCatalogue, 4, nullptr);
}

// The message of a stage: angle 101/102 (base) and 103/104 (second), distance 105 to 108; the
// second of each pair when keywords are offered.
void refuseStage(const Run& run, Stage stage) {
  int number = isAngle(run.desc) ? 101 : 105;
  if (stage == kSecondStage) number += 2;
  if (run.withKeywords) number += 1;
  refuse(run, number);
}

// How many full turns the typed angle describes beyond the base angle: the number and the one
// unit letter after it (grads, radians, or the angle units of the drawing).
double fullTurns(const char* text, double base) {
  double number = 0;
  int used = 0;
  if (std::sscanf(text, " %lf%n", &number, &used) != 1 || !std::isfinite(number)) return 0;
  char unit = text[used];
  int16_t aunits = 0;
  if (unit != 'g' && unit != 'G' && unit != 'r' && unit != 'R') mvl_getvar_short("AUNITS", &aunits);
  double total, period;
  if (unit == 'g' || unit == 'G' || (aunits == 2 && !std::isalpha(static_cast<unsigned char>(unit)))) {
    total = base * 200 / kPi + number;
    period = 400;
  } else if (unit == 'r' || unit == 'R' || (aunits == 3 && !std::isalpha(static_cast<unsigned char>(unit)))) {
    total = base + number;
    period = 2 * kPi;
  } else {
    total = base * 180 / kPi + number;
    period = 360;
  }
  // The turns taken off (or added, negative) to bring the total into one turn, counted at once
  // rather than one by one, so that a huge number ends as quickly as a small one.
  return std::floor(total / period);
}

// A typed value: 1 converted into value, 0 not convertible.
int convertTyped(const Run& run, const char* text, double* value) {
  if (!text) return 0;
  MvlDistAngleDesc* d = run.desc;
  if (!isAngle(d)) return kvdbDisToF(text, -1, value) == RTNORM ? 1 : 0;
  double v = 0;
  if (kvdbAngToF(text, -1, &v) != RTNORM) return 0;
  double base = d->kind == MVL_DA_ANGLE ? run.angbase : 0.0;
  const char* p = text;
  while (*p == ' ' || *p == '\t') ++p;
  if (*p == '-') d->negativeTyped = 1;
  if (d->withinTwoPi == 1) mvl_ang(v - base, value);
  else *value = v + 2 * kPi * fullTurns(text, base) - base;
  return 1;
}

// Zero and negative checks; true when the value may stand (else the refusal was printed).
bool valueAccepted(const Run& run, double value) {
  if ((run.options & 2) && value == 0) {
    refuse(run, 109);
    return false;
  }
  if ((run.options & 4) && !isAngle(run.desc) && value < 0) {
    refuse(run, 110);
    return false;
  }
  return true;
}

void copyDrag(MvlGetPointDesc& p, const MvlDistAngleDrag& drag) {
  p.dragMode = drag.dragMode;
  p.dragSet[0] = drag.dragSet[0];
  p.dragSet[1] = drag.dragSet[1];
  p.dragArgs = drag.dragArgs;
  p.cursor = drag.cursor;
  p.dragFunction = drag.dragFunction;
  p.dragData = drag.dragData;
  p.snapDragMode = drag.snapDragMode;
  p.snapDragArgs = drag.snapDragArgs;
  p.snapDragFunction = drag.snapDragFunction;
  p.snapDragData = drag.snapDragData;
}

void commonFields(MvlGetPointDesc& p, const MvlDistAngleDesc* d) {
  p.snapModes = d->snapModes;
  p.snapOverride = d->snapOverride;
  p.snapSettings = d->snapSettings;
  p.sysvarList = d->sysvarList;
}

int16_t ask(Run& run) {
  MvlDistAngleDesc* d = run.desc;
  bool baseGiven = d->basePoint != nullptr;
  Stage start = baseGiven ? kSecondStage : kBaseStage;
  Stage stage = start;
  double base[3] = {0, 0, 0};
  if (baseGiven) std::memcpy(base, d->basePoint, sizeof base);
  const char* secondPrompt = nullptr;
  mvl_msg(kCatalogue, 21, &secondPrompt);
  for (;;) {
    MvlGetPointDesc p;
    commonFields(p, d);
    KvRbChain baseArg;
    if (stage == kBaseStage) {
      if (!mvl_initget(run.options | 128, d->keywords)) return 0;
      p.prompt = d->prompt;
      p.keywordDefault = d->keywordDefault;
      p.hideKeywordDefault = d->hideKeywordDefault;
      copyDrag(p, d->first);
      p.dragLock = d->firstDragLock;
    } else {
      int options = run.options | 128;
      if (!baseGiven && run.keptNoEmpty) options |= 1;
      if (!mvl_initget(options, baseGiven ? d->keywords : nullptr)) return 0;
      std::memcpy(p.defaultPoint, base, sizeof base);
      p.prompt = baseGiven ? d->prompt : secondPrompt;
      if (baseGiven) {
        p.keywordDefault = d->keywordDefault;
        p.hideKeywordDefault = d->hideKeywordDefault;
      }
      copyDrag(p, d->second);
      if (!p.dragMode) p.dragMode = "rubber";
      if (!p.dragArgs) {
        baseArg.reset(kvutBuildList(RT3DPOINT, base, 0));
        if (!baseArg) return 0;
        p.dragArgs = baseArg.get();
      }
      p.dragLock = d->secondDragLock;
    }
    int16_t r = mvl_getpoint(&p);
    if (r == RTCAN) return RTCAN;
    if (r == RTNONE) {
      if (run.options & 1) {
        refuseStage(run, stage);
        // A base point the caller gave stays; an entered one is asked again.
        stage = start;
        continue;
      }
      return RTNONE;
    }
    if (r == RT3DPOINT && stage == kBaseStage) {
      std::memcpy(base, p.resultPoint, sizeof base);
      std::memcpy(run.state->distBase, base, sizeof base);
      stage = kSecondStage;
      continue;
    }
    if (r == RT3DPOINT) {
      double value;
      if (d->kind == MVL_DA_DISTANCE) value = kvutDistance(base, p.resultPoint);
      else if (d->kind == MVL_DA_ANGLE) mvl_ang(kvutAngle(base, p.resultPoint) - run.angbase, &value);
      else value = kvutAngle(base, p.resultPoint);
      if (!valueAccepted(run, value)) continue;
      std::memcpy(run.state->distBase, base, sizeof base);
      std::memcpy(run.state->distSecond, p.resultPoint, sizeof p.resultPoint);
      d->secondPicked = 1;
      *d->result = value;
      return 1;
    }
    if (r != RTSTR && r != RTKWORD) return 0;
    if (stage == kSecondStage && !baseGiven) {
      // Text after an entered base point: no value can be typed any more.
      if (run.options & 128) return RTSTR;
      refuseStage(run, kBaseStage);
      stage = kBaseStage;
      continue;
    }
    double value;
    if (convertTyped(run, mvl_get_mvl_keyword(), &value)) {
      if (!valueAccepted(run, value)) continue;
      *d->result = value;
      return 1;
    }
    if (r == RTKWORD) return RTKWORD;
    if (run.options & 128) return RTSTR;
    refuseStage(run, stage);
  }
}

}  // namespace

namespace {

int16_t getDistAngle(MvlDistAngleDesc* desc) {
  if (!desc || !desc->result) return 0;
  MvlInputDocState* state = mvl_input_state();
  if (!state) return 0;
  for (int i = 0; i < 3; ++i) state->distBase[i] = state->distSecond[i] = -1;
  desc->negativeTyped = 0;
  desc->secondPicked = 0;
  Run run{desc, state, desc->options, false, desc->keywords && *desc->keywords};
  if (desc->keywordDefault && *desc->keywordDefault && (run.options & 1)) {
    run.options = static_cast<int16_t>(run.options & ~1);
    run.keptNoEmpty = true;
  }
  int16_t coords = 0;
  if (!mvl_getvar_short("COORDS", &coords) || !mvl_setvar_short("COORDS", 2, true)) return 0;
  resbuf angbase{};
  int16_t r = 0;
  if (kvedGetVar("ANGBASE", &angbase) == RTNORM && angbase.restype == RTREAL) {
    run.angbase = angbase.resval.real;
    try {
      r = ask(run);
    } catch (...) {
      r = 0;  // COORDS still goes back
    }
  }
  if (!mvl_setvar_short("COORDS", coords, true)) return 0;
  return r;
}

}  // namespace

extern "C" int16_t mvl_getdistangle(MvlDistAngleDesc* desc) {
  try {
    return getDistAngle(desc);
  } catch (...) {
    return 0;
  }
}

namespace {

// Takes a value of the options only when it is one element of one of the types.
const resbuf* single(const KvRbChain& value, int type1, int type2 = 0) {
  const resbuf* rb = value.get();
  if (!rb || rb->next || (rb->restype != type1 && rb->restype != type2)) return nullptr;
  return rb;
}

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
    if (args && args->restype != RTNIL) {
      argsInner.reset(mvl_input_unwrapped(args.get()));
      drag.dragArgs = argsInner.get();
    }
    drag.cursor = cursor;
    lock = noOrtho;
  }
};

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
      &failKey, &arg, "ANGLEORIENT", 7200, orient.out(), "PT1", 7200, pt1.out(), "STR", RTSTR, &prompt, "OFI", 7200,
      ofi.out(), "SNAP_OVERRIDE", RTSHORT + 200, &snapOverride, "SYSVARLIST", 7200, sysvars.out(), "INITSTR", 7200,
      initStr.out(), "INITBIT", 7200, initBit.out(), "KEYDEF", 7200, keyDef.out(), "HIDE_KEYDEF_IN_OPTIONLIST", 8200,
      &hide, "OSWIZEX_PAR", 7200, oswizex.out(), "ANGLE_WITHIN_2PI", 8200, &within, "FCN1", RTSTR + 600, &s1.fcn,
      "SS1", RTPICKS + 600, s1.ss, "ARGS1", 7200, s1.args.out(), "CURSOR1", RTSHORT + 200, &s1.cursor, "NO_ORTHO1",
      8200, &s1.noOrtho, "FCN2", RTSTR + 600, &s2.fcn, "SS2", RTPICKS + 600, s2.ss, "ARGS2", 7200, s2.args.out(),
      "CURSOR2", RTSHORT + 200, &s2.cursor, "NO_ORTHO2", 8200, &s2.noOrtho, nullptr);
  if (r != 1 && r != 2) return mvl_returnrserr();
  double result = 0;
  MvlDistAngleDesc desc;
  desc.result = &result;
  if (const resbuf* o = single(orient, RTSHORT)) {
    if (o->resval.i16 == 1) desc.kind = MVL_DA_ANGLE;
    else if (o->resval.i16 == 2) desc.kind = MVL_DA_ORIENTATION;
  }
  double base[3];
  if (const resbuf* p = single(pt1, RTPOINT, RT3DPOINT)) {
    base[0] = p->resval.point[0];
    base[1] = p->resval.point[1];
    base[2] = p->restype == RTPOINT ? 0.0 : p->resval.point[2];
    desc.basePoint = base;
  }
  desc.prompt = prompt;
  if (const resbuf* o = single(ofi, RTSHORT, RTLONG)) desc.snapModes = o->restype == RTSHORT ? o->resval.i16 : o->resval.i32;
  desc.snapOverride = snapOverride;
  if (const resbuf* k = single(initStr, RTSTR)) desc.keywords = k->resval.str;
  if (const resbuf* b = single(initBit, RTSHORT)) desc.options = b->resval.i16;
  if (const resbuf* k = single(keyDef, RTSTR)) desc.keywordDefault = k->resval.str;
  desc.hideKeywordDefault = static_cast<int8_t>(hide);
  kvnv_snapwizardex_par settings;
  if (oswizex && oswizex->restype != RTNIL) {
    if (!mvl_input_snapwizard_par(oswizex.get(), &settings)) return mvl_returnrserr();
    desc.snapSettings = &settings;
  }
  desc.withinTwoPi = within;
  KvRbChain sysvarList;
  if (sysvars && sysvars->restype != RTNIL) {
    sysvarList.reset(mvl_input_unwrapped(sysvars.get()));
    desc.sysvarList = sysvarList.get();
  }
  s1.into(desc.first, desc.firstDragLock);
  s2.into(desc.second, desc.secondDragLock);
  int16_t answer = mvl_getdistangle(&desc);
  int status = 0;
  if (answer == 1) status = mvl_retreal(result);
  else if (answer == RTNONE) status = mvl_retnil();
  else if (answer == RTSTR || answer == RTKWORD) status = mvl_retstr(mvl_get_mvl_keyword());
  return status == RTNORM ? mvl_returnrsrslt() : mvl_returnrserr();
}

const mvl_cmd_descriptor s_descriptors[] = {
    {"mvlgetdistangle", MVL_CMD_LISPFUNC, mvl_guarded<lispGetDistAngleBody>},
};
[[maybe_unused]] const bool s_added = mvl_cmd_add_statics(s_descriptors);

}  // namespace
