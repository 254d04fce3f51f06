// The host's view commands ZOOM (All, Center, Extents, Previous, Scale, Window, a corner or a
// factor) and PAN (a displacement). Both change the current view's centre and height
// (VIEWCTR, VIEWSIZE), keep the view they leave in the viewport's history of the last 10 for
// ZOOM Previous, and store the new view in the drawing (it opens at it). Both run
// transparently inside another command's prompt ('ZOOM). RTNORM, RTCAN.
#pragma once

int kvedCmdZoom();
int kvedCmdPan();
// The current view from the one the drawing keeps, after an undo took a view command back
// (the drawing's record has the view from before it again).
void kvedViewFromDrawing();
