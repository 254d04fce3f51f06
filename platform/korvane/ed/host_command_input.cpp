/*
 * Puts one prompt at a time to the user and records the accepted answer in the command log. A
 * prompt with options first hands its option bits and keywords to the input layer, then asks, then
 * passes the status through one common ending that fetches a keyword, notes the answer and returns
 * the status unchanged. That order matters, because the options hold for the next input call
 * alone. The helpers for selection sets, system variables and coordinates work without that
 * ending.
 */
#include "korvane/ed/host_command_input.h"

#include <cstring>

#include "korvane/db/kvdb.h"
#include "korvane/ed/command_log.h"
#include "korvane/ed/input/kved_input.h"
#include "korvane/ed/kved_sysvars.h"

namespace kvhostcmd {

namespace {

// After an input function: the keyword of an RTKWORD answer is read and noted; any other
// answer is noted by the caller's value (null: nothing).
int finish(int st, std::string* keyword, resbuf* value) {
  // Owns the chain from the start, so it is freed whatever the status; only the RTNORM branch
  // releases it, and note then frees it.
  KvRbChain owned(value);
  if (st == RTKWORD) {
    char kw[512] = "";
    kvedGetInput(kw, sizeof kw);
    if (keyword) *keyword = kw;
    note(kvutBuildList(RTSTR, kw, 0));
  } else if (st == RTNONE) {
    // Enter is logged as an empty string, while a cancel or an error logs nothing here.
    note(kvutBuildList(RTSTR, "", 0));
  } else if (st == RTNORM) {
    note(owned.release());
  }
  return st;
}

int init(int options, const char* keywords) { return kvedInitGet(options, keywords); }

}  // namespace

void note(resbuf* values) {
  KvRbChain owned(values);
  if (owned) kvedCmdLogNote(owned.get());
}

int point(const double* base, const char* prompt, double* out, int options, const char* keywords,
          std::string* keyword) {
  if (init(options, keywords) != RTNORM) return RTERROR;
  int st = kvedGetPoint(base, prompt, out);
  return finish(st, keyword, st == RTNORM ? kvutBuildList(RT3DPOINT, out, 0) : nullptr);
}

int distance(const double* base, const char* prompt, double* out, int options, const char* keywords,
             std::string* keyword) {
  if (init(options, keywords) != RTNORM) return RTERROR;
  int st = kvedGetDist(base, prompt, out);
  return finish(st, keyword, st == RTNORM ? kvutBuildList(RTREAL, *out, 0) : nullptr);
}

int angle(const double* base, const char* prompt, double* out, int options) {
  if (init(options, nullptr) != RTNORM) return RTERROR;
  int st = kvedGetAngle(base, prompt, out);
  return finish(st, nullptr, st == RTNORM ? kvutBuildList(RTANG, *out, 0) : nullptr);
}

int real(const char* prompt, double* out, int options, const char* keywords, std::string* keyword) {
  if (init(options, keywords) != RTNORM) return RTERROR;
  int st = kvedGetReal(prompt, out);
  return finish(st, keyword, st == RTNORM ? kvutBuildList(RTREAL, *out, 0) : nullptr);
}

int integer(const char* prompt, int* out, int options) {
  if (init(options, nullptr) != RTNORM) return RTERROR;
  int st = kvedGetInt(prompt, out);
  // The list builder is variadic, so the argument's width must be the one RTLONG is read with.
  return finish(st, nullptr, st == RTNORM ? kvutBuildList(RTLONG, static_cast<int32_t>(*out), 0) : nullptr);
}

int keyword(const char* prompt, const char* keywords, std::string* out) {
  if (init(0, keywords) != RTNORM) return RTERROR;
  char kw[512] = "";
  int st = kvedGetKword(prompt, kw, sizeof kw);
  // A keyword arrives here as RTNORM, not RTKWORD; on Enter or a cancel *out keeps its old value.
  if (st == RTNORM) *out = kw;
  return finish(st, nullptr, st == RTNORM ? kvutBuildList(RTSTR, kw, 0) : nullptr);
}

int text(const char* prompt, bool spaces, std::string* out) {
  std::string buf(2048, '\0');
  int st = kvedGetString(spaces ? 1 : 0, prompt, buf.data(), buf.size());
  // An answer too long for the buffer is accepted as the part that fitted.
  if (st == RTINPUTTRUNCATED) st = RTNORM;
  if (st != RTNORM) return finish(st, nullptr, nullptr);
  *out = buf.c_str();
  return finish(st, nullptr, kvutBuildList(RTSTR, out->c_str(), 0));
}

int entity(const char* prompt, kds_name ent, double* at, const char* keywords, std::string* keyword) {
  for (;;) {
    // Set again on each pass, since a missed pick has used up the keywords.
    if (keywords && init(0, keywords) != RTNORM) return RTERROR;
    int st = kvedEntSel(prompt, ent, at);
    if (st == RTERROR && kvdbGetErrno() == 7) continue;  // nothing there: the host asks again
    // An Enter comes back from the pick as an error with this number; it is turned into RTNONE and
    // logged as such.
    if (st == RTERROR && kvdbGetErrno() == 52) return finish(RTNONE, nullptr, nullptr);
    return finish(st, keyword, st == RTNORM ? kvutBuildList(RTENAME, ent, 0) : nullptr);
  }
}

int selection(kds_name ss) {
  int st = kvedSSGet(nullptr, nullptr, nullptr, nullptr, ss);
  if (st == RTCAN) return RTCAN;
  // Any other failure also counts as nothing selected, and nothing is noted.
  if (st != RTNORM) return RTNONE;
  note(kvutBuildList(RTPICKS, ss, 0));
  return RTNORM;
}

std::vector<KvDbObjectId> selectedIds(const kds_name ss) {
  std::vector<KvDbObjectId> ids;
  int32_t len = 0;
  kvedSSLength(ss, &len);
  for (int32_t i = 0; i < len; ++i) {
    kds_name ent = {0, 0};
    KvDbObjectId id;
    // Members without a valid id are left out, so the result can be shorter than the set.
    if (kvedSSName(ss, i, ent) == RTNORM && kvdbGetObjectId(id, ent) == Kv::eOk) ids.push_back(id);
  }
  return ids;
}

double variable(const char* name, double fallback) {
  resbuf rb{};
  if (kvedGetVar(name, &rb) != RTNORM) return fallback;
  switch (rb.restype) {
    case RTSHORT: return rb.resval.i16;
    case RTLONG: return rb.resval.i32;
    case RTREAL: case RTANG: return rb.resval.real;
    // A string value is allocated for the caller, so it is freed even though it is no number.
    case RTSTR: std::free(rb.resval.str); return fallback;
    default: return fallback;
  }
}

std::string variableText(const char* name) {
  resbuf rb{};
  if (kvedGetVar(name, &rb) != RTNORM || rb.restype != RTSTR || !rb.resval.str) return "";
  std::string s = rb.resval.str;
  std::free(rb.resval.str);
  return s;
}

// The last argument 0 converts a position, with the origin's shift, not a direction.
void toWorld(const double* ucs, double* world) { kvdbUcs2Wcs(ucs, world, 0); }

}  // namespace kvhostcmd
