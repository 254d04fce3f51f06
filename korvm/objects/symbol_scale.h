// Symbols that remember where and at which scale they were inserted, so that a change of the
// drawing scale can rescale them:
//   MVLSCSYM on a symbol's main entity: "{" "INSPT" point (1011, world) "}", "{" "SCALE" real
//            (1042) "}", "{" "USEOLDBPT" integer (1070) "}", each part only when written;
//   MVLSCALE on an object made from a block reference (type RSBK): the scale (1042);
//   MVLSYMENT on a symbol object (type RSSYM): "{" "ENT" handle of the main entity "}".
// The rescale callbacks of the two types answer the RS message by the ratio of the new scale to
// the stored one. Every application carries the version suffix "13".
#pragma once

#include <cstdint>

#include "korvane/db/resbuf.h"

struct KvNvObjCallbackData;

// Parts of the MVLSCSYM data.
enum : int16_t { MVL_INSPT_POINT = 1, MVL_INSPT_SCALE = 2, MVL_INSPT_USEOLD = 4 };

// The request of mvl_blksym.
struct MvlBlkSymReq {
  int32_t size = sizeof(MvlBlkSymReq);
  const double* point = nullptr;   // insertion point (user coordinates); null: absent
  kds_name after = {0, 0};         // "ELE": the symbol's entities are the ones made after it
  kds_name leaveOut = {0, 0};      // "SS-": entities left out
  kds_name add = {0, 0};           // "SS+": entities added
  kds_name reference = {0, 0};     // "ENAME": in an existing block reference; out the one made
  const resbuf* sort = nullptr;    // "SORT": further type names (texts)
  const resbuf* reactor = nullptr; // "REACTOR": accepted, not used
};

// The request of mvl_objscalesym.
struct MvlScaleSymReq {
  int32_t size = sizeof(MvlScaleSymReq);
  kds_name object = {0, 0};        // "OBJ": the symbol object
  double point[3] = {0, 0, 0};     // insertion point, current user coordinates
  double scale = 0.0;              // "SCALE"
  kds_name entity = {0, 0};        // "ENT": the symbol's main entity
  int16_t useOldBasePoint = 0;     // "USEOLDBPT"
};

extern "C" {
// Writes the asked parts (MVL_INSPT_*) as the entity's MVLSCSYM data, replacing what was there.
// 1 written, 0 failure.
int mvl_objsetinspt(const kds_name entity, const double* point, double scale, int16_t useOldBasePoint, int16_t parts);
// Reads the asked parts: 1 all read; 0 a part is missing (those read before it are stored) or
// the read failed; -1 the entity carries no MVLSCSYM data (the outputs are left alone).
int mvl_objgetinspt(const kds_name entity, double* point, double* scale, int16_t* useOldBasePoint, int16_t parts);
// Makes a block reference (the given one, or one of a new anonymous block of the symbol's
// entities on layer "0") a simple object of the types RSBK and the request's, with the drawing
// scale at its insertion point as MVLSCALE data. 1 made, 0 failure.
int mvl_blksym(MvlBlkSymReq* request);
// Makes the object a symbol object (type RSSYM, its main entity in MVLSYMENT, manual edit 0)
// and writes the insertion point, scale and base-point flag on the main entity. 1, 0.
int mvl_objscalesym(const MvlScaleSymReq* request);

// The RS callbacks of the types RSBK (the block reference scaled about its insertion point) and
// RSSYM (the host's SCALE on the symbol's entities); the status 1 or 0 in the record.
void mvl_rsbk_rescale(KvNvObjCallbackData* data);
void mvl_rssym_rescale(KvNvObjCallbackData* data);
}
