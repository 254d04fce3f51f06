// Handle lists: a set of drawing entities gathered with the object-binding extended data they
// carry (the applications MVLOLIS, MVLOREF, MVLOENT and MVLODEF, version "13"), found by entity
// name (or by the name of the entity's copy) through a hash and walked in a stable order through
// a lazily built position index. A list is made over a selection set, a chain of entity names,
// the caller's entity lists, the records of another list, the originals of a deep clone's id
// mapping or an array of ids; after an entity that has sub-entities (the vertices of a polyline,
// the attributes of a block reference) come those sub-entities and the sequence end. Each entity
// is read with the space it lies in (67), its viewport number (69) and whether it has attributes
// (66).
//
// The objects of a list are found through the back references of its members (the carriers are
// taken into the list with their extension entities), and an object is complete when each of its
// members is listed or no longer exists. After a copy the references of the copies are rewritten
// to name the copies. The handle-repair switch keeps its state for the repair reactors that use it.
#pragma once

#include <cstdint>

#include "korvane/db/resbuf.h"

class KvDbDatabase;
class KvDbIdMapping;
class KvDbObjectIdArray;

// One entity of a list. Records keep their addresses for the life of the list.
struct MvlHandEntity {
  kds_name name;
  char* handle;             // group 5 (heap text)
  resbuf* memberList;       // MVLOLIS head inside keptList; null: no object's carrier entity
  resbuf* backReference;    // MVLOREF head inside keptList, or cut out and owned without one
  int32_t work;
  resbuf* keptList;         // the whole list with the object data, kept for a carrier entity
  kds_name newName;         // the entity's copy after a deep clone
  char* newHandle;
  int32_t count;
  uint16_t flags;
  resbuf* otherObjects;
  resbuf* otherNames;
  MvlHandEntity* nextObject;     // chains the records of an object list
  MvlHandEntity* nextExtension;  // chains an object's extension entities
};

struct MvlHandList;

// Creation and add flags.
enum : uint16_t {
  MVL_HAND_NO_SUBENTITIES = 0x0001,  // do not walk the sub-entities after an entity
  MVL_HAND_STRIP_BACKREF = 0x0002,   // release the back-reference data of the lists kept
  MVL_HAND_SKIP_ERASED = 0x0004,     // leave out erased entities without trying them
  MVL_HAND_NO_LONE_SUB = 0x0008,     // add: a lone ATTRIB, VERTEX or SEQEND is not listed
  MVL_HAND_CURRENT_SPACE = 0x0400,   // only entities of the current space
  MVL_HAND_ANY_ERASED = 0x2000,      // add: accept an erased entity whatever its type
};

struct MvlHandNode;

// A node of a chain of entity lists given to mvl_hand_create.
struct MvlHandEntityListLink {
  resbuf* list;
  MvlHandEntityListLink* next;
};

// A node of a chain of lists (allocated on the shared heap, mvl_malloc).
struct MvlHandListLink {
  MvlHandList* list;
  MvlHandListLink* next;
};

// The request of mvl_hand_add: the entity is given by its name, else by the caller's own list
// (named by its -1 group; the list stays the caller's), else by a record of another list (shared).
// The add never lists an entity twice; for an entity given by name, its hash slot goes into the
// slot cell when one is given.
struct MvlHandAddReq {
  kds_name name = {0, 0};
  resbuf* list = nullptr;
  MvlHandEntity* record = nullptr;
  MvlHandNode*** slot = nullptr;
  void* scratch1 = nullptr;
  int32_t scratch1Size = 0;
  void* scratch2 = nullptr;
  int32_t scratch2Size = 0;
  int32_t added = 0;    // incremented per entity listed
  int32_t reserved = 0;
  int32_t skipped = 0;  // incremented per entity left out by the current-space filter
  uint16_t flags = 0;
};

