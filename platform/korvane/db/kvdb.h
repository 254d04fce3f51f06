// The host database's entity-list interface (entities, tables, dictionaries, conversions), and
// the umbrella of the database's class interface:
//   korvane/db/resbuf.h          result buffers, type codes, statuses (the lead's)
//   korvane/rx/kvrx_object.h     KvRxObject, KvRxClass, the run-time class registry
//   korvane/db/kvdb_object.h     Kv::ErrorStatus, KvDb::OpenMode, KvDbHandle, KvDbObjectId, KvDbObject
//   korvane/db/kvdb_filer.h      KvDbDxfFiler (protocol described there), KvDbDwgFiler, list and memory filers
//   korvane/db/kvdb_entities.h   KvDbEntity (kvdb_entity.h) and the entity kinds, one header a family
//   korvane/db/kvdb_tables.h     symbol tables and records, block table records
//   korvane/db/kvdb_dictionary.h dictionaries, extension records, groups, objects kept as groups
//   korvane/db/kvdb_database.h   KvDbDatabase, KvDbDatabaseReactor
//   korvane/ge/kvge.h            points, vectors, matrices, tolerance
//   korvane/ge/kvge_outline.h    outlines: lines and elliptical arcs (the entities' outline protocol)
//
// All functions work on the working database (kvdbWorkingDatabase()), which the editor sets
// per current document. They answer RTNORM, or RTERROR with the reason in ERRNO
// (kvdbGetErrno); a refused call changes nothing in the drawing. No exception leaves them.
#pragma once

#include <cstddef>

#include "korvane/db/resbuf.h"

// ERRNO values set by the database functions.
enum : int {
  KVDB_ERRNO_NONE = 0,
  KVDB_ERRNO_BAD_SYMBOL_NAME = 1,      // invalid symbol-table name
  KVDB_ERRNO_BAD_NAME = 2,             // invalid entity or selection-set name
  KVDB_ERRNO_PICK_FAILED = 7,          // entity selection: nothing hit
  KVDB_ERRNO_END_OF_ENTITIES = 8,      // next-entity walk ended
  KVDB_ERRNO_END_OF_BLOCK = 9,         // next-entity walk inside a block definition ended
  KVDB_ERRNO_NO_LAST_ENTITY = 10,      // the drawing has no entity
  KVDB_ERRNO_BAD_HANDLE = 13,          // invalid handle
  KVDB_ERRNO_BAD_TRANSFORM = 15,       // invalid arguments of a coordinate conversion
  KVDB_ERRNO_BAD_TABLE = 18,           // invalid table name
  KVDB_ERRNO_BAD_TABLE_ARG = 19,       // invalid table function argument
  KVDB_ERRNO_CHANGE_TYPE = 24,         // attempt to change an entity's type
  KVDB_ERRNO_BAD_LAYER = 25,
  KVDB_ERRNO_BAD_LINETYPE = 26,
  KVDB_ERRNO_BAD_COLOR = 27,
  KVDB_ERRNO_BAD_STYLE = 28,
  KVDB_ERRNO_BAD_FIELD = 30,           // a group of a wrong value for the entity kind
  KVDB_ERRNO_ERASED = 31,              // attempt to modify an erased entity
  KVDB_ERRNO_SEQEND = 32,              // attempt to modify a sequence end
  KVDB_ERRNO_CHANGE_HANDLE = 33,
  KVDB_ERRNO_LOCKED_LAYER = 35,        // entity on a locked layer
  KVDB_ERRNO_BAD_TYPE = 36,            // unknown entity type
  KVDB_ERRNO_BAD_POLYLINE = 37,        // bad complex-entity sequence
  KVDB_ERRNO_INCOMPLETE_BLOCK = 38,    // incomplete complex entity in a block definition
  KVDB_ERRNO_BAD_BLOCK_NAME = 39,
  KVDB_ERRNO_DUP_BLOCK = 41,           // block name already defined
  KVDB_ERRNO_BAD_NORMAL = 42,          // zero extrusion vector
  KVDB_ERRNO_NO_BLOCK_NAME = 43,
  KVDB_ERRNO_MISSING_FIELD = 47,       // mandatory group missing
  KVDB_ERRNO_XDATA_TYPE = 48,          // unrecognised extended-data group
  KVDB_ERRNO_XDATA_NESTING = 49,       // unbalanced 1002 braces
  KVDB_ERRNO_XDATA_APPID = 50,         // application not registered, or misplaced 1001
  KVDB_ERRNO_XDATA_SIZE = 51,          // extended data over the size limit
  KVDB_ERRNO_NULL_INPUT = 52,          // empty input
  KVDB_ERRNO_DUP_APPID = 53,
  KVDB_ERRNO_VIEWPORT = 54,            // viewports are made by lists only in paper space, modified by none
  KVDB_ERRNO_LOCKED_LAYER_ERASE = 101, // erase or unerase of an entity on a locked layer
  // Dictionary functions: a name that is no dictionary gives 2, a refused key or object 19.
  KVDB_ERRNO_BAD_DICTIONARY = KVDB_ERRNO_BAD_NAME,
  KVDB_ERRNO_BAD_DICT_ARG = KVDB_ERRNO_BAD_TABLE_ARG,
};

