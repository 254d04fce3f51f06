// Entities that carry translatable texts: texts (attributes and attribute definitions count as
// texts) and multi-line texts.
#pragma once

#include "korvane/db/kvdb_object.h"

class KvDbEntity;
class KvDbMText;
class KvDbText;
class KvDbAttributeDefinition;

// Opens the entity for read: 11 with the object and either the multi-line text or the text set
// (and the attribute definition when it is one), which the caller closes; 7 when it is neither
// (closed again); 8 when it cannot be opened (or no object output is given). The other outputs
// may be null; those given are set (null where they do not apply).
int mvl_tra_open_text(KvDbObjectId id, KvDbEntity** object, KvDbMText** mtext, KvDbText** text,
                      KvDbAttributeDefinition** attdef);
