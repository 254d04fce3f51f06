// Zone objects (see zone_objects.h); their script functions are in zone_objects_script.cpp.
#include "korvm/base/zone_objects.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <string>

#include "korvane/db/kvdb.h"
#include "korvm/base/entity_access.h"
#include "korvm/base/neighbour_services.h"
#include "korvm/base/rb_list.h"
#include "korvm/base/xdata.h"
#include "mavren/mvl_heap.h"

namespace {

// Stores a drawing zone as an object with extended data, reads it back, lists it for scripts, and
// separately turns a calendar date into a short text stamp. Collecting builds runs of key and
// value that the reader walks again, so a change to one side needs the same change in the other;
// both take the entity keys from one table. Objects are reached through service pointers that are
// tested before use. A zero entity name means "not given" throughout.
constexpr const char* kOwner = "MVL";
constexpr const char* kAppName = "MVLZOO";
constexpr const char* kAppSuffix = "13";

// The entity keys in the order of the extended data; all but the viewport are members.
constexpr const char* kEntityKeys[] = {"DBOR", "DTXT", "CBOR", "CTXT", "LINE", "VPORT"};
constexpr int kEntityCount = kMvlZoneEntities;
constexpr int kViewport = 5;

bool isZero(const kds_name e) { return e[0] == 0 && e[1] == 0; }

// The extended data of a description; null when memory runs out.
resbuf* zoneXdata(const MvlZone& z) {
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

}  // namespace

bool mvl_zoo_collect(MvlZone& z) {
  if (z.type < 1 || z.type > 3) return false;
  MvlNeighbourServices& s = mvl_neighbour_services();
  if (!s.ssadd || !s.ssfree || !s.objCollect || !s.objEdit) return false;
  KvRbChain data(zoneXdata(z));
  if (!data) return false;
  kds_name members = {0, 0};
  // The call without an entity starts the set; once it succeeds, no return may come before ssfree.
  if (s.ssadd(members, nullptr, 1) != 1) return false;
  bool ok = true;
  for (int i = 0; i < kEntityCount && ok; ++i)
    if (i != kViewport && !isZero(z.entities[i])) ok = s.ssadd(members, z.entities[i], -RTENAME) == 1;
  if (ok) {
    // A zero object name selects creation, which receives z.object to fill in; otherwise the given
    // object is edited.
    if (isZero(z.object)) ok = s.objCollect(members, kOwner, kMvlZoneType, kAppName, kAppSuffix, data.get(), z.object) != 0;
    else ok = s.objEdit(z.object, members, kAppName, kAppSuffix, data.get()) != 0;
  }
  s.ssfree(members);
  return ok;
}

int mvl_zoo_read(const kds_name object, MvlZone& z) {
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
  // z is reset only once there is data, so status 2 leaves the caller's record untouched, whereas
  // a malformed list met later leaves it partly filled.
  z = MvlZone{};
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
      // rb advances with i, so after the third point it stands on the next key; a shorter list
      // fails the test.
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
    // Both halves are cleared together, since isZero takes a name with either half set as given.
    if (kvdbHandEnt(rb->resval.str, z.entities[index]) != RTNORM ||
        mvl_ele_is_erased(z.entities[index], &erased) != 1 || erased)
      z.entities[index][0] = z.entities[index][1] = 0;
    rb = rb->next;
  }
  return typed ? 1 : 0;
}

KvRbChain mvl_zoo_describe(const MvlZone& z) {
  KvRbChain out(kvutBuildList(RTLB, RTSTR, "UCS", RT3DPOINT, z.ucs[0], RT3DPOINT, z.ucs[1], RT3DPOINT, z.ucs[2], RTLE, 0));
  KvRbAppender tail(out);
  // With only DBOR and LINE given and the object known, the finished order is UCS, LINE, DBOR,
  // OBJ, TYP.
  for (int i = kEntityCount - 1; i >= 0 && out; --i)
    if (!isZero(z.entities[i]) && !tail.append(kvutBuildList(RTLB, RTSTR, kEntityKeys[i], RTENAME, z.entities[i], RTLE, 0)))
      return KvRbChain();
  if (!isZero(z.object) && !tail.append(kvutBuildList(RTLB, RTSTR, "OBJ", RTENAME, z.object, RTLE, 0))) return KvRbChain();
  if (!tail.append(kvutBuildList(RTLB, RTSTR, "TYP", RTSHORT, z.type, RTLE, 0))) return KvRbChain();
  return out;
}

extern "C" int mvl_zoo_stamp(double cdate, char* out) {
  if (!out || !std::isfinite(cdate) || std::fabs(cdate) >= 1e9) return 0;
  double v = std::fabs(cdate);
  // The date's digits are taken from whole numbers, so that a value stored just below a whole
  // second (as binary fractions are) does not lose that second.
  const long long date = static_cast<long long>(std::floor(v));
  // A fraction next to 1 can round up to 1000000000; the cap keeps nine digits, so the hours stay
  // within two.
  const long long clock = std::min(std::llround((v - static_cast<double>(date)) * 1e9), 999999999LL);  // HHMMSSmmm
  const long long y = (date / 10000) % 100, month = (date / 100) % 100, day = date % 100;
  const long long hours = clock / 10000000, minutes = clock / 100000 % 100, seconds = clock / 1000 % 100;
  const long long twentyFourths = clock % 1000 * 24 / 1000;
  // For 20240315.143025510 the parts are year 24, month 3, day 15, 14:30:25 and 510 * 24 / 1000 =
  // 12, which gives t = 18738303012 and the stamp "05VAWL8".
  long long t = (((((12 * y + month) * 31 + day) * 24 + hours) * 60 + minutes) * 60 + seconds) * 24 + twentyFourths;
  static const char kDigits[] = "0123456789ABCDEFGHIJKLMNOPQRSTUVWXYZ";
  // Seven digits are enough: the last moment of year 99 gives 77204275199, below 36^7 =
  // 78364164096. With the lowest digit first, stamps do not sort by time as text.
  for (int i = 0; i < 7; ++i) {
    out[i] = kDigits[t % 36];
    t /= 36;
  }
  out[7] = 0;
  return 1;
}
