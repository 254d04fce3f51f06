// The host's viewports and user coordinate systems (UCS).
//
// Tiled model space (TILEMODE 1) shows the viewport table's records named "*Active", numbered
// 2, 3, ... in table order; CVPORT is the number of the current one. A layout (TILEMODE 0)
// shows paper space (viewport 1, CVPORT 1) and the paper-space VIEWPORT entities that are on,
// by their numbers (group 69); with CVPORT naming one of them, model space is worked on through
// it. Paper space and model space each have a current UCS (UCSNAME, UCSORG, UCSXDIR and UCSYDIR
// answer the current space's, PUCSNAME, PUCSORG, PUCSXDIR and PUCSYDIR paper space's; the name
// is "" for an unnamed UCS) and a history of the UCSs they had. A viewport that keeps a UCS of
// its own (65 of the record, 71 of the entity) takes every change of model space's UCS while it
// is current, and its UCS becomes model space's current UCS when it is made current.
#pragma once

#include "korvane/db/kvdb_object.h"
#include "korvane/db/resbuf.h"

extern "C" {
// The viewports of the current drawing's configuration: for each its number (RTSHORT) and its
// lower-left and upper-right corners (RTPOINT; fractions of the drawing window for tiled
// viewports, paper units for paper space and its viewports), the current viewport first.
// RTNORM with a new list the caller releases (kvutRelRb), RTERROR without a current drawing.
int kvedVports(resbuf** vlist);
}

// Writes the tiled viewports into the viewport table's "*Active" records. The host keeps its
// tiled viewports in those records, so this only makes sure there is one. eNotApplicable
// without a current drawing.
Kv::ErrorStatus kvedVports2VportTableRecords();
// Makes a viewport of the current configuration current (sets CVPORT, as its system variable
// does); eInvalidInput for a number the configuration does not show.
Kv::ErrorStatus kvedSetCurrentVPort(int vpNumber);
// Sets the current space's UCS, unnamed, from a coordinate-system matrix (origin and axes in
// its columns; the x and y axes must be non-zero and perpendicular, else eInvalidInput); the
// UCS it replaces joins the space's history.
Kv::ErrorStatus kvedSetCurrentUCS(const KvGeMatrix3d& mat);
// Makes the current space's previous UCS current again; eNotApplicable when there is none.
Kv::ErrorStatus kvedRestorePreviousUCS();
