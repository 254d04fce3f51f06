// Entity access: careful wrappers of the host's entity interface that the module uses instead
// of the raw calls. Entity lists read with 2D points normalised, walking the drawing, collecting
// what was created after an entity, modifying and deleting on locked layers (the layer is
// unlocked for the change and locked again), making entities from lists with their own
// extension dictionaries, type codes, visibility, handles, erased tests, exchanging ids and
// coordinate-system conversion. A name of two zero words means none.
#pragma once

#include <cstdint>

#include "korvane/db/resbuf.h"

// Whether two names (of entities, or of selection sets) are the same.
inline bool mvl_same_name(const kds_name a, const kds_name b) { return a[0] == b[0] && a[1] == b[1]; }

// The record of mvl_ele_GetHandle: the name in, two new texts out (mvl_free them).
struct MvlHandleRequest {
  kds_name name;
  char* handle;     // the handle as hexadecimal text
  char* className;  // the object's class name
};

// The record of mvl_is_mesh: a polyline's list in, its flags out.
struct MvlPolylineFlags {
  resbuf* list;
  int32_t closed;  // bit 1 of group 70
  int16_t is3d;    // bit 8 of group 70
};

extern "C" {

// The entity's list (caller releases) with the Z of 2D points set to 0 (every group 10 of an
// LWPOLYLINE; every group 10 but the first and every group 11 of a HATCH). Null when the host
// answers none, and for an erased entity.
resbuf* mvl_entget(const kds_name name);
// The same, an erased entity's list included: for a caller that reads what an erased entity
// holds.
resbuf* mvl_entget_erased(const kds_name name);
// The next entity after name (null or zero: the first). 1 found, -1 at the end (ERRNO 8 or 9),
// 0 on another failure.
int mvl_entnext(const kds_name name, kds_name next);
// The drawing's very last (sub-)entity into name. When the last entity is one the host may put
// entities behind unseen (a dimension-manager object, an associative hatch on a "KNV_*_HATCH"
// layer), an invisible erased point is made and answered instead, as the marker after which
// new entities come. 1 found, 10 the drawing is empty (name zeroed), 0 failure.
int mvl_last(kds_name name);
// Adds every entity after start (zero: from the first) to ss; without useGivenSet a new set is
// made into ss and registered. 1, or 0 (a set made here is freed).
int mvl_collect(const kds_name start, kds_name ss, int useGivenSet);
// A new list of entity names (RTENAME) of every entity after start; 1 (an empty list is null),
// or 0 with nothing made.
int mvl_collect2(const kds_name start, resbuf** list);
// The host's modify and delete; on a locked layer the layer is unlocked for the change and
// locked again. The host's status, RTNORM for changes the host refuses without harm (ERRNO 32,
// 54), or -5001 when the layer could not be locked again (the entity is changed all the same).
int mvl_entmod(const resbuf* list);
int mvl_entdel(const kds_name name);
// Makes an entity from the list (it is changed: the type first, groups a new entity must not
// carry removed, linetype and colour completed, its extension dictionary replaced by a copy).
// 1 made (also a piece of a complex entity still being made), -5003 refused, 0 failure.
int mvl_make(resbuf* list);
// 1 when the object could be opened (erased ones included) with erased 1 when it is erased;
// 0 otherwise.
int mvl_ele_is_erased(const kds_name name, int* erased);
// 1 with the handle and class name as new texts; 0 for a zero name or an object that cannot be
// opened.
int mvl_ele_GetHandle(MvlHandleRequest* request);
// Type codes: ARC 1, CIRCLE 2, LINE 3, POLYLINE 4, XLINE 5, RAY 6, POINT 7, SOLID 8, ELLIPSE 9,
// TRACE 10, 3DFACE 11, VIEWPORT 12, LWPOLYLINE 13, any other 0 (exact comparison).
// mvl_s2etype folds POINT and SOLID to 0. mvl_etype/mvl_etype2: of the list's group 0.
int mvl_s2etype2(const char* typeName);
int mvl_s2etype(const char* typeName);
int mvl_etype(const resbuf* list);
int mvl_etype2(const resbuf* list);
// Fills closed and is3d from group 70; 1 for a polygon or polyface mesh (16 or 64), else 0.
int mvl_is_mesh(MvlPolylineFlags* record);
// Puts the list's entity on the layer of the cell's text: POLYLINE and INSERT through the host
// command CHPROP, every other type by writing group 8 (the cell's text is taken over and the
// cell cleared). 1, or 0 (also without group 0 or group 8).
int mvl_newlname(char** layerName, resbuf* list);
// Points between the current user system and the world. 1, 0 on failure.
int mvl_ucs2wcs(double* out, const double* point);
int mvl_wcs2ucs(double* out, const double* point);
// The host's ERRNO, -1 when it cannot be read.
int16_t mvl_errno(void);
// Exchanges the ids of two entities (their erased attributes come along for the moment). 1, or
// 0 when a name cannot be resolved or the first entity cannot be opened for write.
int mvl_swapid(const kds_name first, const kds_name second, int swapXdata, int swapExtDict);
// Sets the entity invisible (visible 0) or visible. 1, or 0.
int mvl_setvis(const kds_name name, int visible);

}  // extern "C"
