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

extern "C" {
// The seven-character time stamp of a calendar date (the host's CDATE, YYYYMMDD.HHMMSSmmm): the
// base-36 digits, least significant first, of the count of 1/24 seconds since the start of the
// century's year 0 (months of 31 days, years of 12 months). out receives 8 characters with the
// terminating zero. 1, or 0 for a date that is not finite.
int mvl_zoo_stamp(double cdate, char* out);
}
