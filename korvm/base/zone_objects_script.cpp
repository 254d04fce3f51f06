// The script functions of the zone objects: mvlzoocol, mvlzooobj, mvlzooxd and mvlzoostamp.
#include <cmath>

#include "korvane/db/kvdb.h"
#include "korvm/app/command_descriptor.h"
#include "korvm/base/getargs.h"
#include "korvm/base/neighbour_services.h"
#include "korvm/base/rb_list.h"
#include "korvm/base/save_items.h"
#include "korvm/base/script_call.h"
#include "korvm/base/zone_objects.h"

namespace {

// The three points of "UCS": origin, a point on the x axis, a point on the y axis.
bool readUcs(const resbuf* points, MvlZone& z) {
  // Exactly three points pass: a missing one ends the loop with false, and a fourth leaves rb set
  // at the end.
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

// Shared by mvlzooobj and mvlzooxd: an object without zone data answers nil, while malformed data
// or a list that cannot be built answers an error.
int answerZone(const kds_name object) {
  MvlZone z;
  int st = mvl_zoo_read(object, z);
  if (st == 2) return mvl_answer_nil();
  if (st != 1) return mvl_returnrserr();
  KvRbChain list = mvl_zoo_describe(z);
  if (!list) return mvl_returnrserr();
  return mvl_answer_list(list);
}

// Builds the description from this call's arguments alone; an update does not read the object's
// former one, so an entity left out is absent from the data passed on.
int mvlzoocol() {
  mvl_set_mvl_trace(1);
  resbuf* arg = mvl_getargs();
  const char* failKey = nullptr;
  MvlZone z;
  resbuf* ucs = nullptr;
  // The indexes must follow kEntityKeys, from DBOR at 0 to VPORT at 5, because entities are stored
  // by position.
  short st = mvl_init_getassocargs(&failKey, &arg, "TYP", RTSHORT, &z.type, "OBJ", RTENAME + kArgOptionalOrNil,
                                   z.object, "DBOR", RTENAME + kArgOptionalOrNil, z.entities[0], "DTXT",
                                   RTENAME + kArgOptionalOrNil, z.entities[1], "CBOR", RTENAME + kArgOptionalOrNil,
                                   z.entities[2], "CTXT", RTENAME + kArgOptionalOrNil, z.entities[3], "LINE",
                                   RTENAME + kArgOptionalOrNil, z.entities[4], "VPORT", RTENAME + kArgOptionalOrNil,
                                   z.entities[5], "UCS", kKeyList, &ucs, nullptr);
  // The chain takes the list before the status is tested, so each return below releases it.
  KvRbChain ucsPoints(ucs);
  // The order matters: readUcs fills z.ucs, which mvl_zoo_collect then writes.
  if ((st != 1 && st != 2) || !readUcs(ucsPoints.get(), z) || !mvl_zoo_collect(z)) {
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
  if (mvl_init_getargs(&pos, &cursor, RTENAME, entity, kArgEnd) != 1 || !s.objectsOf || !s.objMatch)
    return mvl_returnrserr();
  resbuf* raw = nullptr;
  int st = s.objectsOf(entity, &raw);
  KvRbChain objects(raw);
  if (st == 2) return mvl_answer_nil();
  if (st != 1) return mvl_returnrserr();
  // The first matching object decides the answer, even when its data is malformed; later ones are
  // not tried.
  for (const resbuf* rb = objects.get(); rb; rb = rb->next) {
    int match = 0;
    if (rb->restype == RTENAME && s.objMatch(rb->resval.name, kMvlZoneType, "*", &match) == 1 && match)
      return answerZone(rb->resval.name);
  }
  return mvl_answer_nil();
}

// Takes the object's own name and makes no type test; the data decides, through answerZone.
int mvlzooxd() {
  mvl_set_mvl_trace(1);
  resbuf* cursor = mvl_getargs();
  int pos = 0;
  kds_name object = {0, 0};
  if (mvl_init_getargs(&pos, &cursor, RTENAME, object, kArgEnd) != 1) return mvl_returnrserr();
  return answerZone(object);
}

int mvlzoostamp() {
  mvl_set_mvl_trace(1);
  int pos = 0;
  resbuf* cursor = mvl_getargs();
  if (mvl_init_getargs(&pos, &cursor, kArgEnd) != 1) return mvl_returnrserr();
  double cdate = 0;
  // Room for exactly the seven digits and the terminating zero.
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
// The initialiser registers the table while the statics are set up; it must stay below kFunctions,
// which it reads.
[[maybe_unused]] const bool s_added = mvl_cmd_add_statics(kFunctions);

}  // namespace
