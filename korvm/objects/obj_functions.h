// Exported object functions for one object at a time: its members, deleting, dissolving and
// erasing it (with its dispatch-list entry), clearing the objects of a selection, setting up
// the drawing's objects, and purging objects that lost every member. Status codes: 1 done,
// 2 done with a status in the request, 0 failure, -1 simple where complex is needed, -2 no
// object, -7 the object counts as erased, -8 no entity given.
#pragma once

#include <cstdint>

#include "korvane/db/resbuf.h"

// The request of mvl_objgetents.
struct MvlObjEntsReq {
  int32_t size = sizeof(MvlObjEntsReq);
  kds_name object = {0, 0};   // "OBJ"
  int16_t retSS = 0;          // "RETSS": the members as a selection set
  resbuf* list = nullptr;     // out: entity names (RTENAME), the caller's
  kds_name ss = {0, 0};       // out: registered selection set
  int16_t noTest = 0;         // "NOTEST": keep erased members
  int16_t getErased = 0;      // "GETERASED": members of an erased object too
  int16_t status = 0;         // out
};

// The request of mvl_objerase.
struct MvlObjEraseReq {
  int32_t size = sizeof(MvlObjEraseReq);
  kds_name entity = {0, 0};   // "ENT": the entity whose dispatch-list entry is updated
  kds_name group = {0, 0};    // "GROUP": the object to delete
  int16_t result = 0;         // out
  resbuf* data = nullptr;     // not used here
  resbuf* diliData = nullptr; // "DILI" values after the id; in, and out as the update answers
  int16_t diliId = INT16_MIN; // "DILI" id
};

extern "C" {
int mvl_objgetents(MvlObjEntsReq* request);
// 1 erased; -8 no entity; 0 failure (also when the entity cannot be erased).
int mvl_objdelete(const kds_name object);
// 1 dissolved; -7 erased object; -1 a simple object refused (30); -8 no entity; 0 failure.
int mvl_objexplode(const kds_name object);
// The delete's result, or that of the dispatch-list update when an entity is given; also
// stored in the request.
int mvl_objerase(MvlObjEraseReq* request);
// Of an entity name (5006) or a selection set (5007): back references of the listed members
// removed, listed objects dissolved, objects left incomplete erased with their extensions. 1, 0.
int mvl_objclearup(const resbuf* argument);
// Sets up the drawing's objects. 1.
int mvl_objsetup(void);
// Dissolves the objects of the owner and type patterns (null: any) that have no member left. 1.
int mvl_objrefpurge(const char* owner, const char* type);
// Makes the entity invisible and erases it, its layer unlocked meanwhile. 1, 0 when it cannot
// be found, opened or written.
int mvl_obj_entdel(const kds_name entity);
// Called where a handle does not resolve; a hook that does nothing.
void mvl_obj_damaged(void);
}
