/*
 * Reads, changes and refines the pattern of an existing hatch. An update writes the fields chosen
 * by the mask, evaluates the hatch and reports the resulting settings in the caller's record; with
 * an empty mask it only reads. Refinement opens the hatch for reading and asks for write access
 * only when it has too few lines per loop, then shrinks spacing or scale in passes. Both take a
 * snapshot of the pattern before changing it, so that settings which are refused or do not
 * evaluate can be put back.
 */
#include "korvm/hatch/hatch_pattern.h"

#include <cmath>
#include <cstring>
#include <string>
#include <vector>

#include "korvane/db/kvdb.h"
#include "korvane/db/kvdb_hatch_patterns.h"
#include "korvane/db/kvdb_hatches.h"
#include "korvm/hatch/hatch_unit_internal.h"
#include "mavren/cfg/mvl_cfg.h"

namespace {

constexpr double kDegToRad = 0.017453292519943295;
constexpr double kRadToDeg = 57.29577951308232;
// The line count need not grow exactly as the scale shrinks, so refinement repeats, but no more
// often than this.
constexpr int kMaxAdaptPasses = 5;

// The pattern fields of a hatch, to put a change back that did not evaluate.
struct PatternState {
  int type = 0;
  std::string name;
  double angle = 0;
  double scale = 1;
  double space = 1;
  bool isDouble = false;

  explicit PatternState(const KvDbHatch& h)
      : type(h.patternType()), name(h.patternName() ? h.patternName() : ""), angle(h.patternAngle()),
        scale(h.patternScale()), space(h.patternSpace()), isDouble(h.patternDouble()) {}

  // Sets the fields back and evaluates the hatch again.
  void restore(KvDbHatch& h) const {
    h.setPattern(type, type == KvDbHatch::kUserDefined ? nullptr : name.c_str());
    h.setPatternAngle(angle);
    // Spacing and the double flag matter for user-defined patterns, the scale for the other types;
    // updates and refinement make the same split.
    if (type == KvDbHatch::kUserDefined) {
      h.setPatternSpace(space);
      h.setPatternDouble(isDouble);
    } else {
      h.setPatternScale(scale);
    }
    h.evaluateHatch();
  }
};

// Only capital letters are known, the form mvlHatchTypeLetter gives; anything else is -1, which
// the update refuses before it touches the hatch.
int typeOfLetter(char letter) {
  switch (letter) {
    case 'U': return KvDbHatch::kUserDefined;
    case 'P': return KvDbHatch::kPreDefined;
    case 'C': return KvDbHatch::kCustomDefined;
    default: return -1;
  }
}

char letterOfType(int type) {
  static const char kLetters[] = {'U', 'P', 'C'};
  // The type value is the index, so the letters must stay in the order of the hatch's type
  // constants.
  return type >= 0 && type <= 2 ? kLetters[type] : ' ';
}

// The output name lives here until the next update: the hatch's own text may move with its
// next change.
std::string& outputName() {
  static std::string name;
  return name;
}

// The body of mvl_htcupd on an open hatch: 1, MVL_HTCUPD_NOT_EVALUATED, or a failure code.
int updatePattern(KvDbHatch& h, MvlHtcUpdRecord& r) {
  // For the angle and the fields that belong to the type, a set mask bit writes the record's value
  // to the hatch, and a clear bit reads the hatch's value into the record.
  const int32_t mask = r.mask;
  int type = h.patternType();
  if (mask & MVL_HTC_SET_TYPE) {
    type = typeOfLetter(r.type);
    if (type < 0) return 110;
  }
  if (mask & MVL_HTC_SET_ANGLE) {
    // The record holds degrees and the hatch radians: 90 is stored as about 1.5708.
    if (!std::isfinite(r.angle) || h.setPatternAngle(r.angle * kDegToRad) != Kv::eOk) return 40;
  } else {
    r.angle = h.patternAngle() * kRadToDeg;
  }
  std::string name = (mask & MVL_HTC_SET_NAME) && r.name ? r.name : (h.patternName() ? h.patternName() : "");
  if (type == KvDbHatch::kUserDefined) {
    if (mask & MVL_HTC_SET_SPACE) {
      if (!std::isfinite(r.spacing) || r.spacing <= 0 || h.setPatternSpace(r.spacing) != Kv::eOk) return 50;
    } else {
      r.spacing = h.patternSpace();
    }
    if (mask & MVL_HTC_SET_DOUBLE) {
      if (h.setPatternDouble(r.isDouble != 0) != Kv::eOk) return 90;
    } else {
      r.isDouble = h.patternDouble() ? 1 : 0;
    }
  } else if (type == KvDbHatch::kPreDefined || type == KvDbHatch::kCustomDefined) {
    if (mask & MVL_HTC_SET_SCALE) {
      if (h.setPatternScale(r.scale) != Kv::eOk) return 70;
    } else {
      r.scale = h.patternScale();
    }
  }
  // With an empty mask the hatch is open for reading only, so nothing may be set or evaluated.
  if (mask) {
    if (h.setPattern(type, type == KvDbHatch::kUserDefined && !(mask & MVL_HTC_SET_NAME) ? nullptr : name.c_str()) !=
        Kv::eOk)
      return 120;
    if (h.evaluateHatch() != Kv::eOk) return MVL_HTCUPD_NOT_EVALUATED;
  }
  outputName() = h.patternName() ? h.patternName() : "";
  r.name = outputName().c_str();
  r.type = letterOfType(type);
  return 1;
}

int16_t configShort(const char* key, int16_t fallback) {
  const auto* v = static_cast<const int16_t*>(mvl_cfgget(nullptr, key));
  return v ? *v : fallback;
}

double linesPerLoop(const KvDbHatch& h) {
  // A hatch without lines counts as having one, so the result, and the factor made from it, is
  // never 0. The caller must have ruled out zero loops.
  const int lines = h.numHatchLines();
  return static_cast<double>(lines > 0 ? lines : 1) / h.numLoops();
}

// The body of mvl_htcadapt on an open hatch: 0 or a failure code.
int adaptPattern(KvDbHatch& h, int minimum) {
  if (h.numLoops() <= 0) return 0;  // no loops: nothing to adapt
  double perLoop = linesPerLoop(h);
  if (perLoop >= minimum) return 0;
  if (h.upgradeOpen() != Kv::eOk) return 40;
  for (int pass = 0; pass < kMaxAdaptPasses && perLoop < minimum; ++pass) {
    // Taken anew in each pass, so a failing pass loses only its own step and keeps the gains of
    // earlier ones.
    const PatternState last(h);
    // Two lines per loop with a minimum of 5 give 0.4, so a spacing of 10 becomes 4.
    const double factor = perLoop / minimum;
    const int type = h.patternType();
    const std::string name = h.patternName() ? h.patternName() : "";
    int code = 0;
    if (type == KvDbHatch::kUserDefined) {
      if (h.setPatternSpace(h.patternSpace() * factor) != Kv::eOk) code = 50;
    } else if (h.setPatternScale(h.patternScale() * factor) != Kv::eOk) {
      code = 55;
    }
    if (!code && h.setPattern(type, type == KvDbHatch::kUserDefined ? nullptr : name.c_str()) != Kv::eOk) code = 60;
    if (code) {
      last.restore(h);
      return code;
    }
    if (h.evaluateHatch() != Kv::eOk) {
      // Too fine to evaluate: the last pattern that evaluated stays.
      last.restore(h);
      return 0;
    }
    perLoop = linesPerLoop(h);
  }
  // Also reached when the passes run out below the minimum; the finer pattern stays and counts as
  // success.
  return 0;
}

}  // namespace