// The creation request: the first source present is taken, in this order: a selection set, the
// entity names up to the first element that is no entity name, entity lists (each named by its
// -1 group; they stay the caller's), the records of another list chained by nextObject (shared
// with it), the source entities of the cloned pairs of a deep-clone id mapping (read only; the
// list then knows the source and destination drawings and each record its copy), an id array.
// Flag 0x0200 hashes the records by the names of their copies.
struct MvlHandCreateReq {
  int32_t size = sizeof(MvlHandCreateReq);
  kds_name selectionSet = {0, 0};
  resbuf* names = nullptr;
  MvlHandEntityListLink* lists = nullptr;
  MvlHandEntity* records = nullptr;
  KvDbIdMapping* idMap = nullptr;
  KvDbObjectIdArray* ids = nullptr;
  int32_t poolHint = 0;
  int32_t added = 0;    // out: entities listed
  int32_t skipped = 0;  // out: entities left out by the current-space filter
  int32_t reserved = 0;
  uint16_t flags = 0;
};

// The request of mvl_hand_getobjx. Flags: 0x0002 release the back-reference data of every record
// after use, 0x0800 skip records visited by an earlier call, 0x2000 accept a carrier whose own
// reference is not its handle. Carriers not listed yet must match the type and owner patterns
// (wildcards; absent: no filter).
struct MvlHandObjReq {
  uint16_t flags = 0;
  MvlHandEntity* objects = nullptr;  // out: the carrier records, chained by nextObject
  const char* typePattern = nullptr;
  const char* ownerPattern = nullptr;
};

// The request of mvl_hand_calc_newref. Mode 1 repairs the objects after a copy of members (group
// repair), mode 2 updates objects copied whole (complex refresh). Flags: 0x0010 work on copies of
// kept lists, 0x0100 only carrier entities, found by their new names, 0x0200 write the changed
// extended data back, 0x0400 hand entities with view data to the view module.
struct MvlHandRefReq {
  const char* applicationPattern = nullptr;  // the extended data fetched; absent: "MV*"
  const char* stripPattern = nullptr;        // applications removed from the lists; absent: none
  int16_t mode = 0;
  uint16_t flags = 0;
};

