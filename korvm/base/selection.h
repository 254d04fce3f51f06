// The module's own selection: the host's selection with the product's conventions. Proxy
// entities are left out unless asked for; entities on locked layers (or on layers the sibling
// layer module declares unavailable) can be left out; the selection can be limited to the
// current space, to the entities that carry one application's extended data, or, through the
// layer module, to layers of an identifier or a layer group. PICKSTYLE, SNAPMODE, USERS1 and
// the 2D-structure service's selection state are set for the time of the selection and are as
// before afterwards, whatever the outcome. The set is recorded in the current document's
// selection-set registry.
//
// Also: the members of a set as a list of entity names, anonymous blocks made of entities, one
// block reference in place of entities, and renaming a block out of the way.
#pragma once

#include <cstdint>

#include "korvane/db/resbuf.h"

// Flags of mvl_ssget.
enum : int16_t {
  MVL_SSGET_UNAVAILABLE_LAYERS = 0x001,  // always leave out entities on unavailable layers
  MVL_SSGET_CURRENT_SPACE = 0x002,       // only entities of the current space
  // Leave out unavailable layers in an interactive selection (with a mode or a first point the
  // meaning is inverted) while the layer module's unlocking mode is on.
  MVL_SSGET_INTERACTIVE_LAYERS = 0x004,
  MVL_SSGET_PROXIES = 0x008,          // proxy entities may be selected
  MVL_SSGET_KEEP_PICKFIRST = 0x010,   // with "_I" the pick-first set stays
  MVL_SSGET_KEEP_PREVIOUS = 0x020,    // the host's previous set stays what it was
  MVL_SSGET_NO_CLEAR = 0x040,         // the 2D-structure service's clear state off meanwhile
  MVL_SSGET_NO_RESTORE = 0x080,       // the service's selection mask gets 0x40000 meanwhile
  MVL_SSGET_NO_INSTANCE = 0x100,      // the service's selection mask loses 0x3FF00 meanwhile
};

// Result statuses of mvl_ssget (the host's): a set was selected, nothing was selected (also when
// the layer tests keep nothing), cancelled, error.
enum : int {
  MVL_SSGET_SELECTED = 5100,
  MVL_SSGET_NOTHING = -5015,
  MVL_SSGET_CANCELLED = -5002,
  MVL_SSGET_ERROR = -5001,
};

// The request of mvl_ssget. A fresh record is all zero except size and flags 4.
struct MvlSsgetRequest {
  int32_t size = 52;
  const char* mode = nullptr;          // "_X", "_P", "_I", "_W", ...; null: interactive
  const void* point1 = nullptr;        // a point, or a chain of points for the polygon modes
  const double* point2 = nullptr;
  const resbuf* filter = nullptr;      // copied; stays the caller's
  const char* applicationName = nullptr;     // with the version: only entities with data of
  const char* applicationVersion = nullptr;  // the application "MAVREN_" name "_" version
  const char* identifier = nullptr;    // the layer module's tests after the selection
  const char* layerGroup = nullptr;
  int16_t pickStyle = 0;               // 0 to 3: PICKSTYLE for the selection
  int16_t flags = MVL_SSGET_INTERACTIVE_LAYERS;
  int16_t layerReactor = 0;            // 2: the layer module's selection reactor on meanwhile
  kds_name result = {0, 0};            // the selected set
};

// The layer module's records as this module hands them over: the identifier test of a member
// (the module answers a text, which this module releases with mvl_free, when the member's layer
// has the identifier) and the analysis of a layer name (the layer's group).
struct MvlLayisRequest {
  const char* identifier;
  resbuf* entityList;
  char* text;
};
struct MvlLayerNameData {
  char group[64];
  char rest[448];
};

extern "C" {
// The selection; the set comes back in request->result (recorded in the registry). One of the
// MVL_SSGET_ statuses.
int mvl_ssget(MvlSsgetRequest* request);
// A new chain of the members' entity names in set order into *head (null for an empty set). 1,
// or 0 when a member cannot be read or memory runs out (nothing is kept then).
int mvl_ss2enamlist(const kds_name selectionSet, resbuf** head);
// Makes an anonymous block ("*U<n>") of copies of the entities (a chain of entity names; none:
// an empty block) with its base point at basePoint. The block's name as a heap text (mvl_free),
// or null.
char* mvl_enamlist2b(resbuf* entityNames, const double* basePoint);
// Replaces the entities of source by one reference of a new anonymous block on the layer,
// inserted at basePoint. source: a selection set, a list of entity names, an entity name (every
// entity after it), nil (every entity of the drawing), or null (none). 1 with the block's name
// in *nameOut (mvl_free), else 0 with *nameOut null.
int mvl_colblk(const resbuf* source, const double* basePoint, const char* layer, char** nameOut);
// Renames the block named in *nameCell to the name with "OLD" and the first free number after
// it ("FRAME" -> "FRAMEOLD0"). 1, or 0 when the name is null or the renaming fails.
int mvl_bloren(char** nameCell);
}
