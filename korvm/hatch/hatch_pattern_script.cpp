// The script face of the hatch patterns: mvlhtcupd (a hatch's pattern read and changed by
// keys), mvlhtcadapt (the pattern adapted to a minimum of lines per loop) and mvlhtcpat (the
// pattern names of a file).
#include <strings.h>

#include <cctype>
#include <fstream>
#include <string>

#include "korvane/db/kvdb.h"
#include "korvm/app/command_registry.h"
#include "korvm/base/getargs.h"
#include "korvm/base/script_call.h"
#include "korvm/hatch/hatch_pattern.h"
#include "korvm/hatch/hatch_unit_internal.h"
#include "mavren/mvl_os.h"

namespace {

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
  const short r = mvl_init_getassocargs(&failKey, &arg, key, code + kArgOptionalOrNil, dest, nullptr);
  return r == 1 || r == 2 ? r : 0;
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
                             ? mvl_init_getassocargs(&failKey, &arg, "ENAME", RTENAME + kArgOptionalOrNil, entity,
                                                     "AUTO", RTSHORT + kArgOptionalOrNil, &r.autoFlag, "MINLINES",
                                                     RTSHORT + kArgOptionalOrNil, &r.minLines, nullptr)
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

const mvl_cmd_descriptor kFunctions[] = {
    {"mvlhtcpat", MVL_CMD_LISPFUNC, mvlhtcpat},
    {"mvlhtcupd", MVL_CMD_LISPFUNC, mvlhtcupd},
    {"mvlhtcadapt", MVL_CMD_LISPFUNC, mvlhtcadapt},
};
[[maybe_unused]] const bool s_added = mvl_cmd_add_statics(kFunctions);

}  // namespace
