// What an object is, for other modules and scripts: one object's parts in a fixed record, every
// object an entity belongs to, and whether a running dispatch list still holds an entry.
#pragma once

#include <cstdint>

#include "korvane/db/resbuf.h"

struct MvlObjDiliReq;

// Bits of MvlObjInq::flag: the parts to read, the script list's status, the sort of
// mvl_objallgrp.
enum : int16_t {
  MVL_OBJINQ_HIERARCHY = 0x0001,
  MVL_OBJINQ_REACTORS = 0x0002,
  MVL_OBJINQ_MANEDIT = 0x0004,
  MVL_OBJINQ_GROUP = 0x0008,
  MVL_OBJINQ_TYPES = 0x0010,
  MVL_OBJINQ_SORT_ASCENDING = 0x0020,
  MVL_OBJINQ_SORT_DESCENDING = 0x0040,
  MVL_OBJINQ_STATUS = 0x0080,
  MVL_OBJINQ_NOSELECT = 0x0100,
  MVL_OBJINQ_BEHIND = 0x0200,
  MVL_OBJINQ_OTHER = 0x0400,
  MVL_OBJINQ_DEFAULT = 0x071F,
};
// Bits of MvlObjInq::checkEntity.
enum : int16_t { MVL_OBJINQ_CHECK_MEMBER = 0x01, MVL_OBJINQ_NO_DAMAGE_TEST = 0x02 };
// Statuses of MvlObjInq::status.
enum : int16_t {
  MVL_OBJINQ_VALID = 1,
  MVL_OBJINQ_DAMAGED = -1,
  MVL_OBJINQ_NO_OBJECT = -2,
  MVL_OBJINQ_EXTENSION = -6,
  MVL_OBJINQ_ERASED = -7,
  MVL_OBJINQ_NO_ENTITY = -8,
};

// The inquiry record of one object. The reactors chain and the name arrays belong to the record
// until mvl_obj_freepar4inq runs.
struct MvlObjInq {
  int32_t size = sizeof(MvlObjInq);
  kds_name object = {0, 0};           // "OBJ"
  int16_t checkEntity = 0;            // "CHKENT"
  int16_t noWarn = 0;                 // "NOWARN"
  int16_t flag = MVL_OBJINQ_DEFAULT;  // "FLAG"
  int16_t isComplex = 0;
  int16_t hierarchy = 0;
  resbuf* reactors = nullptr;         // entity names
  int16_t manualEdit = 0;
  int16_t noSelect = 0;
  int16_t behind = 0;
  int16_t other = 0;
  kds_name group = {0, 0};            // reported when set; the inquiry leaves it
  char** owners = nullptr;
  char** types = nullptr;
  int32_t typeCount = 0;
  int16_t status = MVL_OBJINQ_VALID;
};

// Every object of an entity. The records belong to this one until mvl_obj_freepar4allgrp runs.
struct MvlObjAllGrp {
  int32_t size = sizeof(MvlObjAllGrp);
  kds_name entity = {0, 0};           // "ENT"
  int16_t checkEntity = 0;            // "CHKENT", copied into every inquiry
  int16_t noWarn = 0;                 // "NOWARN"
  int16_t flag = MVL_OBJINQ_DEFAULT;  // "FLAG", copied into every inquiry
  MvlObjInq* inquiries = nullptr;
  int32_t count = 0;
};

extern "C" {
// 1 the asked parts were read; 2 done with status -7 (erased) or -1 (damaged: a complex
// object's carrier in model space that the drawing's object cache does not know); 0 failure or
// status -2, -6, -8.
int mvl_objinq(MvlObjInq* request);
// 1 with one inquiry per object of the entity (sorted by hierarchy with flag 0x0020 ascending,
// 0x0040 descending); 2 the entity belongs to no object; -7 it is erased; 0 failure.
int mvl_objallgrp(MvlObjAllGrp* request);
// Release what the records hold; the counts become 0. 1, null accepted.
int mvl_obj_freepar4inq(MvlObjInq* request);
int mvl_obj_freepar4allgrp(MvlObjAllGrp* request);
// 1 when the running dispatch list of the id holds a matching entry after the current one; 2
// when it holds none or no id is given (0x8000); 0 failure (no such list).
int mvl_objinqlis(MvlObjDiliReq* request);
}
