// Typed input over the sibling input toolkit: integers, reals, texts and points asked for with
// the options word and keyword list that mvl_initget left for the next input (keywords.h),
// defaults, object-snap overrides and drag previews, answering the host's result codes (5003
// integer, 5001 real, 5005 text, 5009 point, -5005 keyword, 5000 no input, -5002 cancelled, 0
// failure).
#pragma once

#include <cstdint>

#include "korvane/db/resbuf.h"

// A drag function of a point input: (point in the user system, read and written;
// transformation; selection set; state code; data). State codes, in the order of one input:
enum : int {
  kMvlDragStart = -6000,      // once before the input
  kMvlDragFirst = -6001,      // first transform after a begin
  kMvlDragFurther = -6002,    // every further transform
  kMvlDragEnd = -6003,        // a drag ends after at least one transform
  kMvlDragNewBegin = -6005,   // a further drag begins in the same input
  kMvlDragText = -6006,       // text or keyword entered
  kMvlDragNoInput = -6007,
  kMvlDragAccepted = -6008,   // the point was accepted
  kMvlDragCancelled = -6009,
  kMvlDragLast = -6010,       // always last
  kMvlDragFinalPoint = -6011,  // the accepted point, to the snap drag function only
};
typedef int (*MvlDragFunction)(double* point, double transformation[4][4], const int64_t* ss, int state,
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
  const char* keywordDefault = nullptr;  // the default keyword, or the default text
  int8_t hideKeywordDefault = 0;         // 1: the default keyword is not shown
  int32_t cursor = 0;                    // the drag control's cursor kind
  MvlDragFunction dragFunction = nullptr;
  void* dragData = nullptr;
  const char* snapDragMode = nullptr;
  resbuf* snapDragArgs = nullptr;
  MvlDragFunction snapDragFunction = nullptr;  // may move the point before dragFunction sees it
  void* snapDragData = nullptr;
  void* snapSettings = nullptr;          // kvnv_snapwizardex_par
  int16_t dragLock = 0;
  int16_t forceNoSnap = 0;
  resbuf* sysvarList = nullptr;
  int16_t noLayoutSwitch = 0;            // 1: the layout tabs are hidden during the input
  int32_t end = 0;                       // not read
};

extern "C" {
// lastRef: when it and *lastRef are set, **lastRef is the default (instead of defaultValue);
// after an answer *lastRef points at out. keywordDefault: the default keyword, "" for no
// default value at all, or (with option 128) a default text. hideKeywordDefault: the default
// keyword is not shown.
int16_t mvl_getint(int* out, const char* prompt, int** lastRef, int defaultValue, const char* keywordDefault,
                   int hideKeywordDefault);
int16_t mvl_getreal(double* out, const char* prompt, double** lastRef, double defaultValue,
                    const char* keywordDefault, int hideKeywordDefault);
// out: at least 512 bytes; at most 511 bytes of the answer and the terminator are written. With
// keywords only a keyword is asked for (default: defaultText or *lastRef, which must be one,
// else the first keyword). The fifth argument is not read.
int16_t mvl_getstring(char* out, const char* prompt, char** lastRef, const char* defaultText, int unused,
                      int allowSpaces, int hideKeywordDefault);
// Asks for a point as the descriptor says.
int16_t mvl_getpoint(MvlGetPointDesc* desc);
}
