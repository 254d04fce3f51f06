// mvl_getdistangle (the script function: dist_angle_script.cpp).
#include "korvm/input/prompts.h"

#include <cctype>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "korvane/db/kvdb.h"
#include "korvane/ed/kved.h"
#include "korvm/base/matrix.h"
#include "korvm/base/save_items.h"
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
// unit letter after it (grads, radians, or the angle units of the drawing), counted the way
// angles are typed (clockwise with ANGDIR 1).
double fullTurns(const char* text, double base) {
  double number = 0;
  int used = 0;
  if (std::sscanf(text, " %lf%n", &number, &used) != 1 || !std::isfinite(number)) return 0;
  int16_t angdir = 0;
  mvl_getvar_short("ANGDIR", &angdir);
  if (angdir == 1) number = -number;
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
  // v is a direction within one turn from east: the turns are counted from ANGBASE, where the
  // typed angle starts, whichever kind of angle is answered.
  if (d->withinTwoPi == 1) mvl_ang(v - base, value);
  else *value = v + 2 * kPi * fullTurns(text, run.angbase) - base;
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
