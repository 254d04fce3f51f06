// Services of the subsystems above this one that base functions (and the application frame)
// call: the selection-set registry, point input, the nested pick and the warning box (input),
// the tangent construction and entity boxes (geometry), handle lists, the handle-repair switch,
// the save-as mark of the object model's editor reactor and the object functions (objects), the
// erase wrapper, the block walk, the attribute lists and entities carried out of blocks (blocks). This layer does not include them;
// each subsystem installs its services here when the module loads:
//   static const bool s_installed = [] { mvl_neighbour_services().ssfree = &mvl_ssfree; ... }();
// A service that is not installed answers its failure value (0, or 1 for mvl_ssenlist as with a
// document without registry).
#pragma once

#include <cstdarg>
#include <cstdint>

#include "korvane/db/resbuf.h"

struct MvlTanRequest;
struct MvlHandList;
struct MvlHandEntity;
struct mvl_al_att;
struct MvlXdataRequest;

struct MvlNeighbourServices {
  // Selection-set registry (mvl_ssenlist, mvl_ssadd, mvl_ssfree, mvl_sststinlist).
  short (*ssenlist)(const kds_name ss) = nullptr;
  short (*sststinlist)(const kds_name ss) = nullptr;
  short (*ssadd)(kds_name ss, const kds_name name, int mode) = nullptr;
  int (*ssfree)(const kds_name ss) = nullptr;
  // A point asked for with the options of mvl_initget (no keywords), the prompt and a rubber
  // band from base (user coordinates): mvl_getpoint's host type code (5009 a point, into
  // result in user coordinates; -5002 cancelled).
  int (*getPoint)(int options, const char* prompt, const double* base, double* result) = nullptr;
  // The warning box with a formatted message (mvl_vdclwarning); caption null: the default.
  void (*vdclwarning)(const char* caption, const char* format, va_list args) = nullptr;
  // The tangent construction (mvl_tan_solve).
  int16_t (*tanSolve)(MvlTanRequest* request, double* pick1, double* pick2) = nullptr;

  // Handle lists: a list over a chain of entity names (mvl_hand_create; null on failure), its
  // object list (mvl_hand_getobj), the completeness test (mvl_hand_iscomplete), its length, the
  // n-th record and mvl_hand_free; a record's entity name and the next record of an object list.
  MvlHandList* (*handCreate)(resbuf* names) = nullptr;
  int (*handGetObj)(MvlHandList* list, int flags, MvlHandEntity** objects) = nullptr;
  int (*handIsComplete)(MvlHandList* list, int flags, MvlHandEntity** complete, MvlHandEntity** incomplete) = nullptr;
  int32_t (*handLength)(const MvlHandList* list) = nullptr;
  MvlHandEntity* (*handEntNr)(MvlHandList* list, int32_t n) = nullptr;
  int (*handFree)(MvlHandList* list, int releaseCallerLists) = nullptr;
  const int64_t* (*handEntityName)(const MvlHandEntity* record) = nullptr;
  MvlHandEntity* (*handNextObject)(const MvlHandEntity* record) = nullptr;
  // The handle repair after copies (mvl_handmap): 2 off, 1 on; the state before, to pass back.
  int32_t (*handmap)(int32_t mode) = nullptr;
  // Resets the clone reference of an object's carrier entity (mvl_obj_clear_myref).
  int (*objClearMyref)(const kds_name name) = nullptr;
  // Marks the object of a carrier entity as needing an update (the object manager's lookup and
  // the object's NEEDSUPDATE entry): 1 done, 0 when the object cannot be had.
  int (*objMarkNeedsUpdate)(const kds_name name) = nullptr;
  // Marks the object model's editor reactor for a save-as of the product
  // (mvl_obj_edreactor_mark_saveas).
  void (*objMarkSaveas)() = nullptr;

