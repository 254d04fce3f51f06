// Extended data under the system's application names: ids, reading, writing, erasing, long
// texts, the script form of data lists and the cloning of extension dictionaries.
#include "korvm/base/xdata.h"

#include <strings.h>

#include <cstring>
#include <string>

#include "korvane/db/kvdb.h"
#include "korvane/db/kvdb_clone.h"
#include "korvane/db/kvdb_database.h"
#include "korvm/base/entity_access.h"
#include "korvm/base/locked_layer.h"
#include "korvm/base/rb_list.h"
#include "korvm/base/script_call.h"
#include "mavren/mvl_codepage.h"
#include "mavren/mvl_heap.h"

namespace {

constexpr size_t kMaxName = 17;
constexpr size_t kMaxSuffix = 6;
constexpr size_t kIdSize = 32;      // an id of at most 31 characters and its terminator
constexpr size_t kPieceBytes = 253; // the longest text of one group 1000 the system writes
const char kLongStart[] = "MAVREN_LONGSTRING_START";
const char kLongEnd[] = "MAVREN_LONGSTRING_END";
const char kPrefix[] = "MAVREN_";
constexpr size_t kPrefixLength = 7;

const char* textOf(const resbuf* rb) { return rb && rb->resval.str ? rb->resval.str : nullptr; }
bool isZero(const kds_name name) { return name[0] == 0 && name[1] == 0; }

bool isText(const resbuf* rb, int code, const char* text) {
  return rb && rb->restype == code && rb->resval.str && std::strcmp(rb->resval.str, text) == 0;
}

// An id names one application (a valid symbol name) or is a pattern.
bool isPattern(const char* id) { return kvdbSNValid(id, 0) != RTNORM; }

// Whether an application name is one the id means: the same name (without regard to case), or
// one the pattern matches.
bool appMatches(const char* app, const char* id) {
  if (!app) return false;
  if (!id) return true;
  if (!isPattern(id)) return strcasecmp(app, id) == 0;
  return kvutWcMatchEx(app, id, true) == RTNORM;
}

// The id of a request: the explicit one (flag 0x1) or built from name and suffix, registered
// when asked. A field without its terminator is too long: an explicit id of 32 characters or
// more fails rather than falling back to another application's name.
bool requestId(const MvlXdataRequest* request, bool registerIt, char* id) {
  if (request->flags & MVL_XD_EXPLICIT_ID) {
    size_t n = strnlen(request->explicitId, kIdSize);
    if (n == 0 || n >= kIdSize) return false;
    std::memcpy(id, request->explicitId, n + 1);
    return true;
  }
  if (strnlen(request->name, sizeof request->name) >= sizeof request->name ||
      strnlen(request->suffix, sizeof request->suffix) >= sizeof request->suffix)
    return false;
  return mvl_xdata_appidname(request->name, request->suffix, registerIt ? 1 : 0, id) == 1;
}

// The data of an object's application(s): of the one named, or of every one the pattern (null:
// all) matches. Erased objects are read too. False when the object cannot be opened.
bool readXdata(const kds_name entity, const char* id, resbuf** out) {
  *out = nullptr;
  KvDbObjectId oid;
  if (kvdbGetObjectId(oid, entity) != Kv::eOk) return false;
  KvDbObject* obj = nullptr;
  if (kvdbOpenKvDbObject(obj, oid, KvDb::kForRead, true) != Kv::eOk) return false;
  if (id && !isPattern(id)) {
    *out = obj->xData(id);
  } else {
    *out = obj->xData();
    if (*out) mvl_xdata_filterapps(out, id);
  }
  obj->close();
  return true;
}

// Replaces an element's text (texts of result buffers live on the module heap).
bool setText(resbuf* rb, const char* text) {
  char* copy = mvl_strdup(text);
  if (!copy) return false;
  mvl_free(rb->resval.str);
  rb->resval.str = copy;
  return true;
}

// Joins every long-text run into its start marker; a list that ends inside a run ends it. False
// when memory runs out.
bool joinLongTexts(resbuf* list) {
  for (resbuf* rb = list; rb; rb = rb->next) {
    if (!isText(rb, 1000, kLongStart)) continue;
    std::string joined;
    resbuf* piece = rb->next;
    while (piece && piece->restype == 1000 && !isText(piece, 1000, kLongEnd)) {
      joined += textOf(piece) ? textOf(piece) : "";
      piece = piece->next;
    }
    resbuf* after = piece;
    if (isText(piece, 1000, kLongEnd)) after = piece->next;
    kvutDropRbs(&rb->next, after);  // the pieces and the end marker
    if (!setText(rb, joined.c_str())) return false;
  }
  return true;
}

// The length of the next piece of a text: at most kPieceBytes, never within a UTF-8 character.
size_t pieceLength(const char* text, size_t left) {
  if (left <= kPieceBytes) return left;
  size_t n = kPieceBytes;
  while (n > 0 && (static_cast<unsigned char>(text[n]) & 0xC0) == 0x80) --n;
  return n > 0 ? n : kPieceBytes;
}

// A run for a long text: start marker, pieces, end marker. Null when memory runs out.
resbuf* longTextRun(const char* text) {
  KvRbChain run;
  KvRbAppender out(run);
  if (!out.append(kvutBuildList(1000, kLongStart, RTNONE))) return nullptr;
  size_t left = std::strlen(text);
  while (left > 0) {
    size_t n = pieceLength(text, left);
    std::string piece(text, n);
    if (!out.append(kvutBuildList(1000, piece.c_str(), RTNONE))) return nullptr;
    text += n;
    left -= n;
  }
  if (!out.append(kvutBuildList(1000, kLongEnd, RTNONE))) return nullptr;
  return run.release();
}

// Replaces every long group 1000 of the chain by its run. False when memory runs out.
bool splitLongTexts(resbuf** chain) {
  resbuf** link = chain;
  while (*link) {
    resbuf* rb = *link;
    if (rb->restype != 1000 || !rb->resval.str || std::strlen(rb->resval.str) <= kPieceBytes) {
      link = &rb->next;
      continue;
    }
    resbuf* run = longTextRun(rb->resval.str);
    if (!run) return false;
    resbuf* runEnd = mvl_endlist(run);
    kvutDropRbs(link, rb->next);
    runEnd->next = *link;
    *link = run;
    link = &runEnd->next;
  }
  return true;
}

// The values of the variadic (code, value) pairs. False on an unknown code or missing memory.
bool valuesFromPairs(va_list ap, KvRbChain& values) {
  values.reset();
  KvRbAppender out(values);
  for (;;) {
    int code = va_arg(ap, int);
    if (code == 0 || code == RTNONE) return true;
    resbuf* rb = nullptr;
    switch (code) {
      case 1000: case 1002: case 1003: case 1005:
        rb = kvutBuildList(code, va_arg(ap, const char*), RTNONE);
        break;
      case 1010: case 1011: case 1012: case 1013:
        rb = kvutBuildList(code, va_arg(ap, const double*), RTNONE);
        break;
      case 1070:
        rb = kvutBuildList(code, va_arg(ap, int), RTNONE);
        break;
      case 1071:
        rb = kvutBuildList(code, static_cast<int32_t>(va_arg(ap, int)), RTNONE);
        break;
      case 1040: case 1041: case 1042:
        rb = kvutBuildList(code, va_arg(ap, double), RTNONE);
        break;
      default:
        break;
    }
    if (!out.append(rb)) {
      values.reset();
      return false;
    }
  }
}

// Opens an object for write, erased ones included; an entity on a locked layer has its layer
// unlocked (the holder locks it again).
Kv::ErrorStatus openForWrite(KvDbObjectId id, KvDbObject*& obj, MvlLayerUnlock& layer) {
  Kv::ErrorStatus es = kvdbOpenKvDbObject(obj, id, KvDb::kForWrite, true);
  if (es != Kv::eOnLockedLayer) return es;
  std::string layerName;
  if (kvdbOpenKvDbObject(obj, id, KvDb::kForRead, true) == Kv::eOk) {
    if (auto* ent = KvDbEntity::cast(obj)) layerName = ent->layer();
    obj->close();
    obj = nullptr;
  }
  if (layerName.empty() || !layer.unlock(layerName.c_str())) return es;
  return kvdbOpenKvDbObject(obj, id, KvDb::kForWrite, true);
}

// Appends the entity's data of the id to a list that lacks the application's block: only the
// block when the list has a data section, else the section's -3 and the block.
bool completeList(resbuf*& list, const char* id, const kds_name fallbackEntity) {
  resbuf* pos = list;
  resbuf* end = nullptr;
  int hasSection = 0, found = 0;
  mvl_wxsucheappid(id, &pos, &end, &hasSection, &found);
  if (found) return true;
  const resbuf* nameRb = mvl_entassoc(-1, list);
  MvlEntgetxRequest get;
  if (nameRb) {
    get.entity[0] = nameRb->resval.name[0];
    get.entity[1] = nameRb->resval.name[1];
  } else {
    get.entity[0] = fallbackEntity[0];
    get.entity[1] = fallbackEntity[1];
  }
  if (isZero(get.entity)) return true;
  get.pattern = id;
  get.what = 0;
  KvRbChain data(mvl_entgetx(&get));
  if (get.status != 1) return false;
  if (!data) return true;
  if (hasSection) kvutDropRbs(data.inout(), data->next);  // the list has its -3 already
  KvRbAppender(list).append(data.release());
  return true;
}

}  // namespace

