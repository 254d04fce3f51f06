// The host database's entity-list interface (entities, tables, dictionaries, conversions).
#pragma once

#include "korvane/db/resbuf.h"