  // Erases an entity or every member of a selection set (mvl_erase): non-zero on success.
  int (*erase)(const resbuf* value) = nullptr;
  // Walks the block of a reference's list (or a definition's list), nested references and the
  // reference's attributes included, calling back for each entity (mvl_blockiter): 1 walked,
  // 0 failure or a callback's 0, -1 a callback's -1.
  int (*blockiter)(const resbuf* insert, const resbuf* blockdef, short (*callback)(resbuf*, resbuf*, intptr_t),
                   intptr_t user) = nullptr;

  // Attribute lists: one entry appended behind the cursor (mvl_al_att_build for one triple; null
  // when memory runs out), mvl_al_att_free, mvl_al_att_getval, mvl_make_copy_attrlist, and the
  // readers mvl_al_al and mvl_al_tal.
  mvl_al_att* (*alAttAppend)(mvl_al_att** cursor, const char* tag, const char* value, const char* format) = nullptr;
  int (*alAttFree)(mvl_al_att** head) = nullptr;
  int (*alAttGetval)(const mvl_al_att* list, int* position, ...) = nullptr;
  int (*makeCopyAttrlist)(const mvl_al_att* source, mvl_al_att** copy) = nullptr;
  int (*alAl)(const kds_name insert, mvl_al_att** head, int16_t mode) = nullptr;
  int (*alTal)(const char* blockName, mvl_al_att** head, int16_t code, int16_t mode) = nullptr;

  // One entity picked, also inside block references (mvl_sel in its world mode "x", an empty
  // answer allowed, entities made of others taken whole): mvl_sel's status (1 picked, 5000
  // empty, -5005 keyword, others). After a pick: the entity; its list (the caller's), a picked
  // polyline segment as a LINE or ARC naming its polyline (-2); the references around it,
  // innermost first (RTENAME chain, the caller's; null for an entity of the drawing itself);
  // and whether the list is in drawing coordinates already (false for the kinds the pick leaves
  // in the coordinates of their block, which the caller carries out of the references).
  int (*nestedPick)(const char* prompt, kds_name picked, resbuf** list, resbuf** containers, bool* inDrawing) = nullptr;
  // An entity list of a block taken out of the references of a nested pick: with carry, into
  // drawing coordinates first (the path's matrix and the converters); then its layer, linetype
  // and colour mapped for them (mvl_b2e_layertrafo). The held list may be replaced (a polyline
  // becomes a chain of lists). 1, 0 on a failure, -1 for a kind that is not carried out.
  int (*outOfContainers)(resbuf** list, const resbuf* containers, bool carry) = nullptr;
  // The bounding box of an entity in the current user system (mvl_entbox): non-zero with the
  // corners when the entity gave a box.
  int (*entityBox)(const kds_name entity, double* lowerLeft, double* upperRight) = nullptr;

  // The drafting objects that contain an entity (mvl_objallgrp): 1 with their entities (an
  // RTENAME chain, the caller's), 2 when there are none (or the entity is erased), 0 failure.
  int (*objectsOf)(const kds_name entity, resbuf** objects) = nullptr;
  // Whether an object has a type and owner matching the patterns (mvl_objmatch; owner null:
  // "MV*"): 1 tested, with *match 1 or 0; 0 when the test could not be made.
  int (*objMatch)(const kds_name object, const char* type, const char* owner, int* match) = nullptr;
  // A new drafting object of one owner and type from the members of a set, with extended data
  // under the application of name and suffix (mvl_objcollect): non-zero with its entity.
  int (*objCollect)(const kds_name members, const char* owner, const char* type, const char* name, const char* suffix,
                    resbuf* xdata, kds_name result) = nullptr;
  // An object given the members of a set and its extended data rewritten (mvl_objedit).
  int (*objEdit)(const kds_name object, const kds_name members, const char* name, const char* suffix,
                 resbuf* xdata) = nullptr;
  // An object's extended data (mvl_objrxdata, mode 0): 1 with the values read into the request.
  int (*objRxdata)(MvlXdataRequest* request) = nullptr;
};

// The module's one table of installed services.
MvlNeighbourServices& mvl_neighbour_services();
