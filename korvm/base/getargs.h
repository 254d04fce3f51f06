// The argument parsers of script functions.
//
// Positional: mvl_init_getargs(&pos, &cursor, code, &dest, ..., kArgEnd or kArgRest). A value's
// code is its result type (RTREAL ... RTLONG, 5001-5010) and takes a destination of that type;
// plus kArgOptional, kArgNilOk or kArgOptionalOrNil; kArgSkip (kArgOptSkip) skips any one
// argument and takes no destination; kArgFlag (kArgOptFlag) reads T or nil into a 16-bit
// integer. kArgRest ends and leaves further arguments at the cursor, kArgEnd ends and allows
// none. Results: 1, -1 (an optional argument was missing), 0 (failure; pos names the code that
// failed, the cursor the offending argument).
//
// Keyword: mvl_init_getassocargs(&failKey, &arg, "KEY", code, &dest, ..., "KEY", kKeyGroup,
// code, &dest, ..., kKeyGroupEnd, ..., nullptr) over one argument that is a list of
// (KEY value ...) sublists. A value's code as above, or a kKey code. Results: 1, 2 (an optional
// keyword absent or nil given), 3 (the argument is nil), 0 or -1 (failure; failKey is the
// caller's keyword text).
#pragma once

#include <cstdarg>
#include <cstdint>

#include "korvane/db/resbuf.h"

// The codes of the positional parser; the three modifiers are added to a value's result type
// in both parsers.
inline constexpr int kArgEnd = 0;              // ends the codes: no further arguments allowed
inline constexpr int kArgRest = RTNONE;        // ends it, further arguments left at the cursor
inline constexpr int kArgOptional = 200;       // the argument (the keyword) may be missing
inline constexpr int kArgNilOk = 400;          // nil taken for the value, the destination kept
inline constexpr int kArgOptionalOrNil = 600;  // both
inline constexpr int kArgSkip = 7000;          // any one argument, skipped: no destination
inline constexpr int kArgOptSkip = 7200;       // the same, the argument may be missing
inline constexpr int kArgFlag = 8000;          // T or nil into a 16-bit integer (1 or 0)
inline constexpr int kArgOptFlag = 8200;       // the same, the argument may be missing

// The codes of the keyword parser beside a value's type with its modifiers.
inline constexpr int kKeyList = 7000;          // the values copied as a list (resbuf*, caller frees)
inline constexpr int kKeyOptList = 7200;       // the same, the keyword may be missing
inline constexpr int kKeyListOrNil = 7400;     // the same, nil taken
inline constexpr int kKeyOptListOrNil = 7600;  // the same, missing or nil
inline constexpr int kKeyGroup = 7001;         // for a keyword's code: the types its value may
inline constexpr int kKeyGroupEnd = 7002;      // have follow, each with its destination, to this
inline constexpr int kKeyShortAsLong = 6000;   // a short into a 32-bit integer
inline constexpr int kKeyFlag = 8000;          // T or nil into a 16-bit integer (1 or 0)
inline constexpr int kKeyOptFlag = 8200;       // the same, the keyword may be missing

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

// One node of the codes given for a keyword, made while that keyword is processed.
struct MvlAssocSpec {
  int16_t type;      // decoded code: 5001-5010, 6000, 7000 or 8000
  int16_t optional;  // the keyword may be absent
  int16_t nilOk;     // nil accepted instead of a value
  void* dest;
  MvlAssocSpec* next;
};