extern "C" {

int mvl_xdata_appidname(const char* name, const char* suffix, int mode, char* out) {
  if (!name || !suffix || !out || std::strlen(name) > kMaxName || std::strlen(suffix) > kMaxSuffix) return 0;
  std::string id = std::string(kPrefix) + name + "_" + suffix;
  std::memcpy(out, id.c_str(), id.size() + 1);
  mvl_strupr(out);
  if (mode != 1) return 1;
  kds_name rec = {0, 0};
  if (kvdbTblObjName("APPID", out, rec) == RTNORM) return 1;
  return kvdbRegApp(out) == RTNORM ? 1 : 0;
}

int mvl_rxappid2applver(const char* id, char* nameOut, char* suffixOut) {
  if (!id || !nameOut || !suffixOut) return 0;
  nameOut[0] = suffixOut[0] = '\0';
  size_t len = std::strlen(id);
  if (len <= kPrefixLength) return 1;
  const char* rest = id + kPrefixLength;
  const char* bar = std::strchr(rest, '_');
  size_t nameLen = bar ? static_cast<size_t>(bar - rest) : std::strlen(rest);
  // The request's fields hold 17 and 7 characters and their terminators.
  size_t n = nameLen < kMaxName ? nameLen : kMaxName;
  std::memcpy(nameOut, rest, n);
  nameOut[n] = '\0';
  if (bar) {
    size_t s = std::strlen(bar + 1);
    if (s > kMaxSuffix + 1) s = kMaxSuffix + 1;
    std::memcpy(suffixOut, bar + 1, s);
    suffixOut[s] = '\0';
  }
  return 1;
}

int mvl_xdata_filterapps(resbuf** head, const char* pattern) {
  if (!head || !*head || (*head)->restype != 1001) return 0;
  resbuf** link = head;
  bool keep = true;
  while (*link) {
    resbuf* rb = *link;
    if (rb->restype == 1001) keep = appMatches(textOf(rb), pattern);
    if (keep) {
      link = &rb->next;
      continue;
    }
    kvutDropRbs(link, rb->next);
  }
  return 1;
}

resbuf* mvl_entgetx(MvlEntgetxRequest* request) {
  if (!request) return nullptr;
  short trace = mvl_set_mvl_trace(-1);
  mvl_set_mvl_trace(0);
  auto done = [&](int32_t status, resbuf* result) {
    request->status = status;
    mvl_set_mvl_trace(trace);
    return result;
  };
  if (isZero(request->entity)) return done(-1, nullptr);
  const char* pattern = request->pattern;
  if (!pattern && request->patternGroup &&
      (request->patternGroup->restype == RTSTR || request->patternGroup->restype == 1001))
    pattern = textOf(request->patternGroup);
  KvRbChain xdata;
  if (pattern) {
    if (!readXdata(request->entity, pattern, xdata.out())) return done(-2, nullptr);
    if (xdata) {
      KvRbChain section(kvutNewRb(-3));
      if (!section) return done(-3, nullptr);
      section->next = xdata.release();
      xdata = std::move(section);
    }
  }
  if (request->what == 1) {
    KvRbChain list(mvl_entget(request->entity));
    if (!list) return done(-4, nullptr);
    KvRbAppender(list).append(xdata.release());
    return done(1, list.release());
  }
  if (request->what == 2) {
    KvRbChain name(kvutNewRb(-1));
    if (!name) return done(-5, nullptr);
    name->resval.name[0] = request->entity[0];
    name->resval.name[1] = request->entity[1];
    name->next = xdata.release();
    return done(1, name.release());
  }
  return done(1, xdata.release());
}

int mvl_rxdata(MvlXdataRequest* request, int join, int* count) {
  if (count) *count = 0;
  if (!request) return 0;
  char id[kIdSize];
  if (!requestId(request, false, id)) return 0;
  KvRbChain list;
  if (!readXdata(request->entity, id, list.out())) return 0;
  if (join && !joinLongTexts(list.get())) return 0;
  int blocks = 0;
  for (resbuf* rb = list.get(); rb; rb = rb->next) {
    if (rb->restype != 1001) continue;
    ++blocks;
    char name[kMaxName + 1], suffix[kMaxSuffix + 2];
    mvl_rxappid2applver(textOf(rb), name, suffix);
    KvRbChain second(kvutBuildList(RTSTR, suffix, RTNONE));
    if (!second || !setText(rb, name)) return 0;
    rb->restype = RTSTR;
    second->next = rb->next;
    rb->next = second.release();
    rb = rb->next;
  }
  // One block of a plain id: the values alone.
  if (blocks == 1 && !isPattern(id)) kvutDropRbs(list.inout(), list->next->next);
  request->values = list.release();
  if (count) *count = blocks;
  return 1;
}

int mvl_wxsucheappid(const char* id, resbuf** position, resbuf** blockEnd, int* hasSection, int* found) {
  if (hasSection) *hasSection = 0;
  if (found) *found = 0;
  if (!position) return 0;
  resbuf* head = *position;
  resbuf* last = nullptr;
  resbuf* block = nullptr;
  resbuf* end = nullptr;
  for (resbuf* rb = head; rb; rb = rb->next) {
    last = rb;
    if (rb->restype == -3 && hasSection) *hasSection = 1;
    if (!block && rb->restype == 1001 && id && textOf(rb) && std::strcmp(textOf(rb), id) == 0) block = rb;
    // Looked at once the block has begun, its own 1001 included: a block without values ends
    // where it begins, not at the end of the application after it.
    if (block && !end && rb->next && rb->next->restype == 1001) end = rb;
  }
  if (block) {
    if (!end) end = last;
    *position = block;
    if (blockEnd) *blockEnd = end;
    if (found) *found = 1;
    return 1;
  }
  *position = last;
  if (blockEnd) *blockEnd = last;
  return 0;
}

int mvl_retxdata(MvlXdataRequest* request, resbuf** position, resbuf** blockEnd, int* hasSection, int* found) {
  if (!request) return 0;
  char id[kIdSize];
  if (!requestId(request, false, id)) return 0;
  if (!request->list) {
    MvlEntgetxRequest get;
    get.entity[0] = request->entity[0];
    get.entity[1] = request->entity[1];
    get.pattern = id;
    get.what = (request->flags & MVL_XD_WITH_ENAME) ? 2 : 1;
    request->list = mvl_entgetx(&get);
    if (get.status != 1) return 0;
  } else if (!completeList(request->list, id, request->entity)) {
    return 0;
  }
  resbuf* pos = request->list;
  mvl_wxsucheappid(id, &pos, blockEnd, hasSection, found);
  if (position) *position = pos;
  return 1;
}

int mvl_vwxdata(MvlXdataRequest* request, int split, va_list values) {
  if (!request) return 0;
  char id[kIdSize];
  bool fetched = false;
  bool ok = false;
  int mode = request->mode;
  auto finish = [&](bool success) {
    kvutRelRb(request->values);
    request->values = nullptr;
    if (!success && fetched) {
      kvutRelRb(request->list);
      request->list = nullptr;
    }
    return success ? 1 : 0;
  };
  if (!requestId(request, true, id) || mode < MVL_XD_ERASE || mode > MVL_XD_APPEND) return finish(false);
  if (request->list) {
    request->flags = static_cast<int16_t>(request->flags & ~MVL_XD_WRITE_THROUGH);
    if (mode != MVL_XD_REPLACE && !(request->flags & MVL_XD_KEEP_LIST) &&
        !completeList(request->list, id, request->entity))
      return finish(false);
  } else {
    MvlEntgetxRequest get;
    get.entity[0] = request->entity[0];
    get.entity[1] = request->entity[1];
    get.pattern = id;
    get.what = (request->flags & MVL_XD_WRITE_THROUGH) ? 0 : 1;
    request->list = mvl_entgetx(&get);
    fetched = true;
    if (get.status != 1) return finish(false);
  }
  resbuf* pos = request->list;
  resbuf* end = nullptr;
  int hasSection = 0, found = 0;
  mvl_wxsucheappid(id, &pos, &end, &hasSection, &found);
  auto dropBlockValues = [&]() {
    if (end != pos) kvutDropRbs(&pos->next, end->next);
    end = pos;
  };
  if (found && mode == MVL_XD_ERASE) dropBlockValues();
  if (mode == MVL_XD_REPLACE || mode == MVL_XD_APPEND) {
    KvRbChain given;
    if (request->values) {
      given.reset(kvutCopyChain(request->values));
      if (!given) return finish(false);
    } else if (!valuesFromPairs(values, given)) {
      return finish(false);
    }
    // A leading -3 (and the 1001 after it) is the form of a whole data section: dropped.
    if (given && given->restype == -3) {
      resbuf* rest = given->next;
      if (rest && rest->restype == 1001) rest = rest->next;
      kvutDropRbs(given.inout(), rest);
    }
    if (split && !splitLongTexts(given.inout())) return finish(false);
    if (!found) {
      KvRbChain block;
      KvRbAppender out(block);
      if ((!hasSection && !out.add(-3)) || !out.append(kvutBuildList(1001, id, RTNONE))) return finish(false);
      out.append(given.release());
      given = std::move(block);
    }
    if (given) {
      resbuf* givenEnd = mvl_endlist(given.get());
      if (found) {
        if (mode == MVL_XD_REPLACE) dropBlockValues();
        givenEnd->next = end->next;
        end->next = given.release();
      } else {
        KvRbAppender(request->list).append(given.release());
      }
    }
  }
  ok = true;
  if ((request->flags & MVL_XD_WRITE_THROUGH) && request->list) {
    MvlXdataTarget target;
    target.entity[0] = request->entity[0];
    target.entity[1] = request->entity[1];
    target.list = request->list;
    ok = mvl_RXadd_xdata(&target) == 1;
    if (ok) {
      kvutRelRb(request->list);
      request->list = nullptr;
    }
  }
  return finish(ok);
}

int mvl_vwxdata_wrap(MvlXdataRequest* request, int split, ...) {
  va_list ap;
  va_start(ap, split);
  int r = mvl_vwxdata(request, split, ap);
  va_end(ap);
  return r;
}

int mvl_RXadd_xdata(MvlXdataTarget* target) {
  if (!target || isZero(target->entity)) return 0;
  resbuf* first = target->list;
  while (first && first->restype != 1001) first = first->next;
  if (!first) return 1;
  KvDbObjectId id;
  if (kvdbGetObjectId(id, target->entity) != Kv::eOk) return 0;
  MvlLayerUnlock layer;
  KvDbObject* obj = nullptr;
  if (openForWrite(id, obj, layer) != Kv::eOk) return 0;
  bool ok = true;
  // Block by block: the list is cut before the next block and joined again.
  for (resbuf* block = first; block && ok;) {
    resbuf* last = block;
    while (last->next && last->next->restype != 1001) last = last->next;
    resbuf* next = last->next;
    last->next = nullptr;
    ok = obj->setXData(block) == Kv::eOk;
    last->next = next;
    block = next;
  }
  if (KvDb2dPolyline::cast(obj)) {
    obj->downgradeOpen();
    kvdbEntUpd(target->entity);
  }
  obj->close();
  if (!layer.relock()) ok = false;
  return ok ? 1 : 0;
}

int mvl_erase_xdata(MvlXdataRequest* request) {
  if (!request) return 0;
  char id[kIdSize];
  if (!requestId(request, false, id)) return 0;
  bool fetched = false;
  kds_name entity = {request->entity[0], request->entity[1]};
  if (request->list) {
    if (const resbuf* nameRb = mvl_entassoc(-1, request->list)) {
      entity[0] = nameRb->resval.name[0];
      entity[1] = nameRb->resval.name[1];
    }
  } else {
    if (isZero(entity)) return 1;
    MvlEntgetxRequest get;
    get.entity[0] = entity[0];
    get.entity[1] = entity[1];
    get.pattern = id;
    get.what = 0;
    request->list = mvl_entgetx(&get);
    if (!request->list) return get.status == 1 ? 1 : 0;
    fetched = true;
  }
  auto finish = [&](int result) {
    if (fetched) {
      kvutRelRb(request->list);
      request->list = nullptr;
    }
    return result;
  };
  KvDbObjectId oid;
  if (isZero(entity) || kvdbGetObjectId(oid, entity) != Kv::eOk) return finish(0);
  MvlLayerUnlock layer;
  KvDbObject* obj = nullptr;
  if (openForWrite(oid, obj, layer) != Kv::eOk) return finish(0);
  bool ok = true;
  for (resbuf* rb = request->list; rb && ok; rb = rb->next) {
    if (rb->restype != 1001 || !appMatches(textOf(rb), id)) continue;
    resbuf alone = *rb;
    alone.next = nullptr;
    ok = obj->setXData(&alone) == Kv::eOk;
  }
  obj->close();
  if (!layer.relock()) ok = false;
  return finish(ok ? 1 : 0);
}

int mvl_correct_dxflist(resbuf** list) {
  if (!list || !*list) return 1;
  resbuf* before = *list;
  while (before->next && before->next->restype != -3) before = before->next;
  resbuf* section = before->next;
  if (!section) return 1;
  // Every element the new form needs, made first, so that a failure changes nothing.
  int blocks = 0;
  for (resbuf* rb = section->next; rb; rb = rb->next)
    if (rb->restype == 1001) ++blocks;
  KvRbChain made;
  {
    KvRbAppender spare(made);
    for (int i = 0; i < 2 + 2 * blocks; ++i)
      if (!spare.add(RTLE)) return 0;
  }
  auto take = [&](int type) {
    resbuf* rb = made.release();
    made.reset(rb->next);
    rb->next = nullptr;
    rb->restype = static_cast<int16_t>(type);
    return rb;
  };
  // -3 becomes the list begin, followed by a short -3; the elements after it are linked anew.
  section->restype = RTLB;
  resbuf* rest = section->next;
  section->next = nullptr;
  KvRbAppender out(section->next);
  out.append(take(RTSHORT))->resval.i16 = -3;
  bool open = false;
  for (resbuf* rb = rest; rb;) {
    resbuf* following = rb->next;
    rb->next = nullptr;
    if (rb->restype == 1001) {
      if (open) out.append(take(RTLE));
      out.append(take(RTLB));
      rb->restype = RTSTR;
      open = true;
    }
    out.append(rb);
    rb = following;
  }
  if (open) out.append(take(RTLE));
  out.append(take(RTLE));  // the outer list end
  return 1;
}

}  // extern "C"

