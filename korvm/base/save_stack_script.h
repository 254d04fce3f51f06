// The script face of the save stack: the values saved in the outermost level read and changed
// through their aliases, the text style saved on request, the snap settings written back, and
// the script functions over them ("mvlgssv", "mvlru", "mvlst", "mvlstacklevel").
#pragma once

#include "korvane/db/resbuf.h"

extern "C" {
int mvl_is_savestack(void);
int mvl_savestackvar(void);
int mvl_viewstackvar(void);
// A copy of the value saved in the outermost record under the alias (any case); the caller
// releases it. Null when there is none.
resbuf* mvl_viewstackvar1(const char* alias);
// Replaces the saved value of the alias in the outermost record (every record with allLevels):
// 1 changed, -1 nothing to change, 0 on error.
int mvl_savestackvar1(const char* alias, const resbuf* value, int allLevels);
// Saves the current text style into the top record: 1 done, 0 failed or no level.
int mvl_st(void);
// Writes back OSMODE, SNAPMODE, ORTHOMODE, LIMCHECK, PICKSTYLE and OSNAPCOORD from the
// outermost record: 1 when all saved values were set, 0 at the first refusal.
int mvl_ru(void);
}
