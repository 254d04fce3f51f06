// The host command PLOT: a picture of the current drawing (kved_graphics.h, kvedPlot).
#pragma once

// PLOT: the plot area (Extents, or Window and its two corners), the picture's size (Size:
// width,height in pixels, Enter for 1024 on the longer side; or Scale: pixels a drawing unit),
// then the picture's file name (.png, .pdf or .svg; the drawing's name with .png by default).
// RTNORM, RTCAN, RTERROR.
int kvedCmdPlot();