extern "C" {

// ERRNO of the host: the last error of a database (or input) function. The editor's ERRNO
// system variable reads and writes it here.
int kvdbGetErrno(void);
void kvdbSetErrno(int value);

// Entity lists. kvdbEntGet answers a new list (caller releases with kvutRelRb): -1 name,
// 0 type, the object-level groups (5 handle, 102 groups, 330 owner), the subclass markers and
// data; null with ERRNO 2 for a name that names no object (erased entities answer their list).
resbuf* kvdbEntGet(const kds_name ent);
// As kvdbEntGet, followed by -3 and the extended data of the applications named in apps (a
// chain of texts, each a wildcard pattern, "*" for all); apps null gives no extended data.
resbuf* kvdbEntGetX(const kds_name ent, const resbuf* apps);
// Modifies the entity named by the list's -1 group: every group given replaces the entity's
// one, extended data given replaces the data of the applications given. Refused (RTERROR) with
// ERRNO 35 on a locked layer, 32 for a sequence end, 54 for a viewport, 24 when group 0
// differs, 31 for an erased entity, others for malformed lists; nothing changes then.
int kvdbEntMod(const resbuf* ent);
// Makes an entity from a list (0 type first or anywhere; 67 1 puts it in paper space).
// Complex entities: POLYLINE, then VERTEX lists, then SEQEND; INSERT with 66 1, then ATTRIB
// lists, then SEQEND; block definitions: BLOCK, the entities, ENDBLK (an anonymous name "*U"
// gets its number). Pieces of an unfinished sequence are held until its end and answer RTNORM;
// a refused piece discards the whole sequence. RTERROR with ERRNO on a refused list.
int kvdbEntMake(const resbuf* ent);
// As kvdbEntMake, answering the new entity's name (for ENDBLK the block table record's name;
// for an unfinished sequence piece the name is 0 0).
int kvdbEntMakeX(const resbuf* ent, kds_name result);
// Erases an entity, or unerases an erased one (a toggle). Sub-entities are refused (2); an
// entity on a locked layer is refused with ERRNO 101.
int kvdbEntDel(const kds_name ent);
// Regeneration request: RTNORM for a valid entity name.
int kvdbEntUpd(const kds_name ent);
// The next entity of the drawing walk after ent (null ent: the first), erased ones skipped,
// into result. At the end RTERROR with ERRNO 8 (9 inside a block definition).
int kvdbEntNext(const kds_name ent, kds_name result);
// The last main entity of the drawing; RTERROR with ERRNO 10 when there is none.
int kvdbEntLast(kds_name result);
// The entity (or object) of a handle text, erased ones included; ERRNO 13 when unknown.
int kvdbHandEnt(const char* handle, kds_name result);

// Symbol tables: "LAYER", "LTYPE", "STYLE", "BLOCK", "APPID", "UCS", "VIEW", "VPORT",
// "DIMSTYLE" (case-insensitive). kvdbTblSearch answers the record's list (0 type, 2 name,
// 70 flags and its data; for BLOCK also 10 base point and -2 the first entity) or null; with
// setNext the next kvdbTblNext of that table continues after it. kvdbTblNext answers the first
// record when rewind is non-zero, else the next; null at the end. Erased records, and the
// layout blocks "*Model_Space" and "*Paper_Space", are skipped by the walk.
resbuf* kvdbTblSearch(const char* table, const char* name, int setNext);
resbuf* kvdbTblNext(const char* table, int rewind);
// The entity name of a record, for kvdbEntGet/kvdbEntMod; RTERROR when absent.
int kvdbTblObjName(const char* table, const char* name, kds_name result);
// Registers an application name (APPID record); RTNORM also when it exists already; RTERROR
// for an invalid name.
int kvdbRegApp(const char* appname);

// Dictionaries (entity names of dictionary objects). kvdbDictSearch answers the entry's list
// (like kvdbEntGet) or null; with setNext kvdbDictNext continues after it. kvdbDictAdd stores
// a database object that has no owner yet (a new xrecord or dictionary made with kvdbEntMakeX
// of a list with 0 "XRECORD"/"DICTIONARY") under a new key; kvdbDictRemove removes the entry
// (the object is kept without owner). ERRNO 2 when dict is not a dictionary, 19 when the key or
// object is refused.
int kvdbNamedObjDict(kds_name result);
resbuf* kvdbDictSearch(const kds_name dict, const char* key, int setNext);
resbuf* kvdbDictNext(const kds_name dict, int rewind);
int kvdbDictAdd(const kds_name dict, const char* key, const kds_name obj);
int kvdbDictRemove(const kds_name dict, const char* key);
int kvdbDictRename(const kds_name dict, const char* oldKey, const char* newKey);

// Symbol names: not empty, at most 255 characters, no control characters and none of
// <>/\":;?*|,=` (a vertical bar is allowed when pipeAllowed is non-zero). RTNORM or RTERROR.
int kvdbSNValid(const char* name, int pipeAllowed);

// Number conversions. Linear units: 1 scientific, 2 decimal, 3 engineering, 4 architectural,
// 5 fractional; -1 takes $LUNITS / $LUPREC of the working database (defaults 2 and 4). The
// text (at most 63 characters and the terminator) goes into str, which must hold 64. $DIMZIN
// bit 8 suppresses trailing zeros of decimals, bit 4 leading zeros.
int kvdbRToS(double value, int unit, int prec, char* str);
// Angle units: 0 degrees, 1 degrees/minutes/seconds, 2 grads, 3 radians, 4 surveyor's;
// -1 takes $AUNITS / $AUPREC. Angles are directions from east, counter-clockwise; their texts
// are in the user's convention of the working drawing: from ANGBASE, clockwise with ANGDIR 1
// (a surveyor's bearing is a direction of its own).
int kvdbAngToS(double value, int unit, int prec, char* str);
// The text of an angle that is a size, not a direction (a sweep, a measured angle): as
// kvdbAngToS without ANGBASE and ANGDIR.
int kvdbAngleSizeToS(double value, int unit, int prec, char* str);
// Text to distance / angle (radians) in the given units (-1: current); RTNORM or RTERROR. An
// angle is typed in the user's convention (as kvdbAngToS shows it) and answered as a direction
// from east, counter-clockwise, within one turn.
int kvdbDisToF(const char* str, int unit, double* value);
int kvdbAngToF(const char* str, int unit, double* value);

// Coordinate conversions. UCS uses the working database's current UCS. ECS uses the
// arbitrary-axis rule for the normal (a zero normal is refused, ERRNO 15). With asVector
// non-zero the value is a displacement (no translation).
int kvdbUcs2Wcs(const double* p, double* q, int asVector);
int kvdbWcs2Ucs(const double* p, double* q, int asVector);
int kvdbEcs2Wcs(const double* p, double* q, const double* normal, int asVector);
int kvdbWcs2Ecs(const double* p, double* q, const double* normal, int asVector);
// Intersection of the lines from1-to1 and from2-to2 (3D; skew or parallel lines give
// RTERROR); with teston non-zero the point must lie on both segments.
int kvdbInters(const double* from1, const double* to1, const double* from2, const double* to2,
               int teston, double* result);
// A block for result-buffer values (freed by kvutRelRb); null when memory runs out.
void* kvdbAlloc(size_t size);

}  // extern "C"

