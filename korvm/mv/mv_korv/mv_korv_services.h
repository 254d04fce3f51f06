// What the main module may call of the bridge module mv_korv: the conversions between the
// host's objects and the framework's neutral model.
#pragma once

#include "korvm/mv/mv_korv/mv_cast.h"
// The framework's archive over the host's filers, the neutral spline on the host's NURBS curve and
// the parameter lists of drawing objects.
#include "korvm/mv/mv_korv/mv_korv_archive.h"
#include "korvm/mv/mv_korv/mv_korv_spline.h"
#include "korvm/mv/mv_korv/mv_korv_parlist.h"
// The module's entry and its run-time call into the main module; neutral entities drawn through
// the host's graphics.
#include "korvm/mv/mv_korv/mv_gi.h"
#include "korvm/mv/mv_korv/mv_korv_module.h"
// The framework's system interface on the host (input, layers, system variables, documents and
// per-drawing globals), the units service that follows the drawing, and system variables set for
// a while.
#include "korvm/mv/mv_korv/mv_korvane.h"
#include "korvm/mv/mv_korv/mv_korv_units.h"
// The part a block reference shows.
#include "korvm/mv/mv_korv/mv_korv_parts.h"
// Host 3D solids from XML part descriptions.
#include "korvm/mv/mv_korv/mv_korv_xml_solids.h"
