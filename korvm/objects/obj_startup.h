// The object system's window-message filter (dblclick.cpp), installed by its start
// (obj_startup.cpp) and removed by its stop: double clicks in the drawing view edit objects.
#pragma once

// 1 installed, 0 not.
int mvl_obj_dblclk_filter_install();
void mvl_obj_dblclk_filter_remove();
// The entity under the point monitor's point gives the double-click point of the next power
// command, as a double click there would.
void mvl_obj_dblclk_prepare();