#ifdef __cplusplus
#include "korvane/db/kvdb_database.h"
#include "korvane/db/kvdb_filer.h"

// The database the entity-list functions work on; null when none is set. A new process starts
// without one; the editor sets it (tests may set their own).
KvDbDatabase* kvdbWorkingDatabase();
void kvdbSetWorkingDatabase(KvDbDatabase* db);

// The host program's end: a database deleted after this still sends every notice of its end,
// but leaves its objects to the end of the process rather than walking each once more to free
// it (a large drawing's slowest step of a run's end). Builds with the address sanitizer free
// them all, so that its leak check sees what the program lost.
void kvdbProcessEnding();

// The full path the host records for the drawing of an external reference's database (see
// KvDbBlockTableRecord::setXrefDatabase); "" for any other database.
std::string kvdbOriginalXrefFullPathFor(const KvDbDatabase* db);

// Entity names and object ids.
Kv::ErrorStatus kvdbGetObjectId(KvDbObjectId& id, const kds_name ent);
Kv::ErrorStatus kvdbGetKdsName(kds_name ent, KvDbObjectId id);
Kv::ErrorStatus kvdbOpenKvDbEntity(KvDbEntity*& ent, KvDbObjectId id, KvDb::OpenMode mode, bool openErased = false);
// The list kvdbEntGet answers for the object, written group by group through the caller's
// filer instead of built as a chain: each group is handed to writeItem once, in the list's
// order, its text pointing into the database for the call only (a reader that converts each
// group as it comes makes no chain). RTNORM, or RTERROR with ERRNO 2 as kvdbEntGet.
int kvdbEntGetInto(KvDbObjectId id, KvDbDxfFiler* filer);
// Sets or clears the working (or given) database's modification flag.
Kv::ErrorStatus kvdbSetDbmod(KvDbDatabase* db, int value);
// The current UCS to world matrix of a database (the working one when null).
bool kvdbUcsMatrix(KvGeMatrix3d& m, KvDbDatabase* db = nullptr);
#endif
