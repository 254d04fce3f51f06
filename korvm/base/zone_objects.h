// Zone objects: drafting objects of owner "MVL" and type "ZOO" that bind the entities marking one
// zone of a drawing (a border and a text on each of two places, a connecting line) with the
// paper-space viewport and the coordinate system that belong to it. The description lives in the
// object's extended data under "MVLZOO"/"13":
//   (1000 . "TYP") (1070 . type 1 to 3)
//   (1000 . key) (1005 . handle) for each of "DBOR", "DTXT", "CBOR", "CTXT", "LINE", "VPORT" given
//   (1000 . "UCS") (1010 . origin) (1010 . x-axis point) (1010 . y-axis point)
// The viewport is referenced only; the other entities are the object's members.
#pragma once

#include <cstdint>

#include "korvane/db/resbuf.h"
#include "korvm/base/rb_list.h"

// The entities of a zone, in the order of the extended data's keys "DBOR", "DTXT", "CBOR",
// "CTXT", "LINE", "VPORT".
constexpr int kMvlZoneEntities = 6;
// The object type of a zone (owner "MVL").
constexpr const char* kMvlZoneType = "ZOO";

// One zone's description as the script functions take and give it; a zero name is an entity not
// given.
struct MvlZone {
  int16_t type = 0;
  kds_name object = {0, 0};
  kds_name entities[kMvlZoneEntities] = {};
  double ucs[3][3] = {};
};

// Creates the zone object (z.object zero, set on success) or updates the given one with the
// description; false on a failure (nothing is kept then).
bool mvl_zoo_collect(MvlZone& z);
// Reads the description from the object's extended data: 1 read, 2 no data, 0 malformed. An
// entity whose handle no longer resolves to a live one is left zero.
int mvl_zoo_read(const kds_name object, MvlZone& z);
// The description list: ("UCS" o x y) first, then each entity given as (key ename) from the last
// key to the first, ("OBJ" ename) when the object is known, ("TYP" n) last; empty when memory runs
// out.
KvRbChain mvl_zoo_describe(const MvlZone& z);

extern "C" {
// The seven-character time stamp of a calendar date (the host's CDATE, YYYYMMDD.HHMMSSmmm): the
// base-36 digits, least significant first, of the count of 1/24 seconds since the start of the
// century's year 0 (months of 31 days, years of 12 months). out receives 8 characters with the
// terminating zero. 1, or 0 for a date that is not finite.
int mvl_zoo_stamp(double cdate, char* out);
}
