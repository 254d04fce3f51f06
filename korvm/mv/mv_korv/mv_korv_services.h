// What the main module may call of the bridge module mv_korv: the conversions between the
// host's objects and the framework's neutral model.
#pragma once

#include "korvm/mv/mv_korv/mv_cast.h"
