// Script functions over the operating-system, file and registry functions. Each handler is a
// thin facade: it checks its arguments, calls the worker and sets its result.
#include <cstring>
#include <string>

#include "korvane/db/resbuf.h"
#include "korvm/app/command_registry.h"
#include "korvm/base/getargs.h"
#include "korvm/base/os_files.h"
#include "korvm/base/os_registry.h"
#include "korvm/base/rb_list.h"
#include "korvm/base/script_call.h"
#include "mavren/mvl_heap.h"
#include "mavren/mvl_os.h"
#include "mavren/mvx_reg_key.h"

namespace {

constexpr int kEnd = 0;  // ends a positional specification: no further arguments

int retTnil(bool t) {
  if (t) mvl_rett();
  else mvl_retnil();
  return mvl_returnrsrslt();
}

int retText(const char* text) {
  if (!text) {
    mvl_retnil();
    return mvl_returnrsrslt();
  }
  return mvl_retstr(text) == RTNORM ? mvl_returnrsrslt() : mvl_returnrserr();
}

// Hands a list built as one framed list (RTLB ... RTLE) to the host: mvl_retlist frames a
// chain of elements itself, so the outer frame is taken off first. The list is released.
int retList(resbuf* list) {
  resbuf* inner = list;
  if (list && list->restype == RTLB) {
    resbuf* end = list->next;
    int count = 0;
    resbuf* last = nullptr;
    if (mvl_listlength(&end, &count) == 1 && end && !end->next) {
      for (resbuf* r = list->next; r && r != end; r = r->next) last = r;
      inner = list->next;
      list->next = nullptr;
      if (last) last->next = nullptr;
      kvutRelRb(list);
      kvutRelRb(end);
      list = inner;
      if (!last) inner = list = nullptr;  // an empty list
    }
  }
  int status = mvl_retlist(inner);
  kvutRelRb(list);
  return status == RTNORM ? mvl_returnrsrslt() : mvl_returnrserr();
}

// A keyword's value list, copied by the keyword parser: T sets the flag, a text sets it and
// becomes the message (when wanted). The copy is released here.
struct Flag {
  int16_t on = 0;
  std::string text;
  bool hasText = false;
  void take(resbuf* copy, bool textAllowed) {
    if (copy && copy->restype == RTT) on = 1;
    if (textAllowed && copy && copy->restype == RTSTR && copy->resval.str) {
      on = 1;
      text = copy->resval.str;
      hasText = true;
    }
    kvutRelRb(copy);
  }
  const char* message() const { return hasText ? text.c_str() : nullptr; }
};

// (("FILE" path-or-nil) ("RES" code))
resbuf* fileResult(const char* path, const char* code) {
  if (path)
    return kvutBuildList(RTLB, RTLB, RTSTR, "FILE", RTSTR, path, RTLE, RTLB, RTSTR, "RES", RTSTR, code, RTLE, RTLE, 0);
  return kvutBuildList(RTLB, RTLB, RTSTR, "FILE", RTNIL, RTLE, RTLB, RTSTR, "RES", RTSTR, code, RTLE, RTLE, 0);
}

// --- Registry -----------------------------------------------------------------------------------

int mvlregactprofile() {
  char* key = nullptr;
  char* name = nullptr;
  int r = mvl_regactprofile(&key, &name) ? retText(name) : retText(nullptr);
  mvl_os_regfree(&key);
  mvl_os_regfree(&name);
  return r;
}

int mvlregget() {
  resbuf* args = mvl_getargs();
  std::string key, value;
  int n = 0;
  for (resbuf* a = args; a; a = a->next, ++n) {
    if (a->restype != RTSTR) continue;
    if (n >= 2) {
      mvl_retnil();
      return MvxRegKey::kBAD;
    }
    (n == 0 ? key : value) = std::string(a->resval.str ? a->resval.str : "").substr(0, 511);
  }
  if (args && n < 2) {
    mvl_retnil();
    return MvxRegKey::kBAD;
  }
  resbuf* list = nullptr;
  int16_t status = MvxRegKey::kBAD;
  if (!mvl_os_regget(key.c_str(), value.c_str(), &list, &status)) {
    mvl_retnil();
    return status;
  }
  // The worker's list is the result itself: (type value ...).
  int r = retList(list);
  return r == mvl_returnrsrslt() ? MvxRegKey::kOK : r;
}

int mvlResetNotYetStartedUser() { return retTnil(mvl_ResetNotYetStartedUser() == 1); }

int mvlGetNotYetStartedUser() {
  int32_t v = 0;
  if (!mvl_GetNotYetStartedUser(&v)) return retText(nullptr);
  mvl_retint(v);
  return mvl_returnrsrslt();
}

// --- Platform -----------------------------------------------------------------------------------

int mvlosplatform() {
  int p = mvl_os_platform();
  return retText(p == 1 ? "WINNT" : p == 2 ? "WIN" : nullptr);
}

int mvlosplatformex() {
  MvlPlatformEx p{};
  mvl_os_platformex(&p);
  static const char* const machines[] = {"", "IBMPC", "NEC", "DECAL", "SUN", "HP"};
  const char* plf = p.platform == 1 ? "WINNT" : p.platform == 5 ? "WIN" : "";
  const char* eng = (p.machine >= 1 && p.machine <= 5) ? machines[p.machine] : "";
  return retList(kvutBuildList(RTLB, RTLB, RTSTR, "PLF", RTSTR, plf, RTLE, RTLB, RTSTR, "PNU", RTSTR, p.platformName,
                               RTLE, RTLB, RTSTR, "PNL", RTSTR, p.platformRelease, RTLE, RTLB, RTSTR, "ENG", RTSTR, eng,
                               RTLE, RTLB, RTSTR, "ENU", RTSTR, p.machineName, RTLE, RTLB, RTSTR, "ENL", RTSTR,
                               p.machineVersion, RTLE, RTLE, 0));
}

int mvlosbsl() { return retText(mvl_osbsl()); }
int mvlosrxext() { return retText(mvl_osrxext()); }
int mvlosexeext() { return retText(mvl_osexeext()); }
int mvlosextdelim() { return retText(mvl_osextdelim()); }

int mvlbeep() {
  resbuf* args = mvl_getargs();
  int16_t kind = 0;
  bool have = args && args->restype == RTSHORT;
  if (have) kind = args->resval.i16;
  return retTnil(mvl_beep(have ? &kind : nullptr) == 1);
}

int mvlgetWinScrSize() {
  mvl_set_mvl_trace(1);
  int16_t w = 0, h = 0;
  if (mvl_getWinScrSize(&w, &h) != 1) {
    mvl_retnil();
    return mvl_returnrserr();
  }
  return retList(kvutBuildList(RTLB, RTSHORT, static_cast<int>(w), RTSHORT, static_cast<int>(h), RTLE, 0));
}

int mvldwgintern() {
  mvl_set_mvl_trace(1);
  return retTnil(mvl_dwgintern() == 1);
}

int mvlgetdclsubdir() {
  char* dir = mvl_getdclsubdir();
  int r = retText(dir ? dir : "");
  mvl_free(dir);
  return r;
}

// --- Texts and names ------------------------------------------------------------------------------

int oneString(resbuf** rest, char** s1) {
  int pos = 0;
  resbuf* cur = mvl_getargs();
  short r = mvl_init_getargs(&pos, &cur, RTSTR, s1, kEnd);
  if (rest) *rest = cur;
  return r;
}

int caseHandler(char* (*convert)(char*)) {
  mvl_set_mvl_trace(1);
  char* s = nullptr;
  if (oneString(nullptr, &s) != 1) return mvl_returnrserr();
  return retText(convert(s));
}
int mvlosstrcase() { return caseHandler(mvl_os_strupr); }
int mvlosstrcaselwr() { return caseHandler(mvl_os_strlwr); }

int mvlfilematch() {
  resbuf* cur = mvl_getargs();
  int pos = 0;
  char* name = nullptr;
  char* pattern = nullptr;
  if (mvl_init_getargs(&pos, &cur, RTSTR, &name, RTSTR, &pattern, kEnd) != 1) return mvl_returnrserr();
  char buf[512];
  std::snprintf(buf, sizeof buf, "%s", name);
  return retText(mvl_filematch(buf, pattern) ? buf : nullptr);
}

// A path filter: path, option (string or nil, optional); 1, -5 and -6 count as success.
int filterHandler(int (*filter)(const char*, const char*, char**)) {
  mvl_set_mvl_trace(1);
  resbuf* cur = mvl_getargs();
  int pos = 0;
  char* path = nullptr;
  char* option = nullptr;
  if (mvl_init_getargs(&pos, &cur, RTSTR, &path, RTSTR + 600, &option, kEnd) == 0) return mvl_returnrserr();
  char* out = nullptr;
  int r = filter(path, option, &out);
  bool ok = (r == MVL_PATH_OK || r == MVL_PATH_EMPTY || r == MVL_PATH_REPLACED) && out;
  int status = retText(ok ? out : nullptr);
  mvl_free(out);
  return status;
}
int mvlpfadfilter() { return filterHandler(mvl_os_pfadfilterex); }
int mvldwgfilter() { return filterHandler(mvl_os_dwgfilterex); }

int mvlsplitpath() {
  mvl_set_mvl_trace(1);
  resbuf* cur = mvl_getargs();
  int pos = 0;
  char* path = nullptr;
  char* option = nullptr;
  if (mvl_init_getargs(&pos, &cur, RTSTR, &path, RTSTR + 600, &option, kEnd) == 0) return mvl_returnrserr();
  char* parts[4] = {};
  int r = mvl_os_splitpathex(path, option, parts);
  int status;
  if (r == MVL_PATH_OK || r == MVL_PATH_EMPTY || r == MVL_PATH_REPLACED)
    status = retList(kvutBuildList(RTLB, RTSTR, parts[0], RTSTR, parts[1], RTSTR, parts[2], RTSTR, parts[3], RTLE, 0));
  else
    status = retText(nullptr);
  for (char* p : parts) mvl_free(p);
  return status;
}

// --- Files and folders ------------------------------------------------------------------------------

int twoStrings(char** a, char** b) {
  resbuf* cur = mvl_getargs();
  int pos = 0;
  return mvl_init_getargs(&pos, &cur, RTSTR, a, RTSTR, b, kEnd);
}

int mvloscpy() {
  mvl_set_mvl_trace(1);
  char *a = nullptr, *b = nullptr;
  if (twoStrings(&a, &b) != 1) return mvl_returnrserr();
  return retTnil(mvl_oscpy(a, b) == 1);
}

int mvloscpy2() {
  mvl_set_mvl_trace(1);
  resbuf* cur = mvl_getargs();
  int pos = 0;
  char *a = nullptr, *b = nullptr, *c = nullptr;
  if (mvl_init_getargs(&pos, &cur, RTSTR, &a, RTSTR, &b, RTSTR, &c, kEnd) != 1) return mvl_returnrserr();
  return retTnil(mvl_oscpy2(a, b, c) == 1);
}

int mvlosdel() {
  mvl_set_mvl_trace(1);
  char* s = nullptr;
  if (oneString(nullptr, &s) != 1) return mvl_returnrserr();
  return retTnil(mvl_osdel(s) == 1);
}

int mvlosren() {
  mvl_set_mvl_trace(1);
  char *a = nullptr, *b = nullptr;
  if (twoStrings(&a, &b) != 1) return mvl_returnrserr();
  return retTnil(mvl_osren(a, b) == 1);
}

int mvlosmd() {
  mvl_set_mvl_trace(1);
  char* s = nullptr;
  if (oneString(nullptr, &s) != 1) return mvl_returnrserr();
  return retTnil(mvl_osmd(s) == 1);
}

int mvlosisnewer() {
  resbuf* cur = mvl_getargs();
  int pos = 0;
  char *a = nullptr, *b = nullptr;
  int16_t mode = 3;
  if (mvl_init_getargs(&pos, &cur, RTSTR, &a, RTSTR, &b, RTSHORT + 200, &mode, kEnd) == 0) return mvl_returnrserr();
  mvl_retint(mvl_osisnewer(a, b, mode));
  return mvl_returnrsrslt();
}

int mvldir() {
  mvl_set_mvl_trace(1);
  resbuf* cur = mvl_getargs();
  int pos = 0;
  char* path = nullptr;
  char* options = nullptr;
  if (mvl_init_getargs(&pos, &cur, RTSTR, &path, RTSTR + 200, &options, kEnd) == 0) return mvl_returnrserr();
  if (std::strlen(path) > 511) return mvl_returnrserr();
  MvlDirEntry* chain = nullptr;
  if (!mvl_direx(path, options ? options : "", &chain)) return mvl_returnrserr();
  if (!chain) return retText(nullptr);
  resbuf* head = kvutBuildList(RTLB, 0);
  resbuf* tail = head;
  bool ok = head != nullptr;
  while (chain) {
    MvlDirEntry* next = chain->next;
    if (ok) {
      tail->next = kvutBuildList(RTLB, RTSTR, chain->fullPath, RTSTR, chain->name, RTSTR, chain->size, RTSTR,
                                 chain->date, RTSTR, chain->kind, RTLE, 0);
      ok = tail->next != nullptr;
      while (ok && tail->next) tail = tail->next;
    }
    mvl_free(chain);
    chain = next;
  }
  if (ok) tail->next = kvutBuildList(RTLE, 0);
  if (!ok || !tail->next) {
    kvutRelRb(head);
    return mvl_returnrserr();
  }
  return retList(head);
}

int mvlcontrpfad() {
  mvl_set_mvl_trace(1);
  resbuf* arg = mvl_getargs();
  const char* failKey = nullptr;
  char* path = nullptr;
  char* vol = nullptr;
  resbuf *test = nullptr, *md = nullptr;
  short r = mvl_init_getassocargs(&failKey, &arg, "PATH", RTSTR, &path, "VOL", RTSTR + 200, &vol, "TEST", 7200, &test,
                                  "MD", 7200, &md, nullptr);
  Flag fTest, fMd;
  fTest.take(test, false);
  fMd.take(md, false);
  if (r != 1 && r != 2) return mvl_returnrserr();
  if (!path || std::strlen(path) > 512) return retText(nullptr);
  char buf[513];
  std::snprintf(buf, sizeof buf, "%s", path);
  int s = mvl_os_contrpfadex(buf, vol, (fTest.on ? 1 : 0) | (fMd.on ? 2 : 0));
  return retText(s == MVL_PATH_OK || s == MVL_PATH_EMPTY || s == MVL_PATH_REPLACED ? buf : nullptr);
}

int mvlblotest() {
  mvl_set_mvl_trace(1);
  resbuf* arg = mvl_getargs();
  const char* failKey = nullptr;
  char *name = nullptr, *path = nullptr, *pathAdd = nullptr, *msg = nullptr;
  resbuf *noErr = nullptr, *isLower = nullptr;
  short r = mvl_init_getassocargs(&failKey, &arg, "NAME", RTSTR, &name, "PATH", RTSTR + 200, &path, "PATHADD",
                                  RTSTR + 200, &pathAdd, "NOERR", 7200, &noErr, "ISLOWER", 7200, &isLower, "MSG",
                                  RTSTR + 200, &msg, nullptr);
  Flag fNoErr, fLower;
  fNoErr.take(noErr, false);
  fLower.take(isLower, false);
  if (r != 1 && r != 2) return mvl_returnrserr();
  MvlBloTestReq req{name, path, pathAdd, fNoErr.on, fLower.on, msg};
  char found[513];
  int a = mvl_blotest(&req, found);
  if (a == 1) return retText(found);
  if (a == -1) return retText(nullptr);
  if (a == -5002) {
    mvl_retnil();
    return mvl_returnrscan();
  }
  return mvl_returnrserr();
}

// The search request of mvlfilexist and mvlopen, from the keyword list; keeps the texts.
struct SearchArgs {
  char *path = nullptr, *pathAdd = nullptr, *defExt = nullptr;
  Flag isUser, errNot, errIf, warnIf, erase, result, emptNoExt;
  int32_t codePage = 0, language = 0;
  short parse(resbuf* arg, bool forOpen) {
    const char* failKey = nullptr;
    resbuf *u = nullptr, *en = nullptr, *ei = nullptr, *wi = nullptr, *er = nullptr, *res = nullptr, *ene = nullptr;
    short r;
    if (!arg) return 1;
    if (forOpen) {
      r = mvl_init_getassocargs(&failKey, &arg, "PATH", RTSTR + 600, &path, "PATHADD", RTSTR + 600, &pathAdd, "ISUSER",
                                7200, &u, "ERRNOT", 7200, &en, "ERRIF", 7200, &ei, "WARNIF", 7200, &wi, "ERASE", 7200,
                                &er, "CP", 6200, &codePage, "LG", 6200, &language, nullptr);
    } else {
      r = mvl_init_getassocargs(&failKey, &arg, "PATH", RTSTR + 600, &path, "PATHADD", RTSTR + 600, &pathAdd, "ISUSER",
                                7200, &u, "ERRNOT", 7200, &en, "ERRIF", 7200, &ei, "WARNIF", 7200, &wi, "ERASE", 7200,
                                &er, "RESULT", 7200, &res, "EMPTNOEXT", 7200, &ene, "DEFEXT", RTSTR + 600, &defExt,
                                nullptr);
    }
    isUser.take(u, false);
    errNot.take(en, true);
    errIf.take(ei, true);
    warnIf.take(wi, true);
    erase.take(er, false);
    result.take(res, false);
    emptNoExt.take(ene, false);
    return r;
  }
  MvlFileExistReq request(const char* name) const {
    MvlFileExistReq q{};
    q.name = name;
    q.path = path;
    q.pathAdd = pathAdd;
    q.isUser = isUser.on;
    q.errNot = errNot.on;
    q.errNotMsg = errNot.message();
    q.errIf = errIf.on;
    q.errIfMsg = errIf.message();
    q.warnIf = warnIf.on;
    q.warnIfMsg = warnIf.message();
    q.erase = erase.on;
    q.emptyNoExt = emptNoExt.on;
    q.defExt = defExt;
    return q;
  }
};

int mvlfilexist() {
  mvl_set_mvl_trace(1);
  resbuf* rest = nullptr;
  char* name = nullptr;
  resbuf* cur = mvl_getargs();
  int pos = 0;
  if (mvl_init_getargs(&pos, &cur, RTSTR, &name, RTNONE) != 1) return mvl_returnrserr();
  rest = cur;
  SearchArgs s;
  short r = s.parse(rest, false);
  if (r != 1 && r != 2 && r != 3) return mvl_returnrserr();
  MvlFileExistReq q = s.request(name);
  char found[513] = "";
  int a = mvl_filexist(&q, found);
  if (a == 1 || a == 2) return retText(found);
  if (a == -1) return retText(s.result.on ? found : nullptr);
  if (a == -5002) {
    int scan = mvl_returnrscan();
    if (scan == mvl_returnrsrslt()) mvl_rett();
    return scan;
  }
  return mvl_returnrserr();
}

int mvlopen() {
  mvl_set_mvl_trace(1);
  resbuf* cur = mvl_getargs();
  int pos = 0;
  char *name = nullptr, *mode = nullptr;
  if (mvl_init_getargs(&pos, &cur, RTSTR, &name, RTSTR, &mode, RTNONE) != 1) return mvl_returnrserr();
  mvl_os_strlwr(mode);
  SearchArgs s;
  short r = s.parse(cur, true);
  if (r != 1 && r != 2 && r != 3) return mvl_returnrserr();
  MvlFileExistReq q = s.request(name);
  int slot = mvl_os_file_open(name, mode, &q, s.codePage, s.language);
  if (slot >= 0) {
    mvl_retint(slot);
    return mvl_returnrsrslt();
  }
  if (slot == MVL_FILE_ERROR) return mvl_returnrserr();
  mvl_retnil();
  return slot == MVL_FILE_CANCELLED ? mvl_returnrscan() : mvl_returnrsrslt();
}

int slotArg(int16_t* slot) {
  resbuf* cur = mvl_getargs();
  int pos = 0;
  return mvl_init_getargs(&pos, &cur, RTSHORT, slot, kEnd);
}

int mvlclose() {
  mvl_set_mvl_trace(1);
  int16_t slot = -1;
  if (slotArg(&slot) != 1) return mvl_returnrserr();
  return retTnil(mvl_os_file_close(slot) == 1);
}

int mvlcloseall() {
  mvl_os_file_closeall();
  return retTnil(true);
}

int mvlwriteline() {
  mvl_set_mvl_trace(1);
  resbuf* cur = mvl_getargs();
  int pos = 0;
  char* text = nullptr;
  int16_t slot = -1;
  if (mvl_init_getargs(&pos, &cur, RTSTR, &text, RTSHORT, &slot, kEnd) != 1) return mvl_returnrserr();
  return retText(mvl_os_file_writeline(slot, text) ? text : nullptr);
}

int mvlwriteline2() {
  mvl_set_mvl_trace(1);
  resbuf* arg = mvl_getargs();
  const char* failKey = nullptr;
  resbuf* lines = nullptr;
  int16_t slot = -1;
  short r = mvl_init_getassocargs(&failKey, &arg, "LINE", 7000, &lines, "DAT", RTSHORT, &slot, nullptr);
  if (r != 1) {
    kvutRelRb(lines);
    return mvl_returnrserr();
  }
  // The copy holds the "LINE" values: a list of strings framed by RTLB ... RTLE.
  resbuf* first = lines && lines->restype == RTLB ? lines->next : lines;
  resbuf* strings = nullptr;
  resbuf** tail = &strings;
  bool ok = true;
  for (resbuf* e = first; e && e->restype != RTLE; e = e->next) {
    resbuf* c = kvutCopyRb(e);
    if (!c) {
      ok = false;
      break;
    }
    *tail = c;
    tail = &c->next;
  }
  int status;
  if (ok && mvl_os_file_writeline2(slot, strings))
    status = retList(kvutCopyChain(lines));
  else
    status = retText(nullptr);
  kvutRelRb(strings);
  kvutRelRb(lines);
  return status;
}

int mvlreadline() {
  mvl_set_mvl_trace(1);
  int16_t slot = -1;
  if (slotArg(&slot) != 1) return mvl_returnrserr();
  return retText(mvl_os_file_readline(slot));
}

int mvlreadline2() {
  mvl_set_mvl_trace(1);
  int16_t slot = -1;
  if (slotArg(&slot) != 1) return mvl_returnrserr();
  resbuf* pieces = nullptr;
  int r = mvl_os_file_readline2(slot, &pieces);
  if (r < 0) return mvl_returnrserr();
  if (r == 0) return retText(nullptr);
  resbuf* framed = kvutBuildList(RTLB, 0);
  if (!framed) {
    kvutRelRb(pieces);
    return mvl_returnrserr();
  }
  framed->next = pieces;
  resbuf* t = framed;
  while (t->next) t = t->next;
  t->next = kvutBuildList(RTLE, 0);
  return retList(framed);
}

// --- Path joining ----------------------------------------------------------------------------------

const char* pathCode(int status) {
  switch (status) {
    case MVL_PATH_OK: return "OK";
    case MVL_PATH_EMPTY: return "BE";
    case MVL_PATH_REPLACED: return "PE";
    case MVL_PATH_VOLUME: return "VE";
    case MVL_PATH_SYNTAX: return "SE";
    case MVL_PATH_TOOLONG: return "TL";
    default: return "BD";
  }
}

int mvlospathcat() {
  mvl_set_mvl_trace(1);
  resbuf* arg = mvl_getargs();
  const char* failKey = nullptr;
  resbuf *cat = nullptr, *nbb = nullptr, *nbe = nullptr, *errnot = nullptr;
  char* vol = nullptr;
  short r = mvl_init_getassocargs(&failKey, &arg, "CAT", 7000, &cat, "VOL", RTSTR + 600, &vol, "NBB", 7200, &nbb,
                                  "NBE", 7200, &nbe, "ERRNOT", 7200, &errnot, nullptr);
  Flag fNbb, fNbe, fErr;
  fNbb.take(nbb, false);
  fNbe.take(nbe, false);
  fErr.take(errnot, true);
  if (r != 1 && r != 2) {
    kvutRelRb(cat);
    return mvl_returnrserr();
  }
  resbuf* cursor = cat;
  char** parts = nullptr;
  short sr = cursor ? mvl_init_stringlist(&cursor, &parts, 1) : 0;
  int status = 0;  // "BD" for an empty list
  char buf[512] = "";
  int count = 0;
  while (sr && parts && parts[count]) ++count;
  if (!sr || !parts) {
    kvutRelRb(cat);
    mvl_retnil();
    return mvl_returnrserr();
  }
  int flags = (fNbb.on ? 0x1 : 0) | (fErr.on ? 0x4 : 0);
  for (int i = 0; i < count; ++i) {
    int f = flags | ((i + 1 < count) ? 0x2 : (fNbe.on ? 0x2 : 0));
    if (i == 0 && count > 1) {
      std::snprintf(buf, sizeof buf, "%s", parts[0]);
      status = std::strlen(parts[0]) > 511 ? MVL_PATH_TOOLONG : MVL_PATH_OK;
      if (status != MVL_PATH_OK) break;
      continue;
    }
    status = mvl_os_pathcat(buf, parts[i], f, fErr.message());
    if (status != MVL_PATH_OK && status != MVL_PATH_EMPTY && status != MVL_PATH_REPLACED) break;
  }
  mvl_free(parts);
  kvutRelRb(cat);
  bool ok = count > 0 && (status == MVL_PATH_OK || status == MVL_PATH_EMPTY || status == MVL_PATH_REPLACED);
  if (ok) return retList(fileResult(buf, pathCode(status)));
  if (fErr.on) return retText(nullptr);
  return retList(fileResult(nullptr, count == 0 ? "BD" : pathCode(status)));
}

int mvlosnorm() {
  mvl_set_mvl_trace(1);
  resbuf* arg = mvl_getargs();
  const char* failKey = nullptr;
  char *str = nullptr, *vol = nullptr;
  resbuf *sub2 = nullptr, *exp = nullptr;
  short r = mvl_init_getassocargs(&failKey, &arg, "STR", RTSTR, &str, "VOL", RTSTR + 600, &vol, "SUB2", 7200, &sub2,
                                  "EXP", 7200, &exp, nullptr);
  Flag fSub2, fExp;
  fSub2.take(sub2, false);
  fExp.take(exp, false);
  if (r != 1 && r != 2) return mvl_returnrserr();
  char* out = nullptr;
  int s = mvl_os_norm(str, vol, (fSub2.on ? 1 : 0) | (fExp.on ? 2 : 0), &out);
  int status = s == 1 ? retList(fileResult(out, "OK")) : retList(fileResult(nullptr, "BD"));
  mvl_free(out);
  return status;
}

// --- Registration -----------------------------------------------------------------------------------

#define MVL_OS_FN(name) {#name, MVL_CMD_LISPFUNC, name, nullptr, nullptr, nullptr},
const mvl_cmd_descriptor kOsFunctions[] = {
    MVL_OS_FN(mvlregactprofile) MVL_OS_FN(mvlregget) MVL_OS_FN(mvlResetNotYetStartedUser)
    MVL_OS_FN(mvlGetNotYetStartedUser) MVL_OS_FN(mvldir) MVL_OS_FN(mvlfilematch) MVL_OS_FN(mvlosplatform)
    MVL_OS_FN(mvlosplatformex) MVL_OS_FN(mvlosbsl) MVL_OS_FN(mvlosrxext) MVL_OS_FN(mvlosexeext)
    MVL_OS_FN(mvlosextdelim) MVL_OS_FN(mvloscpy) MVL_OS_FN(mvloscpy2) MVL_OS_FN(mvlosstrcase)
    MVL_OS_FN(mvlosstrcaselwr) MVL_OS_FN(mvlosdel) MVL_OS_FN(mvlosren) MVL_OS_FN(mvlosmd) MVL_OS_FN(mvlpfadfilter)
    MVL_OS_FN(mvldwgfilter) MVL_OS_FN(mvlsplitpath) MVL_OS_FN(mvldwgintern) MVL_OS_FN(mvlcontrpfad)
    MVL_OS_FN(mvlblotest) MVL_OS_FN(mvlfilexist) MVL_OS_FN(mvlopen) MVL_OS_FN(mvlclose) MVL_OS_FN(mvlwriteline)
    MVL_OS_FN(mvlwriteline2) MVL_OS_FN(mvlreadline) MVL_OS_FN(mvlreadline2) MVL_OS_FN(mvlcloseall)
    MVL_OS_FN(mvlgetdclsubdir) MVL_OS_FN(mvlospathcat) MVL_OS_FN(mvlosnorm) MVL_OS_FN(mvlosisnewer)
    MVL_OS_FN(mvlbeep) MVL_OS_FN(mvlgetWinScrSize)};
#undef MVL_OS_FN

const bool kRegistered = [] {
  for (const mvl_cmd_descriptor& d : kOsFunctions) mvl_cmd_add_static(&d);
  return true;
}();

}  // namespace
