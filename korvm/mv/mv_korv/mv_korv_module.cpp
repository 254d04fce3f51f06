// The bridge module mv_korv.
#include "korvm/base/revision_stamps.h"
