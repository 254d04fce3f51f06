// The argument parsers of script functions.
//
// Positional: mvl_init_getargs(&pos, &cursor, code, &dest, ..., 5000 or 0). Codes 5001-5010 take
// a destination of the value's type; +200 optional, +400 nil accepted, +600 both; 7000 (7200
// optional) skips any one argument and takes no destination; 8000 (8200 optional) reads T or
// nil into a 16-bit integer. 5000 ends and leaves further arguments at the cursor, 0 ends and
// allows none. Results: 1, -1 (an optional argument was missing), 0 (failure; pos names the
// failing specification, the cursor the offending argument).
//
// Keyword: mvl_init_getassocargs(&failKey, &arg, "KEY", code, &dest, ..., "KEY", 7001, code,
// &dest, ..., 7002, ..., nullptr) over one argument that is a list of (KEY value ...) sublists.
// Results: 1, 2 (an optional keyword absent or nil given), 3 (the argument is nil), 0 or -1
// (failure; failKey is the caller's keyword text).
#pragma once

#include <cstdarg>
#include <cstdint>

#include "korvane/db/resbuf.h"

extern "C" {

short mvl_init_getargs(int* position, resbuf** cursor, ...);
short mvl_vinit_getargs(int* position, resbuf** cursor, va_list specs);

short mvl_init_getassocargs(const char** failKey, resbuf** argument, ...);
short mvl_vinit_getassocargs(const char** failKey, resbuf** argument, va_list specs);

// The argument at the cursor as a null-terminated array of texts (pointers into the argument
// list; free the array with mvl_free). Mode -1: an empty array; mode 0: nil fails; mode 2: a
// nil inside the list separates two runs of strings (result 2). 1 or 2 on success, else 0.
short mvl_init_stringlist(resbuf** cursor, char*** array, int mode);
// The argument at the cursor (a list of shorts, a 2D or 3D point, or nil) as a 16-bit array
// ended by -1 (free with mvl_free). Modes as mvl_init_stringlist. 1 on success, else 0.
short mvl_init_intlist(resbuf** cursor, int16_t** array, int mode);

}  // extern "C"

// One node of a keyword's specification, made while that keyword is processed.
struct MvlAssocSpec {
  int16_t type;      // decoded code: 5001-5010, 6000, 7000 or 8000
  int16_t optional;  // the keyword may be absent
  int16_t nilOk;     // nil accepted instead of a value
  void* dest;
  MvlAssocSpec* next;
};