extern "C" {
// A new list, or null on any failure (an entity that cannot be read, no memory).
MvlHandList* mvl_hand_create(MvlHandCreateReq* request);
// Frees the list; the lists kept by its records go with it. 1 (also for null).
int mvl_hand_free(MvlHandList* list, int releaseCallerLists);
// The number of entities; 0 for null.
int32_t mvl_hand_length(const MvlHandList* list);
// The record of the n-th entity (from 0); null out of range.
MvlHandEntity* mvl_hand_getentnr(MvlHandList* list, int32_t n);
// The record of the entity, or null when it is not listed. Constant time.
MvlHandEntity* mvl_hand_getentenam(MvlHandList* list, const kds_name name);
// Adds the entity (and its sub-entities) unless it is listed already. 1 when added or left out by
// a rule, 0 on a failure.
int mvl_hand_add(MvlHandList* list, MvlHandAddReq* request);
// Removes the entity from the list (its record stays until the list is freed). 1, also when the
// entity is not listed; 0 for a list without hash.
int mvl_hand_del(MvlHandList* list, const kds_name name);
// Frees the nodes of the chain, and with a non-zero flag the list of each node as well. 1.
int mvl_hand_list_free(MvlHandListLink* chain, int releaseLists);
// Adds the stored size in bytes of each element of the extended-data chain to the accumulator
// (set to 0 first). RTNORM, or RTERROR at a group code that extended data cannot hold.
int32_t mvl_hand_xdsize(const resbuf* chain, int32_t* size);
// The list of a new extension entity of an object: a point, or a reference of the named block,
// on layer "0" and invisible, with an empty member list and a clone reference "0". 1 with the
// list in the cell, 0 when it could not be built.
int mvl_hand_defextent(const char* blockName, resbuf** out);
// Overwrites with "0" the text of every 1005 element whose handle names no entity of the current
// drawing. 1; 0 at a 1005 element without text.
int mvl_hand_clearinvalid(resbuf* chain);
// The carrier records of the objects the listed entities belong to, chained by nextObject, into
// the cell; carriers not listed yet are added with their extension chains. Flags: 0x0002 release
// the back-reference data after use, 0x0800 skip records visited by an earlier call, 0x2000
// accept a carrier whose own reference is not its handle. 1 done (also for an empty list), 0 failure.
int mvl_hand_getobj(MvlHandList* list, int flags, MvlHandEntity** objects);
// Whether every object of the list has all its members present: the complete objects into the
// first cell, the incomplete ones into the second (either may be null). Flags: 0x0004 add the
// object's handle to its members' back references, 0x0008 remove incomplete objects from the list
// and honour the OTHER mark, 0x0010 look at every member, 0x0800 count members listed by several
// objects, 0x1000 ask the 3D-view module about missing members. 1 done, 0 failure.
int mvl_hand_iscomplete(MvlHandList* list, int flags, MvlHandEntity** complete, MvlHandEntity** incomplete);
// As mvl_hand_getobj, with the patterns of the request; the chain goes into the request.
int mvl_hand_getobjx(MvlHandList* list, MvlHandObjReq* request);
// Rewrites the object references (member lists, back references, own references) of the listed
// entities' copies so that they name the copies. 1, or the view module's answer under 0x0400;
// 0 on failure.
int mvl_hand_calc_newref(MvlHandList* list, MvlHandRefReq* request);
// Makes the members of the objects (first list) that are listed in the second list refer back
// to their objects once, and drops repeated members and back references. 1, 0 on failure.
int mvl_hand_reassign(MvlHandList* first, MvlHandList* second, MvlHandEntity* objects);
// Chains the extension entities behind every carrier of the list; the cell is set to 0. 1.
int mvl_hand_create_reflist(MvlHandList* list, MvlHandEntity** cell);
// Adds the object handle after ENT in the member list of every object (second list) the member
// refers back to. 1; 0 when the member is not listed or a reference fails.
int mvl_hand_addobj(MvlHandList* list, MvlHandList* second, const char* handle, const kds_name member);
// Removes the object handle from the member lists of the objects (second list) the member refers
// back to, looking through their extensions. 1; 0 when a reference fails.
int mvl_hand_delobj(MvlHandList* list, MvlHandList* second, const char* handle, const kds_name member);
// Keeps only the back references that their objects confirm, and drops members that name no
// listed entity with back references (writing what changed). 1; 0 on memory shortage.
int mvl_hand_clear_mvloref(MvlHandList* list, MvlHandEntity* objects);
// Removes back references that name no listed entity and writes the records that lost one. 1.
int mvl_hand_test_mvloref(MvlHandList* list);
// Makes all members of the carrier fit its extended data and its extensions: each new extension
// needed is put at the head of the chain as a node (mvl_malloc) holding the list of a point
// (mvl_hand_defextent) that the caller makes, releases and frees. 1 when all fit so, 0 on failure.
int mvl_hand_objext_estimate(MvlHandList* list, MvlHandEntity* carrier, MvlHandEntityListLink** extensions);
// Spreads the members of the carrier over extension entities so that each one's data fit; the
// cell names entities to take as new extensions (moved on for each), else points are made.
// Flag 0x0200 writes every record of the chain back. 1 done, 0 failure.
int mvl_hand_objext_modify(MvlHandList* list, MvlHandEntity* carrier, kds_name extension, int flags);
// The handle repair after copies: 2 off, 1 on, 0 toggle with a message. 1 when it was on
// before, 2 when it was off, so that the answer passed back restores the earlier state; other
// modes change nothing.
int32_t mvl_handmap(int32_t mode);
// Sets whether a block made from objects has its point markers' links outside it purged (the
// flag is kept as a byte); the previous flag, or 1 while the repair has no reactor.
int32_t mvl_handSetRepairBTR(int32_t flag);
// Resets the own reference MYREF of the entity's object data to "0". 1 when written; 0 when
// the entity carries no MVLOENT data with MYREF.
int mvl_obj_clear_myref(const kds_name name);
// As mvl_obj_clear_myref with the given handle text, and with the entity's own handle (0 also
// when the entity cannot be opened).
int mvl_obj_set_myref(const kds_name name, const char* handle);
int mvl_obj_reset_myref(const kds_name name);
// The members that the completeness test took in (entity names), owned by the list.
resbuf* mvl_hand_added_members(MvlHandList* list);
// The drawings of a list made from an id mapping (null otherwise: the current drawing).
KvDbDatabase* mvl_hand_source_db(const MvlHandList* list);
KvDbDatabase* mvl_hand_destination_db(const MvlHandList* list);
}
