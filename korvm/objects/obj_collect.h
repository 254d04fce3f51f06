// Exported object functions that make objects from entities, edit them, select objects by owner
// and type, find the object an entity belongs to, check complex objects, and answer questions
// on complex objects and their extension entities. Request records start with their length,
// which nothing reads; texts and lists stay the caller's unless a field says otherwise.
#pragma once

#include <cstdint>

#include "korvane/db/resbuf.h"
#include "korvm/objects/obj_object.h"

class KvDbEntity;

// The request of mvl_objcollect.
struct MvlObjCollectReq {
  int32_t size = sizeof(MvlObjCollectReq);
  kds_name ss = {0, 0};            // "SS": the members
  kds_name ent = {0, 0};           // "ENT": a simple object of this entity
  kds_name lastEnt = {0, 0};       // "LASTENT": the members are the entities after it
  resbuf* sort = nullptr;          // "SORT": type names (texts)
  int16_t hierarchy = 1;           // "HIER"
  const char* owner = "mvl";       // "OWNER"
  resbuf* reactor = nullptr;       // "REACTOR": entity names
  int16_t noSelect = 0;            // "NOSEL"
  int16_t other = 0;               // "OTHER"
  char xappl[18] = {0};            // "XAPPL": name of the foreign data's application
  char xver[7] = {0};              // "XVER": its version
  resbuf* xdata = nullptr;         // "XDATA": the foreign data
  kds_name result = {0, 0};        // out: the object's entity
};

// The request of mvl_objedit. Absent parts are left as they are.
struct MvlObjEditReq {
  int32_t size = sizeof(MvlObjEditReq);
  kds_name object = {0, 0};        // "OBJ"
  resbuf* sortAdd = nullptr;       // "SORTADD": type names to add
  resbuf* sortDel = nullptr;       // "SORTDEL": type names to remove
  int16_t hierarchy = INT16_MIN;   // "HIER"; 0x8000: unchanged
  kds_name ss = {0, 0};            // "SS": the new members
  kds_name ssAdd = {0, 0};         // "SSADD": members to add
  kds_name ssDel = {0, 0};         // "SSDEL": members to remove
  resbuf* reactor = nullptr;       // "REACTOR": entity names
  char xappl[18] = {0};            // "XAPPL"
  char xver[7] = {0};              // "XVER"
  const char* owner = "MVL";       // "OWNER" of the types added or removed
  resbuf* xdata = nullptr;         // "XDATA": foreign data
  int16_t xflag = 1;               // "XFLAG": 0 remove, 1 replace, 2 merge
  int16_t newManualEdit = -1;      // "NEWMANEDIT"; 0xFFFF: unchanged
  int16_t newBehind = -1;          // "NEWBEHIND"; 0xFFFF: unchanged
};

// The request of mvl_objssgetx.
struct MvlObjSsgetxReq {
  int32_t size = sizeof(MvlObjSsgetxReq);
  const char* owner = nullptr;     // "OWNER"
  resbuf* sort = nullptr;          // "SORT": type names
  int16_t hierarchy = INT16_MIN;   // "HIER"; 0x8000: any
  int16_t group = 3;               // "GROUP": 1 the cache, 2 the scan, 4 erased too, 8 current space
  resbuf* list = nullptr;          // out: entity names (RTENAME), the caller's
  kds_name ss = {0, 0};            // out: registered selection set
  int16_t retSS = 0;               // "RETSS": 0 list, 1 selection set
};

// The request of mvl_objref.
struct MvlObjRefReq {
  int32_t size = sizeof(MvlObjRefReq);
  kds_name ent = {0, 0};           // "ENT"
  int16_t noCheck = 0;             // "NOCHK", not used
  const char* owner = nullptr;     // "OWNER"
  const char* sort = nullptr;      // "SORT"
  int16_t hierarchy = INT16_MIN;   // "HIER"; 0x8000: any
  kds_name result = {0, 0};        // out: the object's entity
};

// Test bits of the object check, from the letters of "TEST".
enum : int16_t {
  MVL_OBJCHK_G = 0x01, MVL_OBJCHK_M = 0x02, MVL_OBJCHK_R = 0x04,
  MVL_OBJCHK_O = 0x08, MVL_OBJCHK_A = 0x10, MVL_OBJCHK_L = 0x20,
};

// The request of mvl_objchk.
struct MvlObjChkReq {
  int32_t size = sizeof(MvlObjChkReq);
  kds_name object = {0, 0};        // "OBJ"
  kds_name ent = {0, 0};           // "ENT": the member to check, optional
  int16_t test = 0x3F;             // "TEST" bits
  int16_t warn = 1;                // "WARN" bits: R 0x01, G 0x02
  int32_t code = 0;                // out: why the check failed
};

extern "C" {
// 1 object made (its entity in the request), 0 failure.
int mvl_objcollect(MvlObjCollectReq* request);
// Appends the data of a simple object of the request's types and owner (default "MVL") to the
// entity list, ready for the host's entity creation. 1, 0.
int mvl_objcollect_simple(resbuf* entityList, const MvlObjCollectReq* request);
// 1 edited and saved; 0 failure, the object's data as they were.
int mvl_objedit(MvlObjEditReq* request);
// 1 (also when no object matches), 0 failure.
int mvl_objssgetx(MvlObjSsgetxReq* request);
// 1 (the result set when an object was found), -8 erased entity, 0 failure.
int mvl_objref(MvlObjRefReq* request);
// The kind of the object of the entity list (when it carries extended data) or of the name:
// -2 none, -3 simple, -4 complex, -6 extension, -7 erased complex, -8 no entity, 0 failure.
int mvl_obj_isobj(const resbuf* entityList, const kds_name name);
// 1 the check passed, -1 it failed (code set), 0 failure.
int mvl_objchk(MvlObjChkReq* request);
}

// The complex-object queries; the entities named are POINTs carrying object data.
bool mvl_obj_isComplexObject(KvDbObjectId id, bool acceptErased);
bool mvl_obj_isExdplodedComplexObject(KvDbObjectId id);
bool mvl_obj_explodeIfComplexObject(KvDbObjectId id, bool removeBackReferences);
// Appends the ids of the carrier's extension chain not in the array yet; false when the entity
// is no POINT carrier entity.
bool mvl_obj_getExtensionObjects(const KvDbEntity* entity, KvNvObjIdArray& ids);
bool mvl_obj_hasExtensionObjects(const KvDbEntity* entity, KvDbObjectId id);
// True for a POINT with a member list and without a definition; holder (when given) receives
// the carrier entity whose extension chain holds it, when one is found.
bool mvl_obj_isExtensionObject(const KvDbEntity* entity, KvDbObjectId* holder);
