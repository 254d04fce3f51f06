// Wrappers that drive host commands with the product's conventions: the drawing aids off while
// the command runs, selections made with the module's own selection.
#pragma once

#include "korvane/db/resbuf.h"

extern "C" {
// Erases an entity (RTENAME) or every member of a selection set (RTPICKS) with the host's ERASE;
// without a value a selection is asked first (proxy entities allowed). The drawing aids are off
// while it runs and as they were afterwards. 1 on success (also when nothing was selected, the
// selection was cancelled or the name is the null name); 0 on a failure or another value type.
int mvl_erase(const resbuf* value);
}