int mvl_clone_xdict(KvDbObjectId dictionaryId, KvDbObjectId* newId) {
  if (!newId) return 0;
  *newId = KvDbObjectId();
  KvDbDatabase* db = kvdbWorkingDatabase();
  if (!db) return 0;
  {
    KvDbObjectPointer<KvDbDictionary> dict(dictionaryId, KvDb::kForRead);
    if (!dict) return 0;
  }
  KvDbObjectIdArray ids;
  ids.append(dictionaryId);
  KvDbIdMapping map;
  KvDbObjectId nod = db->namedObjectsDictionaryId();
  if (db->deepCloneObjects(ids, nod, map) != Kv::eOk) return 0;
  KvDbIdPair pair(dictionaryId, KvDbObjectId(), false);
  if (!map.compute(pair) || !pair.isCloned()) return 0;
  KvDbObjectId clone = pair.value();
  {
    KvDbDictionary* named = nullptr;
    if (kvdbOpenObject(named, nod, KvDb::kForWrite) != Kv::eOk) return 0;
    Kv::ErrorStatus es = named->remove(clone);
    named->close();
    if (es != Kv::eOk) return 0;
  }
  KvDbObject* obj = nullptr;
  if (kvdbOpenKvDbObject(obj, clone, KvDb::kForWrite) != Kv::eOk) return 0;
  Kv::ErrorStatus es = obj->setOwnerId(KvDbObjectId());
  if (obj->close() == Kv::eNotInDatabase) delete obj;
  if (es != Kv::eOk) return 0;
  *newId = clone;
  return 1;
}

