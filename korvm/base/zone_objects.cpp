// Zone objects and their script functions mvlzoocol, mvlzooobj, mvlzooxd and mvlzoostamp.
#include "korvm/base/zone_objects.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <string>

#include "korvane/db/kvdb.h"
#include "korvm/app/command_descriptor.h"
#include "korvm/base/entity_access.h"
#include "korvm/base/getargs.h"
#include "korvm/base/neighbour_services.h"
#include "korvm/base/rb_list.h"
#include "korvm/base/save_items.h"
#include "korvm/base/script_call.h"
#include "korvm/base/xdata.h"
#include "mavren/mvl_heap.h"

namespace {

constexpr const char* kOwner = "MVL";
constexpr const char* kType = "ZOO";
constexpr const char* kAppName = "MVLZOO";
constexpr const char* kAppSuffix = "13";
constexpr int kOptionalOrNil = 600;
constexpr int kList = 7000;

// The entity keys in the order of the extended data; all but the viewport are members.
constexpr const char* kEntityKeys[] = {"DBOR", "DTXT", "CBOR", "CTXT", "LINE", "VPORT"};
constexpr int kEntityCount = 6;
constexpr int kViewport = 5;

bool isZero(const kds_name e) { return e[0] == 0 && e[1] == 0; }

// The zone description as the script functions take and give it.
struct Zone {
  int16_t type = 0;
  kds_name object = {0, 0};
  kds_name entities[kEntityCount] = {};
  double ucs[3][3] = {};
};

// The three points of "UCS": origin, a point on the x axis, a point on the y axis.
bool readUcs(const resbuf* points, Zone& z) {
  const resbuf* rb = points;
  for (int i = 0; i < 3; ++i, rb = rb->next) {
    if (!rb || (rb->restype != RT3DPOINT && rb->restype != RTPOINT)) return false;
    z.ucs[i][0] = rb->resval.point[0];
    z.ucs[i][1] = rb->resval.point[1];
    z.ucs[i][2] = rb->restype == RT3DPOINT ? rb->resval.point[2] : 0.0;
    for (double v : z.ucs[i])
      if (!std::isfinite(v)) return false;
  }
  return rb == nullptr;
}

// The extended data of a description; null when memory runs out.
resbuf* zoneXdata(const Zone& z) {
  KvRbChain data(kvutBuildList(1000, "TYP", 1070, z.type, 0));
  KvRbAppender tail(data);
  for (int i = 0; i < kEntityCount && data; ++i) {
    if (isZero(z.entities[i])) continue;
    MvlHandleRequest handle{{z.entities[i][0], z.entities[i][1]}, nullptr, nullptr};
    bool known = mvl_ele_GetHandle(&handle) == 1 && handle.handle;
    bool ok = tail.append(kvutBuildList(1000, kEntityKeys[i], 1005, known ? handle.handle : "0", 0));
    mvl_free(handle.handle);
    mvl_free(handle.className);
    if (!ok) return nullptr;
  }
  if (!data || !tail.append(kvutBuildList(1000, "UCS", 1010, z.ucs[0], 1010, z.ucs[1], 1010, z.ucs[2], 0))) return nullptr;
  return data.release();
}

// Creates or updates the zone object; false on a failure (nothing is kept then).
bool collect(Zone& z) {
  if (z.type < 1 || z.type > 3) return false;
  MvlNeighbourServices& s = mvl_neighbour_services();
  if (!s.ssadd || !s.ssfree || !s.objCollect || !s.objEdit) return false;
  KvRbChain data(zoneXdata(z));
  if (!data) return false;
  kds_name members = {0, 0};
  if (s.ssadd(members, nullptr, 1) != 1) return false;
  bool ok = true;
  for (int i = 0; i < kEntityCount && ok; ++i)
    if (i != kViewport && !isZero(z.entities[i])) ok = s.ssadd(members, z.entities[i], -RTENAME) == 1;
  if (ok) {
    if (isZero(z.object)) ok = s.objCollect(members, kOwner, kType, kAppName, kAppSuffix, data.get(), z.object) != 0;
    else ok = s.objEdit(z.object, members, kAppName, kAppSuffix, data.get()) != 0;
  }
  s.ssfree(members);
  return ok;
}

// Reads the description from the object's extended data: 1 read, 2 no data, 0 malformed.
int readZone(const kds_name object, Zone& z) {
  MvlNeighbourServices& s = mvl_neighbour_services();
  if (!s.objRxdata) return 0;
  MvlXdataRequest request{};
  request.entity[0] = object[0];
  request.entity[1] = object[1];
  std::strcpy(request.name, kAppName);
  std::strcpy(request.suffix, kAppSuffix);
  if (s.objRxdata(&request) != 1) return 0;
  KvRbChain values(request.values);
  if (!values) return 2;
  z = Zone{};
  z.object[0] = object[0];
  z.object[1] = object[1];
  bool typed = false;
  const resbuf* rb = values.get();
  if (rb && rb->restype == 1001) rb = rb->next;
  while (rb) {
    if (rb->restype != 1000 || !rb->resval.str) return 0;
    const std::string key = rb->resval.str;
    rb = rb->next;
    if (key == "TYP") {
      if (!rb || rb->restype != 1070) return 0;
      z.type = rb->resval.i16;
      typed = true;
      rb = rb->next;
      continue;
    }
    if (key == "UCS") {
      for (int i = 0; i < 3; ++i, rb = rb->next) {
        if (!rb || rb->restype != 1010) return 0;
        std::memcpy(z.ucs[i], rb->resval.point, sizeof z.ucs[i]);
      }
      continue;
    }
    int index = -1;
    for (int i = 0; i < kEntityCount; ++i)
      if (key == kEntityKeys[i]) index = i;
    if (index < 0 || !rb || rb->restype != 1005 || !rb->resval.str) return 0;
    // A member whose handle no longer resolves to a live entity (erased since) stays empty.
    int erased = 1;
    if (kvdbHandEnt(rb->resval.str, z.entities[index]) != RTNORM ||
        mvl_ele_is_erased(z.entities[index], &erased) != 1 || erased)
      z.entities[index][0] = z.entities[index][1] = 0;
    rb = rb->next;
  }
  return typed ? 1 : 0;
}

// The description list: ("UCS" ...) first, ("TYP" n) last, empty items left out.
KvRbChain describe(const Zone& z) {
  KvRbChain out(kvutBuildList(RTLB, RTSTR, "UCS", RT3DPOINT, z.ucs[0], RT3DPOINT, z.ucs[1], RT3DPOINT, z.ucs[2], RTLE, 0));
  KvRbAppender tail(out);
  for (int i = kEntityCount - 1; i >= 0 && out; --i)
    if (!isZero(z.entities[i]) && !tail.append(kvutBuildList(RTLB, RTSTR, kEntityKeys[i], RTENAME, z.entities[i], RTLE, 0)))
      return KvRbChain();
  if (!isZero(z.object) && !tail.append(kvutBuildList(RTLB, RTSTR, "OBJ", RTENAME, z.object, RTLE, 0))) return KvRbChain();
  if (!tail.append(kvutBuildList(RTLB, RTSTR, "TYP", RTSHORT, z.type, RTLE, 0))) return KvRbChain();
  return out;
}

int answerZone(const kds_name object) {
  Zone z;
  int st = readZone(object, z);
  if (st == 2) return mvl_answer_nil();
  if (st != 1) return mvl_returnrserr();
  KvRbChain list = describe(z);
  if (!list) return mvl_returnrserr();
  return mvl_answer_list(list);
}

int mvlzoocol() {
  mvl_set_mvl_trace(1);
  resbuf* arg = mvl_getargs();
  const char* failKey = nullptr;
  Zone z;
  resbuf* ucs = nullptr;
  short st = mvl_init_getassocargs(
      &failKey, &arg, "TYP", RTSHORT, &z.type, "OBJ", RTENAME + kOptionalOrNil, z.object, "DBOR",
      RTENAME + kOptionalOrNil, z.entities[0], "DTXT", RTENAME + kOptionalOrNil, z.entities[1], "CBOR",
      RTENAME + kOptionalOrNil, z.entities[2], "CTXT", RTENAME + kOptionalOrNil, z.entities[3], "LINE",
      RTENAME + kOptionalOrNil, z.entities[4], "VPORT", RTENAME + kOptionalOrNil, z.entities[5], "UCS", kList, &ucs, nullptr);
  KvRbChain ucsPoints(ucs);
  if ((st != 1 && st != 2) || !readUcs(ucsPoints.get(), z) || !collect(z)) {
    mvl_retnil();
    return mvl_returnrserr();
  }
  return mvl_answer(mvl_retname(z.object, RTENAME));
}

int mvlzooobj() {
  mvl_set_mvl_trace(1);
  resbuf* cursor = mvl_getargs();
  int pos = 0;
  kds_name entity = {0, 0};
  MvlNeighbourServices& s = mvl_neighbour_services();
  if (mvl_init_getargs(&pos, &cursor, RTENAME, entity, 0) != 1 || !s.objectsOf || !s.objMatch) return mvl_returnrserr();
  resbuf* raw = nullptr;
  int st = s.objectsOf(entity, &raw);
  KvRbChain objects(raw);
  if (st == 2) return mvl_answer_nil();
  if (st != 1) return mvl_returnrserr();
  for (const resbuf* rb = objects.get(); rb; rb = rb->next) {
    int match = 0;
    if (rb->restype == RTENAME && s.objMatch(rb->resval.name, kType, "*", &match) == 1 && match)
      return answerZone(rb->resval.name);
  }
  return mvl_answer_nil();
}

int mvlzooxd() {
  mvl_set_mvl_trace(1);
  resbuf* cursor = mvl_getargs();
  int pos = 0;
  kds_name object = {0, 0};
  if (mvl_init_getargs(&pos, &cursor, RTENAME, object, 0) != 1) return mvl_returnrserr();
  return answerZone(object);
}

int mvlzoostamp() {
  mvl_set_mvl_trace(1);
  int pos = 0;
  resbuf* cursor = mvl_getargs();
  if (mvl_init_getargs(&pos, &cursor, 0) != 1) return mvl_returnrserr();
  double cdate = 0;
  char stamp[8];
  if (!mvl_getvar_real("CDATE", &cdate) || !mvl_zoo_stamp(cdate, stamp)) return mvl_returnrserr();
  return mvl_answer(mvl_retstr(stamp));
}

const mvl_cmd_descriptor kFunctions[] = {
    {"mvlzoocol", MVL_CMD_LISPFUNC, mvl_guarded<mvlzoocol>},
    {"mvlzooobj", MVL_CMD_LISPFUNC, mvl_guarded<mvlzooobj>},
    {"mvlzooxd", MVL_CMD_LISPFUNC, mvl_guarded<mvlzooxd>},
    {"mvlzoostamp", MVL_CMD_LISPFUNC, mvl_guarded<mvlzoostamp>},
};
[[maybe_unused]] const bool s_added = mvl_cmd_add_statics(kFunctions);

}  // namespace

extern "C" int mvl_zoo_stamp(double cdate, char* out) {
  if (!out || !std::isfinite(cdate) || std::fabs(cdate) >= 1e9) return 0;
  double v = std::fabs(cdate);
  // The date's digits are taken from whole numbers, so that a value stored just below a whole
  // second (as binary fractions are) does not lose that second.
  const long long date = static_cast<long long>(std::floor(v));
  const long long clock = std::min(std::llround((v - static_cast<double>(date)) * 1e9), 999999999LL);  // HHMMSSmmm
  const long long y = (date / 10000) % 100, month = (date / 100) % 100, day = date % 100;
  const long long hours = clock / 10000000, minutes = clock / 100000 % 100, seconds = clock / 1000 % 100;
  const long long twentyFourths = clock % 1000 * 24 / 1000;
  long long t = (((((12 * y + month) * 31 + day) * 24 + hours) * 60 + minutes) * 60 + seconds) * 24 + twentyFourths;
  static const char kDigits[] = "0123456789ABCDEFGHIJKLMNOPQRSTUVWXYZ";
  for (int i = 0; i < 7; ++i) {
    out[i] = kDigits[t % 36];
    t /= 36;
  }
  out[7] = 0;
  return 1;
}
