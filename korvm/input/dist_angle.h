// Distances and angles asked for as the host's own prompts ask them, over the product's point
// input: a typed value, or a base point and a second point with a rubber band (or any drag
// preview) between them. The points of the last completed input are kept per document
// (mvl_getdistangle_pts).
#pragma once

#include <cstdint>

#include "korvm/input/point_input.h"

// Kinds of MvlDistAngleDesc.
enum : int16_t {
  MVL_DA_DISTANCE = 0,
  MVL_DA_ANGLE = 1,        // measured from ANGBASE
  MVL_DA_ORIENTATION = 2,  // the line's angle without ANGBASE
};

// The drag of one stage, copied into that stage's point input.
struct MvlDistAngleDrag {
  const char* dragMode = nullptr;
  kds_name dragSet = {0, 0};
  resbuf* dragArgs = nullptr;
  int32_t cursor = 0;
  MvlDragFunction dragFunction = nullptr;
  void* dragData = nullptr;
  const char* snapDragMode = nullptr;
  resbuf* snapDragArgs = nullptr;
  MvlDragFunction snapDragFunction = nullptr;
  void* snapDragData = nullptr;
};

// The request of mvl_getdistangle. A fresh record is the template callers copy: snapModes
// 32768, snapOverride -1, withinTwoPi 1, zero elsewhere.
struct MvlDistAngleDesc {
  double* result = nullptr;             // out: the distance, or the angle in radians
  int16_t kind = MVL_DA_DISTANCE;
  const double* basePoint = nullptr;    // null: the base point is asked first
  const char* prompt = nullptr;         // first stage, and the second when basePoint is given
  int32_t snapModes = 32768;
  int16_t snapOverride = -1;
  const char* keywords = nullptr;       // for mvl_initget
  int16_t options = 0;                  // 1 no empty, 2 no zero, 4 no negative, 128 any text
  const char* keywordDefault = nullptr;
  int8_t hideKeywordDefault = 0;
  void* snapSettings = nullptr;         // kvnv_snapwizardex_par
  int16_t withinTwoPi = 1;              // typed angles normalised into 0..2 pi
  resbuf* sysvarList = nullptr;
  MvlDistAngleDrag first;
  int16_t firstDragLock = 0;
  MvlDistAngleDrag second;              // null dragMode: "rubber"; null dragArgs: the base point
  int16_t secondDragLock = 0;
  int16_t negativeTyped = 0;            // out: a typed angle started with "-"
  int16_t secondPicked = 0;             // out: the value came from a picked second point
};

extern "C" {
// 1 value set, 5000 empty input, 5005 free text and -5005 a keyword (in the keyword buffer),
// -5002 cancelled, 0 failure.
int16_t mvl_getdistangle(MvlDistAngleDesc* desc);
}
