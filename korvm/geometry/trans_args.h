// The coordinate-system arguments of kvedTrans as static result buffers.
#pragma once

#include "korvane/db/resbuf.h"

extern "C" {
// Static arguments of kvedTrans (overwritten by the next call where they carry a value): the
// world (0), the user system (1), the display (2), the paper-space display (3), an entity's
// object system, a normal's object system.
resbuf* mvl_rb_wcs(void);
resbuf* mvl_rb_ucs(void);
resbuf* mvl_rb_dcs(void);
resbuf* mvl_rb_psdcs(void);
resbuf* mvl_rb_ename(const kds_name ent);
resbuf* mvl_rb_vector(const double* normal);
}
