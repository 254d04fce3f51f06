#include "korvm/hatch/hatch_pattern.h"

#include <strings.h>

#include <cctype>
#include <cmath>
#include <cstring>
#include <fstream>
#include <string>
#include <vector>

#include "korvane/db/kvdb.h"
#include "korvane/db/kvdb_hatch_patterns.h"
#include "korvane/db/kvdb_hatches.h"
#include "korvm/base/getargs.h"
#include "korvm/base/script_call.h"
#include "korvm/hatch/hatch_unit_internal.h"
#include "mavren/cfg/mvl_cfg.h"
#include "mavren/mvl_os.h"

namespace {

constexpr double kDegToRad = 0.017453292519943295;
constexpr double kRadToDeg = 57.29577951308232;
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
    if (type == KvDbHatch::kUserDefined) {
      h.setPatternSpace(space);
      h.setPatternDouble(isDouble);
    } else {
      h.setPatternScale(scale);
    }
    h.evaluateHatch();
  }
};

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
  const int32_t mask = r.mask;
  int type = h.patternType();
  if (mask & MVL_HTC_SET_TYPE) {
    type = typeOfLetter(r.type);
    if (type < 0) return 110;
  }
  if (mask & MVL_HTC_SET_ANGLE) {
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
    const PatternState last(h);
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
  return 0;
}

// Whether every sublist of an association list names one of the keys (case ignored).
bool onlyKnownKeys(const resbuf* list, const char* const* keys) {
  if (!list || list->restype != RTLB) return false;
  int depth = 0;
  for (const resbuf* rb = list; rb; rb = rb->next) {
    if (rb->restype == RTLB) {
      ++depth;
      if (depth == 2) {
        const resbuf* key = rb->next;
        if (!key || key->restype != RTSTR || !key->resval.str) return false;
        bool known = false;
        for (const char* const* k = keys; *k && !known; ++k) known = strcasecmp(*k, key->resval.str) == 0;
        if (!known) return false;
      }
    } else if (rb->restype == RTLE || rb->restype == RTDOTE) {
      if (--depth == 0) return true;
    } else if (depth == 1) {
      return false;  // an element of the list that is not a sublist
    }
  }
  return false;
}

// Reads one key of an association list: 1 given with a value, 2 missing or nil, 0 refused.
template <class T>
short readKey(resbuf* args, const char* key, int code, T* dest) {
  const char* failKey = nullptr;
  resbuf* arg = args;
  const short r = mvl_init_getassocargs(&failKey, &arg, key, code + 600, dest, nullptr);
  return r == 1 || r == 2 ? r : 0;
}

}  // namespace

char mvlHatchTypeLetter(const char* text) {
  if (!text) return 0;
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
    const int16_t autoFlag = record->autoFlag ? record->autoFlag : configShort("Mvl@Hatch@AutoAdapt", 1);
    const int16_t minimum = record->minLines > 0 ? record->minLines : configShort("Mvl@Hatch@MinLines", 5);
    if (!autoFlag) return 1;
    KvDbObjectId id;
    if (kvdbGetObjectId(id, record->entity) != Kv::eOk) return 0;
    KvDbEntity* e = nullptr;
    if (kvdbOpenKvDbEntity(e, id, KvDb::kForRead) != Kv::eOk || !e) return 0;
    auto* h = KvDbHatch::cast(e);
    const bool isHatch = h && e->isA() && std::strcmp(e->isA()->name(), "KvDbHatch") == 0;
    const int code = isHatch ? adaptPattern(*h, minimum) : 35;
    e->close();
    return code == 0 ? 1 : 0;
  } catch (...) {
    return 0;
  }
}

