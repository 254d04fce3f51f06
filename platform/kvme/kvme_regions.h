// KvMe's region builder: host regions from loose curves on the host's geometry kernel, the
// quick path the product's modules try before the host's own KvDbRegion::createFromCurves.
#pragma once

#include "korvane/db/kvdb_entities.h"
#include "korvane/kv/kv_array.h"

// One new region (outside any database, the caller's) per closed loop of the curves, appended
// to regions; the curves are only read. False, with nothing appended, when the curves close no
// loop, a curve is of a kind regions are not made of, or the kernel fails; never throws.
bool fastBuildRegionFromCurves(const KvArray<KvDbEntity*>& curves, KvArray<KvDbRegion*>& regions);

// For tests: while set, every build reports failure (so that callers' fall-backs run).
void kvmeSetFastRegionBuildFails(bool fails);
