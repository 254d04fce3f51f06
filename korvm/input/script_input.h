// The script layer of the typed inputs: one value asked for by the type of a type-giving value
// (mvlinloc with keyword options, mvlin with positional ones), the empty-line test and the
// expression queued after the current command. The option readers here serve every input
// script function of the unit (the distance/angle input too).
#pragma once

#include "korvane/db/resbuf.h"
#include "korvm/input/snap_settings.h"

// Reads an association list of snap settings ("ARCRADSNAP", "AUTOSNAP", "POLARANG",
// "POLARADDANG", ...; T/nil become 1/0) into rec, which keeps "unchanged" in every field the
// list does not name. list may be the list itself or its elements. True, or false on a key
// whose value has the wrong type.
bool mvl_input_snapwizard_par(const resbuf* list, kvnv_snapwizardex_par* rec);

// A keyword list given as the value of another keyword, made the one argument
// mvl_init_getassocargs reads: a list of sublists as it stands, sublists given one after
// another wrapped in a list anew. A copy (null for nil or no value, or when memory runs out).
resbuf* mvl_input_assoc_list(const resbuf* value);

// A value given as one list element: the elements inside it (a copy), or the value itself when
// it is not a list. Null for null.
resbuf* mvl_input_unwrapped(const resbuf* value);

extern "C" {
// 1 when text is null or holds only blanks and tabs, else 0.
int mvl_chk_empty_line(const char* text);
}
