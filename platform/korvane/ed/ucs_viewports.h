// What the host's command table and system variables use of the viewport and UCS unit (not for
// modules; see kved_viewports.h for the interface).
#pragma once

class KvDbDatabase;
struct KvEdView;

// The host command UCS: options Restore, Save, Previous, World (the default) and 3point (origin, a
// point on the positive X axis, a point on the positive Y side of the XY plane, in the current UCS).
// RTNORM, RTCAN, RTERROR.
int kvedCmdUcs();
// TILEMODE and CVPORT of a drawing: switching the space or the viewport also makes the new
// viewport's own UCS current. RTNORM, or RTERROR for a viewport the configuration lacks.
int kvedStoreTilemode(KvDbDatabase* db, int mode);
int kvedStoreCvport(KvDbDatabase* db, int number);
// The view kept in the drawing for the current tiled viewport: its "*Active" record's centre
// (12, display system) and height (40). False when model space is not tiled or the record is
// missing; storing writes them (and the aspect ratio 41 of the host's screen).
bool kvedDrawingView(KvDbDatabase* db, double centre[2], double* height);
bool kvedStoreDrawingView(KvDbDatabase* db, const double centre[2], double height, double aspect);
// The view of model space through the current layout viewport (TILEMODE 0, CVPORT naming a
// viewport entity of the layout): its view direction, target, twist, view centre and height, and
// its centre and height on the sheet. False in paper space, in tiled model space, or for a
// viewport whose heights are not positive.
bool kvedLayoutViewportView(KvDbDatabase* db, KvEdView* view);
