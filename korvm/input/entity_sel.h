// Single entities picked with one configurable routine: acceptable types and layers (also of
// the block reference that contains a nested pick), a pick inside a block, entities on locked
// layers, polyline segments instead of whole polylines, required extended data, and the form
// of the result. It can also pick without asking at a given point and walk through the
// entities that lie on top of each other there, hiding each refused one for the time of the
// call.
#pragma once

#include <cstdint>

#include "korvane/db/resbuf.h"

// The request of mvl_sel. A fresh record is the template: size 248, mode 'x', XLINE 1, VER "*",
// the identity matrix, zero elsewhere. Text arrays end with a null entry.
struct MvlSelRequest {
  int32_t size = 248;
  const char* prompt = nullptr;       // null: built from obj1
  const char* const* obj1 = nullptr;  // acceptable entity types
  const char* const* lay1 = nullptr;  // acceptable layers; a first entry "-..." excludes them
  const char* const* obj2 = nullptr;  // types of the containing reference ("NOCUSTOM" first: none)
  const char* const* lay2 = nullptr;  // layers of the containing reference
  char mode = 'x';                    // 'e' top level, 'n' nested, 'x' entity list in the world
  int16_t xline = 1;                  // mode 'x': rays and construction lines cut
  int16_t bneed = 0;                  // 1: the pick must lie inside a block reference
  int16_t empty = 0;                  // 1, 2, 3: an empty answer is allowed
  int16_t nentselp = 0;               // 1: pick at point without asking
  int16_t ssget = 0;                  // 1: a refused pick hides the entity and picks again there
  int16_t pline = 0;                  // 1: plain lines and arcs are refused
  int16_t ll = 0;                     // entities on locked layers: 0, 1 or 2
  const char* istr = nullptr;         // keywords offered during the pick
  kds_name schachtel = {0, 0};        // the owner the pick must belong to
  kds_name ename = {0, 0};            // with nentselp: the entity to find
  const char* appl = nullptr;         // required extended data "MAVREN_" appl "_" ver
  const char* ver = "*";
  double point[3] = {0, 0, 0};        // in: where nentselp picks; out: the pick point (user system)
  char* inputText = nullptr;          // out: the keyword entered (mvl_free)
  kds_name picked = {0, 0};           // out
  resbuf* entityList = nullptr;       // out, mode 'x' (the caller's)
  double matrix[4][4] = {{1, 0, 0, 0}, {0, 1, 0, 0}, {0, 0, 1, 0}, {0, 0, 0, 1}};  // out: nesting
  resbuf* containers = nullptr;       // out: containing references, innermost first (the caller's)
};

// The request of mvl_sel_KvGeEntity: acceptable kinds among "POINT", "ARC", "CIRCLE",
// "ELLIPSE", "XLINE", "LINE", "RAY", "SPLINE" (null-terminated).
struct MvlSelGeRequest {
  const char* prompt = nullptr;
  const char* const* kinds = nullptr;
  resbuf* result = nullptr;  // out: (0 . "LINE") (10) (11), RAY or XLINE (10 point) (11 direction)
  double point[3] = {0, 0, 0};
};

extern "C" {
// 1 picked and accepted; 5000 empty answer or nothing found where allowed; 5002 (empty 3) an
// empty pick with its point; -5005 keyword (inputText); -5002 cancelled; -5003 (picks at a
// point) nothing accepted while a refusal was for a locked layer; 0 error.
int mvl_sel(MvlSelRequest* request);
// 1 when mode 'x' hands back a nested pick's list of the kind (its group 0) in world
// coordinates, 0 for the kinds it leaves in the coordinates of their block.
int mvl_sel_carries_kind(const char* type);
// A picked line, ray or construction line in the current user system: 1, 5000 empty answer,
// -5002 cancelled, 0 error.
int mvl_sel_KvGeEntity(MvlSelGeRequest* request);
}
