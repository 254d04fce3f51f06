// The tightest axis-parallel box of an outline: line pieces by their ends, arcs by their ends
// and the extreme points they pass (not by chords).
#pragma once

#include "korvane/ge/kvge_outline.h"

// False (lo and hi untouched) when the outline is empty or infinite.
bool kvgeOutlineExtents(const KvGeOutline& outline, KvGePoint3d& lo, KvGePoint3d& hi);
// Widens lo and hi by the extreme points of the arc (its ends included).
void kvgeArcExtents(const KvGeEllipArc3d& arc, KvGePoint3d& lo, KvGePoint3d& hi);
