// What the host's command table and system variables use of the viewport and UCS unit (not for
// modules; see kved_viewports.h for the interface).
#pragma once

class KvDbDatabase;

// The host command UCS: options Restore, Save, Previous and World (the default). RTNORM, RTCAN,
// RTERROR.
int kvedCmdUcs();
// TILEMODE and CVPORT of a drawing: switching the space or the viewport also makes the new
// viewport's own UCS current. RTNORM, or RTERROR for a viewport the configuration lacks.
int kvedStoreTilemode(KvDbDatabase* db, int mode);
int kvedStoreCvport(KvDbDatabase* db, int number);
