// What the hatching and contours offer the other subsystems: the one header they include of
// it. So far the records through which symbol scales pass: the scale value of a script value
// (MvlScaleArg) and the request of the sibling scale service (MvlPMScaleRequest).
#pragma once

#include "korvm/hatch/scale_values.h"
