// The host command CHPROP (what the host's command table uses of it).
#pragma once

// CHPROP: select objects, then properties to change until Enter: the layer (option LAyer; the
// vertices and the sequence end of an old-style polyline follow it), the colour (Color: 0 to 255,
// a colour name, BYLAYER or BYBLOCK) and the linetype (LType: a loaded one, BYLAYER or BYBLOCK);
// a value the drawing cannot take is refused and asked again. Objects on a locked layer are left
// as they are and counted. RTNORM, RTCAN, RTERROR.
int kvedCmdChprop();
