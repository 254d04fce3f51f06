// Texts of the host's reference-edit resources, which the object model and the command
// bracketing show while a reference is being edited in place.
#pragma once

#include "mavren/mv_string.h"

// The text of a string id of the host's reference-edit resources, loading the host's
// reference-edit module first when it is not loaded (two tries at most); empty when the text
// cannot be had.
void mvl_refedit_loadstr(MvString& text, int id);