bool mvl_xdata_read_version(const kds_name entity, const char* name, const char* preferred, KvRbChain& values,
                            std::string* suffix) {
  values.reset();
  if (suffix) suffix->clear();
  MvlXdataRequest r{};
  r.entity[0] = entity[0];
  r.entity[1] = entity[1];
  if (!name || std::strlen(name) > kMaxName) return false;
  std::strcpy(r.name, name);
  std::strcpy(r.suffix, "*");
  int blocks = 0;
  if (!mvl_rxdata(&r, 1, &blocks)) return false;
  KvRbChain all(r.values);
  KvRbChain list(r.list);
  // Blocks are led by two texts, the name and the suffix.
  const resbuf* chosen = nullptr;
  for (const resbuf* rb = all.get(); rb; rb = rb->next) {
    if (rb->restype != RTSTR || !rb->next || rb->next->restype != RTSTR) continue;
    if (!chosen || (preferred && std::strcmp(textOf(rb->next) ? textOf(rb->next) : "", preferred) == 0)) chosen = rb;
    rb = rb->next;
  }
  if (!chosen) return true;
  if (suffix) *suffix = textOf(chosen->next) ? textOf(chosen->next) : "";
  // The values of the chosen block, up to the next block.
  resbuf* first = chosen->next->next;
  resbuf* last = first;
  while (last && last->next && !(last->next->restype == RTSTR && last->next->next && last->next->next->restype == RTSTR))
    last = last->next;
  if (!first) return true;
  resbuf* after = last->next;
  last->next = nullptr;
  values.reset(kvutCopyChain(first));
  last->next = after;
  return values.get() != nullptr;
}
