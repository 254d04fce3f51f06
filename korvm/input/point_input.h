// Point input of the input layer, as far as the base functions need it: the options of the next
// input (mvl_initget) and a point asked for with a prompt, a default and a rubber band
// (mvl_getpoint), over the host's own input functions. The typed input over the sibling input
// toolkit, its keyword lists, object-snap overrides and drag previews come with the input
// layer; until then the descriptor's fields for them are not looked at, and drag modes other
// than "rubber" and "corner" (and drag functions) fail the input.
#pragma once

#include <cstdint>

#include "korvane/db/resbuf.h"

// A drag function of a point input: (point, transformation, selection set, state code, data).
typedef int (*MvlDragFunction)(const double* point, double transformation[4][4], const int64_t* ss, int state,
                               void* data);

// The point-input descriptor. A fresh descriptor is the template callers copy: size 144,
// snapModes 32768, snapOverride -1, zero elsewhere.
struct MvlGetPointDesc {
  int32_t size = 144;                    // not read
  int32_t reserved = 0;                  // not read
  double resultPoint[3] = {0, 0, 0};     // out: the point, in the current user system
  const char* prompt = nullptr;          // null counts as ""
  double** lastPointRef = nullptr;       // in: with both levels set, the answer to Enter; out: the result
  double defaultPoint[3] = {0, 0, 0};    // the answer to Enter without lastPointRef
  int32_t snapModes = 32768;             // -32768 to 32768, else the input fails
  int16_t snapOverride = -1;
  const char* dragMode = nullptr;        // "rubber", "corner" or empty (null counts as "")
  kds_name dragSet = {0, 0};
  resbuf* dragArgs = nullptr;            // "rubber" and "corner": the base point first
  const char* keywordDefault = nullptr;
  int8_t hideKeywordDefault = 0;
  int32_t cursor = 0;
  MvlDragFunction dragFunction = nullptr;
  void* dragData = nullptr;
  const char* snapDragMode = nullptr;
  resbuf* snapDragArgs = nullptr;
  MvlDragFunction snapDragFunction = nullptr;
  void* snapDragData = nullptr;
  void* snapSettings = nullptr;          // kvnv_snapwizardex_par
  int16_t dragLock = 0;
  int16_t forceNoSnap = 0;
  resbuf* sysvarList = nullptr;
  int16_t noLayoutSwitch = 0;
  int32_t end = 0;                       // not read
};

extern "C" {
// Options (the host's initget bits) and keywords (the host's form, or null) of the next input.
// 1, or 0 when the host refuses them.
int mvl_initget(int options, const char* keywords);
// Asks for a point. 5009 a point (resultPoint, in the current user system), 5000 Enter (the
// default point), -5005 a keyword or arbitrary text, -5002 cancelled, 0 failure (a drag mode
// or drag argument it cannot take, snapModes out of range).
int16_t mvl_getpoint(MvlGetPointDesc* desc);
}
