// The host command CHPROP (what the host's command table uses of it).
#pragma once

// CHPROP: select objects, then properties to change until Enter. Only the layer (option LAyer)
// is changed here; the vertices and the sequence end of an old-style polyline follow it.
// Objects on a locked layer are left as they are and counted. RTNORM, RTCAN, RTERROR.
int kvedCmdChprop();
