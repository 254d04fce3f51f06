// The host commands LAYER and DRAWORDER (what the host's command table uses of them).
#pragma once

// LAYER: options until Enter; "Unlock" and "LOck" ask for layer names (a pattern, alternatives
// separated by commas) and clear or set the lock of every matching layer. Another option is
// refused and asked again. RTNORM, RTCAN, RTERROR.
int kvedCmdLayer();
// DRAWORDER: objects selected, then the ordering option (Above objects, Under objects, Front,
// Back). The display here keeps no draw order of its own: the command is recorded with its
// answers and changes nothing. RTNORM, RTCAN, RTERROR.
int kvedCmdDraworder();