int mvlhtcupd() {
  try {
    resbuf* args = mvl_getargs();
    static const char* const kKeys[] = {"ENAME", "ANG", "NAME", "SPACE", "SCALE", "FLAG", "TYPE", nullptr};
    if (!onlyKnownKeys(args, kKeys)) return mvl_returnrserr();
    MvlHtcUpdRecord r;
    const char* typeText = nullptr;
    int16_t flag = 0;
    const char* failKey = nullptr;
    resbuf* arg = args;
    if (mvl_init_getassocargs(&failKey, &arg, "ENAME", RTENAME, r.entity, nullptr) != 1) return mvl_returnrserr();
    struct {
      const char* key;
      int code;
      void* dest;
      int32_t bit;
    } const fields[] = {
        {"ANG", RTREAL, &r.angle, MVL_HTC_SET_ANGLE},       {"NAME", RTSTR, &r.name, MVL_HTC_SET_NAME},
        {"SPACE", RTREAL, &r.spacing, MVL_HTC_SET_SPACE},   {"SCALE", RTREAL, &r.scale, MVL_HTC_SET_SCALE},
        {"FLAG", RTSHORT, &flag, MVL_HTC_SET_DOUBLE},       {"TYPE", RTSTR, &typeText, MVL_HTC_SET_TYPE},
    };
    for (const auto& f : fields) {
      const short got = readKey(args, f.key, f.code, f.dest);
      if (!got) return mvl_returnrserr();
      if (got == 1) r.mask |= f.bit;
    }
    r.isDouble = flag;
    if (r.mask & MVL_HTC_SET_TYPE) {
      r.type = mvlHatchTypeLetter(typeText);
      if (!r.type) return mvl_returnrserr();
    }
    if (mvl_htcupd(&r) != 1) return mvl_returnrserr();
    const char letter[2] = {r.type, 0};
    KvRbChain out;
    KvRbAppender add(out);
    add.append(kvutBuildList(RTLB, RTSTR, "ANG", RTREAL, r.angle, RTLE, 0));
    add.append(kvutBuildList(RTLB, RTSTR, "TYPE", RTSTR, letter, RTLE, 0));
    add.append(kvutBuildList(RTLB, RTSTR, "NAME", RTSTR, r.name ? r.name : "", RTLE, 0));
    if (r.type == 'U') {
      add.append(kvutBuildList(RTLB, RTSTR, "SPACE", RTREAL, r.spacing, RTLE, 0));
      add.append(kvutBuildList(RTLB, RTSTR, "FLAG", RTSHORT, static_cast<int16_t>(r.isDouble ? 1 : 0), RTLE, 0));
    } else {
      add.append(kvutBuildList(RTLB, RTSTR, "SCALE", RTREAL, r.scale, RTLE, 0));
    }
    if (add.failed()) return mvl_returnrserr();
    return mvl_answer_list(out);
  } catch (...) {
    return mvl_returnrserr();
  }
}

int mvlhtcadapt() {
  try {
    resbuf* args = mvl_getargs();
    MvlHtcAdaptRecord r;
    const char* failKey = nullptr;
    resbuf* arg = args;
    kds_name entity = {0, 0};
    static const char* const kKeys[] = {"ENAME", "AUTO", "MINLINES", nullptr};
    const short parsed = onlyKnownKeys(args, kKeys)
                             ? mvl_init_getassocargs(&failKey, &arg, "ENAME", RTENAME + 600, entity, "AUTO",
                                                     RTSHORT + 600, &r.autoFlag, "MINLINES", RTSHORT + 600,
                                                     &r.minLines, nullptr)
                             : 0;
    if (parsed == 1 || parsed == 2) {
      if (!entity[0] && !entity[1]) return mvl_returnrserr();  // no ENAME value
    } else if (args && args->restype == RTLB && args->next && args->next->restype == RTLB) {
      return mvl_returnrserr();  // an association list with a key or value that is refused
    } else {
      // Not an association list: the first entity name anywhere in the arguments.
      const resbuf* rb = args;
      while (rb && rb->restype != RTENAME) rb = rb->next;
      if (!rb) return mvl_returnrserr();
      entity[0] = rb->resval.name[0];
      entity[1] = rb->resval.name[1];
      r.autoFlag = 0;
      r.minLines = 0;
    }
    r.entity[0] = entity[0];
    r.entity[1] = entity[1];
    return mvl_htcadapt(&r) == 1 ? mvl_answer_t() : mvl_returnrserr();
  } catch (...) {
    return mvl_returnrserr();
  }
}

int mvlhtcpat() {
  try {
    resbuf* args = mvl_getargs();
    if (!args || args->restype != RTSTR || !args->resval.str || args->next) return mvl_returnrserr();
    MvlFileExistReq request{};
    request.name = args->resval.str;
    request.isUser = 1;
    request.defExt = "pat";
    char found[513] = "";
    const int answer = mvl_filexist(&request, found);
    if (answer == -1) return mvl_answer(mvl_retint(-1));
    if (answer != 1 && answer != 2) return mvl_returnrscan();
    std::ifstream in(found, std::ios::binary);
    if (!in) return mvl_returnrscan();
    KvRbChain list;
    KvRbAppender add(list);
    std::string line;
    while (std::getline(in, line)) {
      // A header line: the name is what follows the star up to the first comma or the line's
      // end, blanks and all, upper-cased (the whole line: a long definition line's tail is no
      // header).
      if (line.empty() || line[0] != '*') continue;
      if (line.back() == '\r') line.pop_back();
      const size_t comma = line.find(',');
      std::string name = line.substr(1, comma == std::string::npos ? std::string::npos : comma - 1);
      for (char& c : name) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
      if (!add.append(kvutBuildList(RTSTR, name.c_str(), 0))) return mvl_returnrscan();
    }
    return mvl_answer_list(list);
  } catch (...) {
    return mvl_returnrscan();
  }
}
