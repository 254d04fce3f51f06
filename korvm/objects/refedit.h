// Reference editing in place: the reference path kept in the drawing while an edit runs.
#pragma once

#include "korvane/db/resbuf.h"

class KvDbDatabase;

// The kept path of the drawing's edit (the record "REFEDSTACK" of the dictionary "KNV_REFED"):
// a new chain of its references, 330 groups of entity names as the host returned the path
// (caller releases); null when there is none.
resbuf* knv_refedit_read_stack(KvDbDatabase* db);
