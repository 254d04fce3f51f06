// The host commands MOVE, SCALE and ROTATE (what the host's command table uses of them), and
// REDRAW and REDRAWALL, which repaint the screen: the temporary graphics go.
#pragma once

// Each asks for a selection, a base point, then the second point (MOVE), the factor (SCALE) or
// the angle (ROTATE, about the user Z axis through the base point), and transforms the
// selected entities. RTNORM (also when nothing was selected), RTCAN.
int kvedCmdMove();
int kvedCmdScale();
int kvedCmdRotate();
// COPY: a selection, a base point, a second point (Enter: the base point as displacement).
int kvedCmdCopy();
// MIRROR: a selection, two points of the mirror line, whether to erase the source. Texts keep
// reading as before unless MIRRTEXT is 1.
int kvedCmdMirror();
// ARRAY and -ARRAY: a selection, then Rectangular (rows, columns, their distances) or Polar
// (centre, number of items, angle to fill, whether the items turn); the copies are made as
// COPY makes them.
int kvedCmdArray();
// GRIP_ROTATE (selection, base point, angle), GRIP_MIRROR (selection, two points) and
// DROPGEOM (selection, base point, drop point): copies of the pick-first set, made as COPY
// makes them, turned, mirrored or moved. They stand for the grip edits with copy and the drop
// of geometry, which a drawing editor drives with the pointer.
int kvedCmdGripRotate();
int kvedCmdGripMirror();
int kvedCmdDropGeom();
int kvedCmdRedraw();
