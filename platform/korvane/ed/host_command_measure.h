// The host command MEASURE (what the host's command table uses of it).
#pragma once

// MEASURE: an object picked, then the length of a segment; a POINT at every multiple of the
// length from the curve's start (a circle's from angle 0, counter-clockwise), in the curve's
// space, with the drawing's current properties. The Block option and objects that are no
// single finite curve answer an error. RTNORM, RTCAN, RTERROR.
int kvedCmdMeasure();
