// Entities: the common entity data and protocol (kvdb_entity.h) and the kinds of the host,
// one header a family.
#pragma once

#include "korvane/db/kvdb_blocks.h"
#include "korvane/db/kvdb_curves.h"
#include "korvane/db/kvdb_dimensions.h"
#include "korvane/db/kvdb_entity.h"
#include "korvane/db/kvdb_hatches.h"
#include "korvane/db/kvdb_other_entities.h"
#include "korvane/db/kvdb_texts.h"
