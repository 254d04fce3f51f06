// The text of a real that reads back as exactly the same number, in the host's scientific form.
#pragma once

#include <cstddef>

extern "C" {
// A value as the scientific unit of kvdbRToS writes it ("1.5E+40"), in the fewest digits that
// read back as exactly the value (at most 17), never fewer than prec after the point (0 to 16),
// in fewer than size characters (size 1 to 64): digits beyond prec are given up where the
// characters run out. The decimal unit of kvdbRToS writes a value so when its decimals do not
// fit in 63 characters. RTNORM, or RTERROR (str empty) for no finite number or when prec places
// do not fit.
int kvdbRToSExact(double value, int prec, size_t size, char* str);
}
