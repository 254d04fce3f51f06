// The host command MEASURE (what the host's command table uses of it).
#pragma once

// The most points one MEASURE places.
constexpr int kKvedMeasureMaxPoints = 1000000;

// MEASURE: an object picked, then the length of a segment; a POINT at every multiple of the
// length from the curve's start (a circle's from angle 0, counter-clockwise), in the curve's
// space, with the drawing's current properties. The Block option, objects that are no single
// finite curve and a length that asks for more than kKvedMeasureMaxPoints points answer an
// error (with a message, before any point is made); the user's break cancels the command and
// takes its points away. RTNORM, RTCAN, RTERROR.
int kvedCmdMeasure();
