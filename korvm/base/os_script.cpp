// Script functions over the operating-system, file and registry functions. Each handler is a
// thin facade: it checks its arguments, calls the worker and sets its result. They are the rows
// of one table: a function with fixed positional arguments has its arguments and a worker that
// answers T or nil, a text, a number or a list; a function that reads its arguments otherwise
// (keyword lists, status codes of its own) has its whole handler.
#include <array>
#include <cstring>
#include <string>
#include <utility>

#include "korvane/db/resbuf.h"
#include "korvm/app/command_descriptor.h"
#include "korvm/base/getargs.h"
#include "korvm/base/os_files.h"
#include "korvm/base/os_registry.h"
#include "korvm/base/rb_list.h"
#include "korvm/base/script_call.h"
#include "mavren/mvl_heap.h"
#include "mavren/mvl_os.h"
#include "mavren/mvx_reg_key.h"

namespace {

// A path function's status that gives a path.
bool pathOk(int status) {
  // Other statuses mean there is no usable path; pathCode still tells them apart for the script.
  return status == MVL_PATH_OK || status == MVL_PATH_EMPTY || status == MVL_PATH_REPLACED;
}

// The result is set first and the status returned after it; the two are separate, and handlers
// that answer a cancel pair nil with another status.
int retTnil(bool t) {
  if (t) mvl_rett();
  else mvl_retnil();
  return mvl_returnrsrslt();
}

int retText(const char* text) {
  // Only a null pointer becomes nil; an empty text is answered as an empty text.
  if (!text) {
    return mvl_answer_nil();
  }
  return mvl_answer(mvl_retstr(text));
}

// Hands a list built as one framed list (RTLB ... RTLE) to the host: mvl_retlist frames a
// chain of elements itself, so the outer frame is taken off first.
int retList(KvRbChain list) {
  if (list && list->restype == RTLB) {
    resbuf* end = list->next;
    int count = 0;
    // The frame is taken off only when the list that opens the chain also ends it. A chain of two
    // lists side by side, (a)(b), has something after the first end and stays as it is.
    if (mvl_listlength(&end, &count) == 1 && end && !end->next) {
      kvutDropRbs(list.inout(), list->next);  // the list begin
      // Walks to the link that points at the end node, so that link becomes null when the node is
      // dropped. For an empty list this is the head itself, and the chain becomes null.
      resbuf** link = list.inout();
      while (*link != end) link = &(*link)->next;
      kvutDropRbs(link, nullptr);  // the list end
    }
  }
  // The chain is only lent here; its owner releases it when this function returns.
  int status = mvl_retlist(list.get());
  return mvl_answer(status);
}

// A keyword's value list, copied by the keyword parser: T sets the flag, a text sets it and
// becomes the message (when wanted). The copy is released here.
struct Flag {
  // Kept as a short because it is copied straight into the request structures of the workers.
  int16_t on = 0;
  std::string text;
  bool hasText = false;
  // Takes ownership of value, which may be null when the keyword was not given; the flag then
  // stays off. Where text is not allowed, a text leaves the flag off as well.
  void take(resbuf* value, bool textAllowed) {
    KvRbChain copy(value);
    if (copy && copy->restype == RTT) on = 1;
    if (textAllowed && copy && copy->restype == RTSTR && copy->resval.str) {
      on = 1;
      text = copy->resval.str;
      hasText = true;
    }
  }
  // The pointer leads into this object's own text, so the Flag must outlive every request that
  // carries the message.
  const char* message() const { return hasText ? text.c_str() : nullptr; }
};

// (("FILE" path-or-nil) ("RES" code))
resbuf* fileResult(const char* path, const char* code) {
  // Both forms have the same shape, so scripts can look up "FILE" and "RES" either way; a missing
  // path is written as nil. The caller owns the chain.
  if (path)
    return kvutBuildList(RTLB, RTLB, RTSTR, "FILE", RTSTR, path, RTLE, RTLB, RTSTR, "RES", RTSTR, code, RTLE, RTLE, 0);
  return kvutBuildList(RTLB, RTLB, RTSTR, "FILE", RTNIL, RTLE, RTLB, RTSTR, "RES", RTSTR, code, RTLE, RTLE, 0);
}

// --- Functions that read their arguments themselves ----------------------------------------------

int mvlregget() {
  resbuf* args = mvl_getargs();
  std::string key, value;
  int n = 0;
  // n counts positions, including arguments that are not texts. Texts are cut to 511 characters
  // here, so the worker's length limit does not refuse them.
  for (resbuf* a = args; a; a = a->next, ++n) {
    // An argument that is not a text leaves its place empty, so nil as the second argument asks
    // for the value with the empty name.
    if (a->restype != RTSTR) continue;
    // A text in third place or later is refused, while other types there are passed over.
    if (n >= 2) {
      mvl_retnil();
      return MvxRegKey::kBAD;
    }
    (n == 0 ? key : value) = std::string(a->resval.str ? a->resval.str : "").substr(0, 511);
  }
  // A call with no arguments goes on with empty texts; a single argument is refused.
  if (args && n < 2) {
    mvl_retnil();
    return MvxRegKey::kBAD;
  }
  KvRbChain list;
  int16_t status = MvxRegKey::kBAD;
  // On success list owns the chain; on failure the registry status becomes the return value of the
  // handler, next to a nil result.
  if (!mvl_os_regget(key.c_str(), value.c_str(), list.out(), &status)) {
    mvl_retnil();
    return status;
  }
  // The worker's list is the result itself: (type value ...).
  int r = retList(std::move(list));
  // The ordinary result status is turned into kOK, so this function returns registry statuses
  // throughout; another status from retList is passed on.
  return r == mvl_returnrsrslt() ? MvxRegKey::kOK : r;
}

int mvlbeep() {
  resbuf* args = mvl_getargs();
  int16_t kind = 0;
  // Without a short as first argument the worker gets a null pointer instead of a kind, which
  // keeps "not given" apart from 0.
  bool have = args && args->restype == RTSHORT;
  if (have) kind = args->resval.i16;
  return retTnil(mvl_beep(have ? &kind : nullptr) == 1);
}

int mvldir() {
  mvl_set_mvl_trace(1);
  resbuf* cur = mvl_getargs();
  int pos = 0;
  char* path = nullptr;
  char* options = nullptr;
  if (mvl_init_getargs(&pos, &cur, RTSTR, &path, RTSTR + kArgOptional, &options, kArgEnd) == 0)
    return mvl_returnrserr();
  if (std::strlen(path) > 511) return mvl_returnrserr();
  MvlDirEntry* chain = nullptr;
  if (!mvl_direx(path, options ? options : "", &chain)) return mvl_returnrserr();
  // A search that succeeds but finds nothing answers nil, not an error.
  if (!chain) return retText(nullptr);
  KvRbChain list;
  KvRbAppender out(list);
  bool ok = out.append(kvutBuildList(RTLB, 0)) != nullptr;
  // The loop runs to the end even after a failed append, because it also releases the entries;
  // only the building stops.
  while (chain) {
    // The next entry is read before the current one is released.
    MvlDirEntry* next = chain->next;
    if (ok)
      ok = out.append(kvutBuildList(RTLB, RTSTR, chain->fullPath, RTSTR, chain->name, RTSTR, chain->size, RTSTR,
                                    chain->date, RTSTR, chain->kind, RTLE, 0)) != nullptr;
    mvl_free(chain);
    chain = next;
  }
  if (!ok || !out.append(kvutBuildList(RTLE, 0))) return mvl_returnrserr();
  return retList(std::move(list));
}

int mvlcontrpfad() {
  mvl_set_mvl_trace(1);
  resbuf* arg = mvl_getargs();
  const char* failKey = nullptr;
  char* path = nullptr;
  char* vol = nullptr;
  resbuf *test = nullptr, *md = nullptr;
  short r = mvl_init_getassocargs(&failKey, &arg, "PATH", RTSTR, &path, "VOL", RTSTR + kArgOptional, &vol, "TEST",
                                  kKeyOptList, &test, "MD", kKeyOptList, &md, nullptr);
  // The flags take their value lists before r is tested, so the copies are released even when the
  // arguments are refused.
  Flag fTest, fMd;
  fTest.take(test, false);
  fMd.take(md, false);
  if (r != 1 && r != 2) return mvl_returnrserr();
  // A path that is too long for the buffer, over 512 characters, answers nil and is not cut.
  if (!path || std::strlen(path) > 512) return retText(nullptr);
  char buf[513];
  std::snprintf(buf, sizeof buf, "%s", path);
  // The worker gets the path in buf, and the answer is read back from there. TEST adds 1 and MD
  // adds 2, so both together give 3.
  int s = mvl_os_contrpfadex(buf, vol, (fTest.on ? 1 : 0) | (fMd.on ? 2 : 0));
  return retText(pathOk(s) ? buf : nullptr);
}

int mvlblotest() {
  mvl_set_mvl_trace(1);
  resbuf* arg = mvl_getargs();
  const char* failKey = nullptr;
  char *name = nullptr, *path = nullptr, *pathAdd = nullptr, *msg = nullptr;
  resbuf *noErr = nullptr, *isLower = nullptr;
  short r = mvl_init_getassocargs(&failKey, &arg, "NAME", RTSTR, &name, "PATH", RTSTR + kArgOptional, &path, "PATHADD",
                                  RTSTR + kArgOptional, &pathAdd, "NOERR", kKeyOptList, &noErr, "ISLOWER", kKeyOptList,
                                  &isLower, "MSG", RTSTR + kArgOptional, &msg, nullptr);
  Flag fNoErr, fLower;
  fNoErr.take(noErr, false);
  fLower.take(isLower, false);
  if (r != 1 && r != 2) return mvl_returnrserr();
  MvlBloTestReq req{name, path, pathAdd, fNoErr.on, fLower.on, msg};
  char found[513];
  int a = mvl_blotest(&req, found);
  // 1 answers the text in found and -1 answers nil. -5002 also sets nil but returns the cancel
  // status, and any other code is an error.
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
  // These point to texts held elsewhere and are not released here; they stay null for keywords
  // left out.
  char *path = nullptr, *pathAdd = nullptr, *defExt = nullptr;
  Flag isUser, errNot, errIf, warnIf, erase, result, emptNoExt;
  int32_t codePage = 0, language = 0;
  short parse(resbuf* arg, bool forOpen) {
    const char* failKey = nullptr;
    resbuf *u = nullptr, *en = nullptr, *ei = nullptr, *wi = nullptr, *er = nullptr, *res = nullptr, *ene = nullptr;
    short r;
    // No keyword at all is valid: the fields keep their defaults, and 1 counts as success for both
    // callers.
    if (!arg) return 1;
    // The two forms differ in their last keywords: opening knows CP and LG, the search knows
    // RESULT, EMPTNOEXT and DEFEXT. Fields of the other form keep their defaults.
    if (forOpen) {
      r = mvl_init_getassocargs(&failKey, &arg, "PATH", RTSTR + kArgOptionalOrNil, &path, "PATHADD",
                                RTSTR + kArgOptionalOrNil, &pathAdd, "ISUSER", kKeyOptList, &u, "ERRNOT", kKeyOptList,
                                &en, "ERRIF", kKeyOptList, &ei, "WARNIF", kKeyOptList, &wi, "ERASE", kKeyOptList, &er,
                                "CP", kKeyShortAsLong + kArgOptional, &codePage, "LG", kKeyShortAsLong + kArgOptional,
                                &language, nullptr);
    } else {
      r = mvl_init_getassocargs(&failKey, &arg, "PATH", RTSTR + kArgOptionalOrNil, &path, "PATHADD",
                                RTSTR + kArgOptionalOrNil, &pathAdd, "ISUSER", kKeyOptList, &u, "ERRNOT", kKeyOptList,
                                &en, "ERRIF", kKeyOptList, &ei, "WARNIF", kKeyOptList, &wi, "ERASE", kKeyOptList, &er,
                                "RESULT", kKeyOptList, &res, "EMPTNOEXT", kKeyOptList, &ene, "DEFEXT",
                                RTSTR + kArgOptionalOrNil, &defExt, nullptr);
    }
    // Runs whatever r is, so the copied lists are released on failure too. Only ERRNOT, ERRIF and
    // WARNIF accept a message in place of T.
    isUser.take(u, false);
    errNot.take(en, true);
    errIf.take(ei, true);
    warnIf.take(wi, true);
    erase.take(er, false);
    result.take(res, false);
    emptNoExt.take(ene, false);
    return r;
  }
  // The request borrows the paths and messages from this object, so the SearchArgs must live until
  // the worker has returned.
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
  if (mvl_init_getargs(&pos, &cur, RTSTR, &name, kArgRest) != 1) return mvl_returnrserr();
  // The name has been read, and cur now stands at the keyword lists, if there are any.
  rest = cur;
  SearchArgs s;
  short r = s.parse(rest, false);
  // Status 3 is accepted here and in mvlopen, unlike in the handlers that take only keywords.
  if (r != 1 && r != 2 && r != 3) return mvl_returnrserr();
  MvlFileExistReq q = s.request(name);
  char found[513] = "";
  int a = mvl_filexist(&q, found);
  if (a == 1 || a == 2) return retText(found);
  // Normally -1 answers nil; with RESULT the script gets the text left in found, which starts out
  // empty.
  if (a == -1) return retText(s.result.on ? found : nullptr);
  if (a == -5002) {
    int scan = mvl_returnrscan();
    // T is set only when the cancel status equals the ordinary result status; otherwise the status
    // is returned with no result set here.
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
  if (mvl_init_getargs(&pos, &cur, RTSTR, &name, RTSTR, &mode, kArgRest) != 1) return mvl_returnrserr();
  // The mode is lowered in place, so "R" and "r" open alike.
  mvl_os_strlwr(mode);
  SearchArgs s;
  short r = s.parse(cur, true);
  if (r != 1 && r != 2 && r != 3) return mvl_returnrserr();
  MvlFileExistReq q = s.request(name);
  int slot = mvl_os_file_open(name, mode, &q, s.codePage, s.language);
  // Slot 0 is a valid slot; only negative numbers are failures.
  if (slot >= 0) {
    mvl_retint(slot);
    return mvl_returnrsrslt();
  }
  if (slot == MVL_FILE_ERROR) return mvl_returnrserr();
  mvl_retnil();
  // A cancel and an ordinary failure both answer nil and differ only in the status returned.
  return slot == MVL_FILE_CANCELLED ? mvl_returnrscan() : mvl_returnrsrslt();
}

int mvlwriteline2() {
  mvl_set_mvl_trace(1);
  resbuf* arg = mvl_getargs();
  const char* failKey = nullptr;
  KvRbChain lines;
  int16_t slot = -1;
  short r = mvl_init_getassocargs(&failKey, &arg, "LINE", kKeyList, lines.out(), "DAT", RTSHORT, &slot, nullptr);
  if (r != 1) return mvl_returnrserr();
  // The copy holds the "LINE" values: a list of strings framed by RTLB ... RTLE.
  resbuf* first = lines && lines->restype == RTLB ? lines->next : lines.get();
  // The worker is given a plain chain without frame, so the elements are copied; the original list
  // stays whole to serve as the result.
  KvRbChain strings;
  KvRbAppender out(strings);
  bool ok = true;
  // Copying stops at the first list end, at the end of the chain or at the first failed copy.
  for (resbuf* e = first; e && e->restype != RTLE && ok; e = e->next) ok = out.append(kvutCopyRb(e)) != nullptr;
  // Success answers the list of lines that was written, a failure nil.
  if (ok && mvl_os_file_writeline2(slot, strings.get())) return retList(std::move(lines));
  return retText(nullptr);
}

// --- Path joining ----------------------------------------------------------------------------------

const char* pathCode(int status) {
  // In mvlospathcat the first three codes come with a path; the others come with nil in its place.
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
  KvRbChain cat;
  resbuf *nbb = nullptr, *nbe = nullptr, *errnot = nullptr;
  char* vol = nullptr;
  short r =
      mvl_init_getassocargs(&failKey, &arg, "CAT", kKeyList, cat.out(), "VOL", RTSTR + kArgOptionalOrNil, &vol, "NBB",
                            kKeyOptList, &nbb, "NBE", kKeyOptList, &nbe, "ERRNOT", kKeyOptList, &errnot, nullptr);
  Flag fNbb, fNbe, fErr;
  fNbb.take(nbb, false);
  fNbe.take(nbe, false);
  fErr.take(errnot, true);
  if (r != 1 && r != 2) return mvl_returnrserr();
  resbuf* cursor = cat.get();
  char** parts = nullptr;
  // A missing CAT list leaves sr at 0, which ends in an error below, not in a "BD" result.
  short sr = cursor ? mvl_init_stringlist(&cursor, &parts, 1) : 0;
  int status = 0;  // "BD" for an empty list
  char buf[512] = "";
  int count = 0;
  while (sr && parts && parts[count]) ++count;
  if (!sr || !parts) {
    mvl_retnil();
    return mvl_returnrserr();
  }
  // NBB gives bit 0x1 and ERRNOT bit 0x4; bit 0x2 depends on the part and is added in the loop.
  int flags = (fNbb.on ? 0x1 : 0) | (fErr.on ? 0x4 : 0);
  for (int i = 0; i < count; ++i) {
    // Every part but the last gets 0x2, and the last gets it only with NBE. With three parts and
    // no NBE, part 1 is joined with 0x2 and part 2 without.
    int f = flags | ((i + 1 < count) ? 0x2 : (fNbe.on ? 0x2 : 0));
    // With several parts the first is copied as it stands and the joining starts at the second. A
    // single part is joined to the empty buffer instead, so it passes through mvl_os_pathcat as
    // well.
    if (i == 0 && count > 1) {
      std::snprintf(buf, sizeof buf, "%s", parts[0]);
      // The copy above is cut to the buffer, so the length of the source is tested, not that of
      // the copy.
      status = std::strlen(parts[0]) > 511 ? MVL_PATH_TOOLONG : MVL_PATH_OK;
      if (status != MVL_PATH_OK) break;
      continue;
    }
    status = mvl_os_pathcat(buf, parts[i], f, fErr.message());
    if (!pathOk(status)) break;
  }
  // Only the array is released here; cat keeps its own list until the function returns.
  mvl_free(parts);
  bool ok = count > 0 && pathOk(status);
  if (ok) return retList(KvRbChain(fileResult(buf, pathCode(status))));
  // With ERRNOT a failure is a plain nil; without it the script gets the list with nil as file and
  // the code of the failure.
  if (fErr.on) return retText(nullptr);
  return retList(KvRbChain(fileResult(nullptr, count == 0 ? "BD" : pathCode(status))));
}

int mvlosnorm() {
  mvl_set_mvl_trace(1);
  resbuf* arg = mvl_getargs();
  const char* failKey = nullptr;
  char *str = nullptr, *vol = nullptr;
  resbuf *sub2 = nullptr, *exp = nullptr;
  short r = mvl_init_getassocargs(&failKey, &arg, "STR", RTSTR, &str, "VOL", RTSTR + kArgOptionalOrNil, &vol, "SUB2",
                                  kKeyOptList, &sub2, "EXP", kKeyOptList, &exp, nullptr);
  Flag fSub2, fExp;
  fSub2.take(sub2, false);
  fExp.take(exp, false);
  if (r != 1 && r != 2) return mvl_returnrserr();
  char* out = nullptr;
  // SUB2 adds 1 and EXP adds 2, so both together give 3.
  int s = mvl_os_norm(str, vol, (fSub2.on ? 1 : 0) | (fExp.on ? 2 : 0), &out);
  int status = retList(KvRbChain(s == 1 ? fileResult(out, "OK") : fileResult(nullptr, "BD")));
  // Released only after the answer was given, because the result list is built from this text.
  mvl_free(out);
  return status;
}

// --- The table ------------------------------------------------------------------------------------

// The positional arguments of a row: getargs codes of texts and shorts (0 ends). Without codes
// the arguments are not looked at.
struct Args {
  // Three places are the limit, since call hands over exactly three pairs.
  int codes[3] = {};
  // Written into the shorts before parsing. mvlosisnewer sets 3, so its worker sees 3 when the
  // third argument is left out; the other rows keep 0.
  int16_t unset = 0;  // the value of an optional short left out
};
constexpr Args kAny{};
constexpr Args kText{{RTSTR}};
constexpr Args kTwoTexts{{RTSTR, RTSTR}};
constexpr Args kPathOption{{RTSTR, RTSTR + kArgOptionalOrNil}};  // a path and an option (text or nil, optional)
constexpr Args kSlot{{RTSHORT}};

// The values of a row's arguments, by position.
struct Values {
  // Both arrays are indexed by the position of the argument, not by a count per type: for a text
  // followed by a short, the values are in text[0] and number[1].
  char* text[3] = {};
  int16_t number[3] = {};
};

// What a worker answers: T or nil, a text (none: nil), a number, a list (released once answered)
// or an error.
struct Answer {
  // The kind decides which of the fields below counts; a fresh Answer means nil.
  enum Kind { kTnil, kText, kNumber, kList, kError } kind = kTnil;
  bool t = false;
  bool hasText = false;
  std::string text;
  int number = 0;
  KvRbChain list;
};
Answer tnil(bool t) {
  Answer a;
  a.t = t;
  return a;
}
Answer nil() { return tnil(false); }
// Copies the text, so a worker may release its source before it returns the answer. hasText keeps
// an empty text apart from none.
Answer text(const char* s) {
  Answer a;
  a.kind = Answer::kText;
  a.hasText = s != nullptr;
  if (s) a.text = s;
  return a;
}
Answer number(int n) {
  Answer a;
  a.kind = Answer::kNumber;
  a.number = n;
  return a;
}
// Takes ownership of the chain.
Answer list(resbuf* l) {
  Answer a;
  a.kind = Answer::kList;
  a.list.reset(l);
  return a;
}
Answer error() {
  Answer a;
  a.kind = Answer::kError;
  return a;
}

// A row has either a worker with described arguments or a whole handler. The constructor used
// decides which, and the other pointer stays null.
struct OsFunction {
  OsFunction(const char* n, bool t, Args a, Answer (*w)(Values&)) : name(n), traced(t), args(a), worker(w) {}
  OsFunction(const char* n, MvlScriptHandler h) : name(n), own(h) {}
  const char* name;
  bool traced = false;  // sets the module's trace flag first
  Args args;
  Answer (*worker)(Values& values) = nullptr;
  MvlScriptHandler own = nullptr;  // reads its arguments itself: the whole handler
};
constexpr bool kTraced = true, kQuiet = false;

// A path filter's result: the filtered path, or nil.
Answer filtered(int (*filter)(const char*, const char*, char**), Values& v) {
  char* out = nullptr;
  int r = filter(v.text[0], v.text[1], &out);
  // Both tests are needed, as a good status alone does not prove that a text was given. The answer
  // holds a copy by the time out is released.
  Answer a = text(pathOk(r) && out ? out : nullptr);
  mvl_free(out);
  return a;
}

// Name and handler of a row are both taken by its index, so rows can be added or moved without a
// change elsewhere.
const OsFunction kOsFunctions[] = {
    {"mvlregactprofile", kQuiet, kAny,
     [](Values&) {
       // Only the name is answered, but the key comes along with it and must be released too.
       char* key = nullptr;
       char* name = nullptr;
       Answer a = text(mvl_regactprofile(&key, &name) ? name : nullptr);
       mvl_os_regfree(&key);
       mvl_os_regfree(&name);
       return a;
     }},
    {"mvlregget", mvlregget},
    {"mvlResetNotYetStartedUser", kQuiet, kAny, [](Values&) { return tnil(mvl_ResetNotYetStartedUser() == 1); }},
    {"mvlGetNotYetStartedUser", kQuiet, kAny,
     [](Values&) {
       int32_t v = 0;
       // A flag that cannot be read answers nil, which scripts can tell from the number 0.
       return mvl_GetNotYetStartedUser(&v) ? number(v) : nil();
     }},
    {"mvldir", mvldir},
    {"mvlfilematch", kQuiet, kTwoTexts,
     [](Values& v) {
       char buf[512];
       // The worker gets a copy in buf, cut to 511 characters, and the match is read back from it.
       std::snprintf(buf, sizeof buf, "%s", v.text[0]);
       return text(mvl_filematch(buf, v.text[1]) ? buf : nullptr);
     }},
    {"mvlosplatform", kQuiet, kAny,
     [](Values&) {
       int p = mvl_os_platform();
       return text(p == 1 ? "WINNT" : p == 2 ? "WIN" : nullptr);
     }},
    {"mvlosplatformex", kQuiet, kAny,
     [](Values&) {
       MvlPlatformEx p{};
       mvl_os_platformex(&p);
       static const char* const machines[] = {"", "IBMPC", "NEC", "DECAL", "SUN", "HP"};
       const char* plf = p.platform == 1 ? "WINNT" : p.platform == 5 ? "WIN" : "";
       // The range test keeps the index inside the table; numbers outside 1 to 5 give an empty
       // text.
       const char* eng = (p.machine >= 1 && p.machine <= 5) ? machines[p.machine] : "";
       return list(kvutBuildList(RTLB, RTLB, RTSTR, "PLF", RTSTR, plf, RTLE, RTLB, RTSTR, "PNU", RTSTR,
                                 p.platformName, RTLE, RTLB, RTSTR, "PNL", RTSTR, p.platformRelease, RTLE, RTLB,
                                 RTSTR, "ENG", RTSTR, eng, RTLE, RTLB, RTSTR, "ENU", RTSTR, p.machineName, RTLE,
                                 RTLB, RTSTR, "ENL", RTSTR, p.machineVersion, RTLE, RTLE, 0));
     }},
    {"mvlosbsl", kQuiet, kAny, [](Values&) { return text(mvl_osbsl()); }},
    {"mvlosrxext", kQuiet, kAny, [](Values&) { return text(mvl_osrxext()); }},
    {"mvlosexeext", kQuiet, kAny, [](Values&) { return text(mvl_osexeext()); }},
    {"mvlosextdelim", kQuiet, kAny, [](Values&) { return text(mvl_osextdelim()); }},
    {"mvloscpy", kTraced, kTwoTexts, [](Values& v) { return tnil(mvl_oscpy(v.text[0], v.text[1]) == 1); }},
    {"mvloscpy2",
     kTraced,
     {{RTSTR, RTSTR, RTSTR}},
     [](Values& v) { return tnil(mvl_oscpy2(v.text[0], v.text[1], v.text[2]) == 1); }},
    {"mvlosstrcase", kTraced, kText, [](Values& v) { return text(mvl_os_strupr(v.text[0])); }},
    {"mvlosstrcaselwr", kTraced, kText, [](Values& v) { return text(mvl_os_strlwr(v.text[0])); }},
    {"mvlosdel", kTraced, kText, [](Values& v) { return tnil(mvl_osdel(v.text[0]) == 1); }},
    {"mvlosren", kTraced, kTwoTexts, [](Values& v) { return tnil(mvl_osren(v.text[0], v.text[1]) == 1); }},
    {"mvlosmd", kTraced, kText, [](Values& v) { return tnil(mvl_osmd(v.text[0]) == 1); }},
    {"mvlpfadfilter", kTraced, kPathOption, [](Values& v) { return filtered(mvl_os_pfadfilterex, v); }},
    {"mvldwgfilter", kTraced, kPathOption, [](Values& v) { return filtered(mvl_os_dwgfilterex, v); }},
    {"mvlsplitpath", kTraced, kPathOption,
     [](Values& v) {
       char* parts[4] = {};
       Answer a = pathOk(mvl_os_splitpathex(v.text[0], v.text[1], parts))
                      ? list(kvutBuildList(RTLB, RTSTR, parts[0], RTSTR, parts[1], RTSTR, parts[2], RTSTR, parts[3],
                                           RTLE, 0))
                      : nil();
       // Runs on both outcomes, after the list was built from the parts.
       for (char* p : parts) mvl_free(p);
       return a;
     }},
    {"mvldwgintern", kTraced, kAny, [](Values&) { return tnil(mvl_dwgintern() == 1); }},
    {"mvlcontrpfad", mvlcontrpfad},
    {"mvlblotest", mvlblotest},
    {"mvlfilexist", mvlfilexist},
    {"mvlopen", mvlopen},
    {"mvlclose", kTraced, kSlot, [](Values& v) { return tnil(mvl_os_file_close(v.number[0]) == 1); }},
    {"mvlwriteline",
     kTraced,
     {{RTSTR, RTSHORT}},
     [](Values& v) { return text(mvl_os_file_writeline(v.number[1], v.text[0]) ? v.text[0] : nullptr); }},
    {"mvlwriteline2", mvlwriteline2},
    {"mvlreadline", kTraced, kSlot, [](Values& v) { return text(mvl_os_file_readline(v.number[0])); }},
    {"mvlreadline2", kTraced, kSlot,
     [](Values& v) {
       KvRbChain pieces;
       int r = mvl_os_file_readline2(v.number[0], pieces.out());
       // A negative result is an error and 0 answers nil; only a positive one has pieces to frame
       // as a list.
       if (r < 0) return error();
       if (r == 0) return nil();
       KvRbChain framed;
       KvRbAppender out(framed);
       if (!out.append(kvutBuildList(RTLB, 0))) return error();
       // Ownership of the pieces passes from pieces to the framed list.
       out.append(pieces.release());
       out.append(kvutBuildList(RTLE, 0));
       return list(framed.release());
     }},
    {"mvlcloseall", kQuiet, kAny,
     [](Values&) {
       mvl_os_file_closeall();
       return tnil(true);
     }},
    {"mvlgetdclsubdir", kQuiet, kAny,
     [](Values&) {
       char* dir = mvl_getdclsubdir();
       // A missing directory is answered as an empty text, not as nil.
       Answer a = text(dir ? dir : "");
       mvl_free(dir);
       return a;
     }},
    {"mvlospathcat", mvlospathcat},
    {"mvlosnorm", mvlosnorm},
    {"mvlosisnewer",
     kQuiet,
     {{RTSTR, RTSTR, RTSHORT + kArgOptional}, 3},
     [](Values& v) { return number(mvl_osisnewer(v.text[0], v.text[1], v.number[2])); }},
    {"mvlbeep", mvlbeep},
    {"mvlgetWinScrSize", kTraced, kAny,
     [](Values&) {
       int16_t w = 0, h = 0;
       if (mvl_getWinScrSize(&w, &h) != 1) return error();
       return list(kvutBuildList(RTLB, RTSHORT, static_cast<int>(w), RTSHORT, static_cast<int>(h), RTLE, 0));
     }},
};

// Comparing remainders by 200 drops what kArgOptional adds, so a plain and an optional short both
// match. This holds only while such additions are multiples of 200.
bool isShort(int code) { return code % 200 == RTSHORT % 200; }

// Turns a worker's answer into the result and status for the host. A list is moved out, so an
// Answer can be given only once.
int answer(Answer& a) {
  switch (a.kind) {
    case Answer::kTnil: return retTnil(a.t);
    case Answer::kText: return retText(a.hasText ? a.text.c_str() : nullptr);
    case Answer::kNumber:
      mvl_retint(a.number);
      return mvl_returnrsrslt();
    case Answer::kList: return retList(std::move(a.list));
    case Answer::kError: break;
  }
  return mvl_returnrserr();
}

// Runs one row. A handler of its own is called at once and sets the trace flag itself where it
// wants it; for other rows the order is trace, arguments, worker, answer.
int call(const OsFunction& f) {
  if (f.own) return f.own();
  if (f.traced) mvl_set_mvl_trace(1);
  Values v;
  const Args& a = f.args;
  if (a.codes[0]) {
    // Filled in before parsing, so an optional short that is left out keeps this value.
    for (int16_t& n : v.number) n = a.unset;
    // Picks the array that fits the type of the code, since the parser writes through an untyped
    // pointer.
    auto dest = [&](int i) -> void* { return isShort(a.codes[i]) ? static_cast<void*>(&v.number[i]) : &v.text[i]; };
    resbuf* cur = mvl_getargs();
    int pos = 0;
    // A code 0 ends the argument description: later pairs are not read.
    if (mvl_init_getargs(&pos, &cur, a.codes[0], dest(0), a.codes[1], dest(1), a.codes[2], dest(2), kArgEnd) == 0)
      return mvl_returnrserr();
  }
  Answer result = f.worker(v);
  return answer(result);
}

// The host calls a plain function without arguments, so each row gets its own instance, which
// knows its index at compile time.
template <std::size_t I>
int handler() {
  return call(kOsFunctions[I]);
}

template <std::size_t... I>
std::array<mvl_cmd_descriptor, sizeof...(I)> descriptors(std::index_sequence<I...>) {
  return {{{kOsFunctions[I].name, MVL_CMD_LISPFUNC, &handler<I>}...}};
}

// Must stay below kOsFunctions: objects in one source file are initialised in order, and the names
// are read from that table here.
const std::array<mvl_cmd_descriptor, std::size(kOsFunctions)> kDescriptors =
    descriptors(std::make_index_sequence<std::size(kOsFunctions)>());
// The initialisation itself registers the functions when the module is loaded; the value is not
// read afterwards. The descriptors are static, so they outlast the call.
[[maybe_unused]] const bool s_added = mvl_cmd_add_statics(kDescriptors);

}  // namespace