char mvlHatchTypeLetter(const char* text) {
  if (!text) return 0;
  // The letters are looked for anywhere in the text, so the order decides: "Custom" also contains
  // a u and must be tested for C first.
  if (std::strpbrk(text, "Cc")) return 'C';
  if (std::strpbrk(text, "Pp")) return 'P';
  if (std::strpbrk(text, "Uu")) return 'U';
  return 0;
}

extern "C" int mvl_htcupd(MvlHtcUpdRecord* record) {
  if (!record) return 0;
  try {
    KvDbObjectId id;
    if (kvdbGetObjectId(id, record->entity) != Kv::eOk) return 0;
    KvDbHatch* h = nullptr;
    if (kvdbOpenObject(h, id, record->mask ? KvDb::kForWrite : KvDb::kForRead, true) != Kv::eOk || !h) return 0;
    // A change that is refused half-way or does not evaluate is taken back whole.
    const PatternState before(*h);
    // The work is done on a copy, so the caller's record changes only on success. Its name then
    // points into outputName() and holds until the next successful update.
    MvlHtcUpdRecord work = *record;
    const int result = updatePattern(*h, work);
    if (result != 1 && record->mask) before.restore(*h);
    h->close();
    if (result == MVL_HTCUPD_NOT_EVALUATED) {
      mvlHatchPrintMessage(60);
      return MVL_HTCUPD_NOT_EVALUATED;
    }
    if (result != 1) return 0;
    *record = work;
    return 1;
  } catch (...) {
    return 0;
  }
}

extern "C" int mvl_htcadapt(MvlHtcAdaptRecord* record) {
  if (!record) return 0;
  try {
    // A 0 in the record does not switch refinement off but leaves the choice to the configuration,
    // or to 1 if that has no entry.
    const int16_t autoFlag = record->autoFlag ? record->autoFlag : configShort("Mvl@Hatch@AutoAdapt", 1);
    const int16_t minimum = record->minLines > 0 ? record->minLines : configShort("Mvl@Hatch@MinLines", 5);
    // Switched off counts as success, before the entity is even looked up.
    if (!autoFlag) return 1;
    KvDbObjectId id;
    if (kvdbGetObjectId(id, record->entity) != Kv::eOk) return 0;
    KvDbEntity* e = nullptr;
    if (kvdbOpenKvDbEntity(e, id, KvDb::kForRead) != Kv::eOk || !e) return 0;
    auto* h = KvDbHatch::cast(e);
    // The cast also accepts derived classes; comparing the class name limits refinement to plain
    // hatches.
    const bool isHatch = h && e->isA() && std::strcmp(e->isA()->name(), "KvDbHatch") == 0;
    const int code = isHatch ? adaptPattern(*h, minimum) : 35;
    e->close();
    return code == 0 ? 1 : 0;
  } catch (...) {
    return 0;
  }
}
